// SPDX-License-Identifier: GPL-3.0-or-later
// What every window and dialog of the program shares: it is fitted to its
// screen each time it is shown, and it wears the program's look ("Office
// 2003" gradients or the platform's native look).
#pragma once

#include <QObject>
#include <QString>

class QApplication;
class QFont;
class QWidget;

namespace ui {

// Fits a top-level widget to the available area of its screen
// (app::FitToScreen). Does nothing without a screen.
void fitToScreen(QWidget& window);

// Fits every window and dialog of the application when it is shown.
// Installed once on the application object.
class BaseForm final : public QObject {
public:
    explicit BaseForm(QObject* parent = nullptr) : QObject(parent) {}
    // Installs a BaseForm on the application (owned by it), and Qt's German
    // texts.
    static void install(QApplication& application);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The two looks of the program.
enum class Look {
    Office2003, // gradient backgrounds, bars and the navigation pane
    Native,     // the platform's style, untouched
};

// The look stored in the settings: RadNative set means native.
[[nodiscard]] inline Look lookOf(bool radNative)
{
    return radNative ? Look::Native : Look::Office2003;
}

// The style sheet of a look ("" for the native look).
[[nodiscard]] QString lookStyleSheet(Look look);

// Applies a look to the whole application; nothing happens when it is the
// look shown already. The style sheet's renewal resets fonts that widgets
// only inherit from their parent; fonts set with setFontOfTree stay.
void applyLook(QApplication& application, Look look);

// Gives root and each widget inside it (not the windows among them, such as
// pop-up menus) font as its own, so that no change of the look resets it.
void setFontOfTree(QWidget& root, const QFont& font);

} // namespace ui
