// SPDX-License-Identifier: GPL-3.0-or-later
// The backup run of the program without a display ("kastello /P:... /S").
//
// It binds a BackupRunner to the console: messages go to standard error as
// single lines (ConsoleMessageService), the system session is logind, the
// finish sound is silent, the upload reports on the terminal. On a terminal
// one progress line is redrawn on standard error while the run works; in
// cron (no terminal) nothing appears but the result line of a completed run
// on standard output, and on standard error the messages of real problems,
// the report's error lines of a run with errors and the result line of a
// failed run. With /Q (MainController::FQuiet) neither the progress line,
// the notes nor the result line of a completed run are printed: a run that
// succeeds prints nothing. A run with errors, cancelled or failed is also
// notified on the desktop when the user's session bus can be reached
// (run_notifier.h); the program then waits a while for the notification's
// answer, and its action "Protokoll anzeigen" opens the profile in the
// window, whose page "Protokoll" holds the run in its history. SIGINT and
// SIGTERM cancel the run. The
// media of a spanned backup are asked for on the terminal; without one the
// run stops at the second medium with a line in the report.
#pragma once

#include "app/console/terminal_progress.h"
#include "app/message_service.h"
#include "app/run/backup_run.h"
#include "app/run/logind_session.h"
#include "app/run/main_controller.h"
#include "app/run/medium_prompt.h"
#include "app/run/power_state.h"
#include "app/run/run_notifier.h"

#include <cstdio>
#include <memory>

namespace app {

class FileDialogService;

// The line printed after an unattended run, for example
// "Sicherung abgeschlossen: 3 Datei(en) hinzugefügt, 2 aktualisiert, 0 Fehler. Archiv: /x/a.zip. Protokoll:
// /x/a.TXT", "Sicherung fehlgeschlagen." for a failed or refused run, or
// "Sicherung abgebrochen." for a cancelled one.
[[nodiscard]] QString ResultLine(RunOutcome outcome, const BackupRunner& runner);

// The report's error list as lines for standard error, each beginning with
// "Fehler: " (an entry of several lines gives several lines; empty ones are
// left out).
[[nodiscard]] QStringList ReportErrorLines(const ReportPage& page);

class ConsoleBackup {
public:
    // out receives the result line of a completed run; err the messages, the
    // report's errors, the result line of a failed run and (when
    // errIsTerminal) the progress line. The media of a spanned backup are asked for on
    // terminalPath (the controlling terminal; a run without one cannot ask).
    ConsoleBackup(FileDialogService& dialogs, std::FILE* out, std::FILE* err, bool errIsTerminal,
                  const QString& terminalPath = QStringLiteral("/dev/tty"));
    ~ConsoleBackup();
    ConsoleBackup(const ConsoleBackup&) = delete;
    ConsoleBackup& operator=(const ConsoleBackup&) = delete;

    // The message service of the program: console lines that first clear
    // the progress line.
    [[nodiscard]] MessageService& messages();
    // The run to bind into the MainController.
    [[nodiscard]] MainController::BackupRunner runner();
    [[nodiscard]] BackupRunner& backupRunner() { return *m_runner; }

private:
    class Messages;
    class Upload;
    class View;

    RunOutcome run(MainController& controller);

    std::FILE* m_out;
    std::FILE* m_err;
    bool m_errIsTerminal;
    std::unique_ptr<TerminalProgress> m_terminal;
    std::unique_ptr<Messages> m_messages;
    std::unique_ptr<LogindSession> m_session;
    SilentSound m_sound;
    std::unique_ptr<Upload> m_upload;
    std::unique_ptr<TerminalMediumPrompt> m_mediumPrompt;
    std::unique_ptr<View> m_view;
    std::unique_ptr<FreedesktopNotifications> m_notifications;
    UPowerSource m_power;
    std::unique_ptr<BackupRunner> m_runner;
};

} // namespace app
