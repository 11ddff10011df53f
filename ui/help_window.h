// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own help window: the HTML help file in a text browser, for
// desktops that have no program to open it (no web browser installed).
#pragma once

#include <QWidget>

class QTextBrowser;

namespace ui {

class HelpWindow final : public QWidget {
    Q_OBJECT
public:
    // A window of its own, owned by parent (the main window).
    explicit HelpWindow(QWidget* parent = nullptr);

    // Shows helpFile scrolled to section (an anchor of the file; "" for its
    // top) and brings the window to the front. While a modal dialog is
    // shown (its "Hilfe" was pressed) the window is modal too, so that it
    // can be read and closed.
    void showSection(const QString& helpFile, const QString& section);

    [[nodiscard]] QTextBrowser* browser() const { return m_browser; }

private:
    QTextBrowser* m_browser = nullptr;
};

} // namespace ui
