// SPDX-License-Identifier: GPL-3.0-or-later
// The common message box and the file dialogs of the window program:
// app::MessageService on QMessageBox and app::FileDialogService on
// QFileDialog.
#pragma once

#include "app/message_service.h"

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <functional>

namespace ui {

// The message box: the caption as the main text, the text as the
// informative text, the kind's German title and icon, the button set with
// German texts and Yes as the default button. Its owner is the active
// window (none when no window of the program has the focus). Its "&Hilfe"
// closes the box (answer None) and opens the help topic of the box's help
// context when that is greater than 0.
class WidgetMessageService final : public app::MessageService {
public:
    using HelpHandler = std::function<void(int helpContext)>;

    app::MessageResult TaskMessageDlg(const QString& caption, const QString& text, app::MessageKind kind,
                                      int helpContext, app::MessageButtons buttons) override;
    // Opens the help at a topic (the main window sets it).
    void setHelpHandler(HelpHandler handler) { m_help = std::move(handler); }

private:
    HelpHandler m_help;
};

// The box's icon for a kind.
[[nodiscard]] QMessageBox::Icon messageKindIcon(app::MessageKind kind);
// The German text of a button ("OK", "&Ja", "&Nein", "Abbrechen", ...).
[[nodiscard]] QString messageButtonText(app::MessageButton button);

// The open, save and folder dialogs on QFileDialog.
class WidgetFileDialogs final : public app::FileDialogService {
public:
    std::optional<QString> getOpenFileName(const app::FileDialogOptions& options) override;
    std::optional<QString> getSaveFileName(const app::FileDialogOptions& options) override;
    std::optional<QString> getExistingDirectory(const app::FileDialogOptions& options) override;
};

// A filter of the form "Text|*.x;*.y|Alle Dateien (*.*)|*.*" as Qt name
// filters: "Text (*.x *.y)", "Alle Dateien (*)". A description that already
// ends in a parenthesised pattern list has it replaced; "*.*" becomes "*"
// (on Linux a name without a dot is a file too).
[[nodiscard]] QStringList qtNameFilters(const QString& filter);

} // namespace ui
