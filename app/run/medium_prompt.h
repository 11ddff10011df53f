// SPDX-License-Identifier: GPL-3.0-or-later
// The request for the next medium of a spanned backup: before each disk is
// written (the first one included) the run asks the user to insert it.
//
//   in the window      a box of the message service with OK and Cancel;
//   on a terminal      the question on the terminal (/dev/tty), answered with
//                      Enter (go on) or "a" (cancel);
//   without either     nobody can insert a medium: the answer is Unavailable.
//                      The run then writes the first disk where the target
//                      is, and for any further disk it stops with a line in
//                      the report (MediumUnavailableLine).
#pragma once

#include <QString>

#include <functional>

namespace app {

class MessageService;

enum class MediumAnswer {
    Inserted,    // the medium is there: go on
    Cancelled,   // the user cancelled the backup
    Unavailable, // nobody can be asked
};

// Caption and text of the request for disk diskNumber (1-based) of the
// archive archivePath.
[[nodiscard]] QString MediumPromptCaption(); // "Datenträger einlegen"
[[nodiscard]] QString MediumPromptText(int diskNumber, const QString& archivePath);
// The report's line when disk diskNumber is needed but nobody can be asked.
[[nodiscard]] QString MediumUnavailableLine(int diskNumber);

class MediumPrompt {
public:
    virtual ~MediumPrompt() = default;
    virtual MediumAnswer askForMedium(int diskNumber, const QString& archivePath) = 0;
};

// The box of the message service: OK inserted, anything else cancelled.
class MessageMediumPrompt final : public MediumPrompt {
public:
    explicit MessageMediumPrompt(MessageService& messages) : m_messages(messages) {}
    MediumAnswer askForMedium(int diskNumber, const QString& archivePath) override;

private:
    MessageService& m_messages;
};

// The question on the terminal. terminalPath is the controlling terminal
// ("/dev/tty"; tests give a file with the answers). When it cannot be opened
// the answer is Unavailable. beforeAsking runs first (it clears a progress
// line); it may be empty.
class TerminalMediumPrompt final : public MediumPrompt {
public:
    explicit TerminalMediumPrompt(QString terminalPath = QStringLiteral("/dev/tty"),
                                  std::function<void()> beforeAsking = {});
    MediumAnswer askForMedium(int diskNumber, const QString& archivePath) override;

private:
    QString m_terminalPath;
    std::function<void()> m_beforeAsking;
};

} // namespace app
