// SPDX-License-Identifier: GPL-3.0-or-later
// The common message box and the file dialogs, as interfaces.
//
// Every question, warning and error of the application goes through
// MessageService::TaskMessageDlg; every file choice through FileDialogService.
// The window layer implements both with real dialogs; this file also holds the
// console implementation used without a display, where each message becomes
// one line "caption: text" on standard error and each question takes the
// answer that keeps things as they are (No, Cancel, OK), and each file dialog
// counts as cancelled. Nothing here ever waits for input.
#pragma once

#include <QFlags>
#include <QString>

#include <cstdio>
#include <optional>

namespace app {

// Kind of a message box; the value is the platform's dialog type.
enum class MessageKind {
    Warning = 0,
    Error = 1,
    Information = 2,
    Confirmation = 3,
};

// The window title of each kind: "Warnung", "Fehler", "Informationen", "Bestätigen".
[[nodiscard]] QString messageKindTitle(MessageKind kind);

// The buttons a box can carry. The application uses only the sets
// Ok, Yes | No and Yes | No | Cancel.
enum class MessageButton : unsigned {
    Ok = 0x001,
    Yes = 0x002,
    No = 0x004,
    Cancel = 0x008,
    Stop = 0x010,
    Retry = 0x020,
    Ignore = 0x040,
    All = 0x080,
    NoToAll = 0x100,
    YesToAll = 0x200,
    Help = 0x400,
};
Q_DECLARE_FLAGS(MessageButtons, MessageButton)
Q_DECLARE_OPERATORS_FOR_FLAGS(MessageButtons)

// Answer of a box. None: closed any other way (or the Help button).
enum class MessageResult {
    None = 0,
    Ok = 1,
    Cancel = 2,
    Stop = 3,
    Retry = 4,
    Ignore = 5,
    Yes = 6,
    No = 7,
    All = 8,
    NoToAll = 9,
    YesToAll = 10,
};

// The answer that stops or keeps things as they are for a button set:
// Cancel when offered, else No, else OK, else Stop; None for an empty set.
[[nodiscard]] MessageResult defaultAnswer(MessageButtons buttons);

class MessageService {
public:
    virtual ~MessageService() = default;

    // Shows a modal box: caption as the main instruction, text as its
    // content, the kind's title and icon, the given buttons (Yes is the
    // default button where present). helpContext > 0 names a help topic.
    virtual MessageResult TaskMessageDlg(const QString& caption, const QString& text, MessageKind kind, int helpContext,
                                         MessageButtons buttons) = 0;
};

// What an open, save or folder dialog shows (a folder dialog uses only the
// title and the folder).
struct FileDialogOptions {
    QString title;                 // window title
    QString folder;                // folder shown first
    QString fileName;              // preset file name (may be a full path)
    QString filter;                // "Profile (*.kst)|*.kst|Alle Dateien (*.*)|*.*"
    QString defaultSuffix;         // without dot, e.g. "kst"
    bool mustExist = false;        // open: the path and file must exist
    bool confirmOverwrite = false; // save: ask before overwriting
};

// The options of a folder dialog: its title and the folder shown first.
[[nodiscard]] inline FileDialogOptions FolderDialogOptions(const QString& title, const QString& folder)
{
    FileDialogOptions options;
    options.title = title;
    options.folder = folder;
    return options;
}

class FileDialogService {
public:
    virtual ~FileDialogService() = default;
    // The chosen path, or nullopt when the dialog was cancelled.
    virtual std::optional<QString> getOpenFileName(const FileDialogOptions& options) = 0;
    virtual std::optional<QString> getSaveFileName(const FileDialogOptions& options) = 0;
    // A folder that exists, chosen from options.folder on; nullopt when
    // the dialog was cancelled.
    virtual std::optional<QString> getExistingDirectory(const FileDialogOptions& options) = 0;
};

// Messages for a program without a display: one line per box on a stream
// (standard error by default); the answer is defaultAnswer(buttons).
class ConsoleMessageService final : public MessageService {
public:
    explicit ConsoleMessageService(std::FILE* stream = stderr) : m_stream(stream) {}

    MessageResult TaskMessageDlg(const QString& caption, const QString& text, MessageKind kind, int helpContext,
                                 MessageButtons buttons) override;

private:
    std::FILE* m_stream;
};

// File dialogs for a program without a display: always cancelled.
class ConsoleFileDialogs final : public FileDialogService {
public:
    std::optional<QString> getOpenFileName(const FileDialogOptions& options) override;
    std::optional<QString> getSaveFileName(const FileDialogOptions& options) override;
    std::optional<QString> getExistingDirectory(const FileDialogOptions& options) override;
};

// The one-line form of a message: "caption: text" with line breaks of the
// text turned into blanks (a caption alone when the text is empty).
[[nodiscard]] QString consoleMessageLine(const QString& caption, const QString& text);

} // namespace app
