// SPDX-License-Identifier: GPL-3.0-or-later
// A backup run started from the main window: the run of app::BackupRunner
// with the window's services (the progress dialog, the finish sound, the
// logind session, the FTP upload with its panel, the disk prompts of a
// spanned backup, the event processing that keeps the window painting).
//
// The main window owns one WindowBackup for its whole life and hands
// runner() to its MainController; "Sicherung starten" then reaches run().
//
// The run stays on the window's thread. The engine calls its message hook
// between blocks of work (every block of at most 256 KiB read or written,
// and about every 20 ms while a block is deflated, however slowly deflate
// goes); the hook processes the window's events there, so the dialog's clock
// runs, the window paints and "Abbrechen" is answered within a fraction of a
// second. The disk prompts of a spanned backup are boxes of the message
// service. The progress dialog follows the figures of
// the run's tracker: it is created when the run creates it, shown unless /F,
// hidden after the upload and released at the end of the run.
#pragma once

#include "app/run/backup_run.h"
#include "app/run/main_controller.h"
#include "app/run/run_notifier.h"
#include "app/run/run_services.h"

#include <QPointer>

#include <memory>

class QWidget;

namespace app {
class FileDialogService;
class MessageService;
} // namespace app

namespace ui {

class ProgressDialog;

class WindowBackup {
public:
    // window: the main window (parent of the progress dialog). view: the
    // main window's reactions to the run (pages, focus, enabling, report).
    WindowBackup(QWidget* window, app::MessageService& messages, app::FileDialogService& dialogs, app::RunView& view);
    ~WindowBackup();
    WindowBackup(const WindowBackup&) = delete;
    WindowBackup& operator=(const WindowBackup&) = delete;

    // The run for MainController::setBackupRunner.
    [[nodiscard]] app::MainController::BackupRunner runner();
    app::RunOutcome run(app::MainController& controller);

    // The runner: the last report page, the target dialog (BtnZielClick),
    // the writer.
    [[nodiscard]] app::BackupRunner& backupRunner();

    // The system session the runs use (blocking and requesting a shutdown):
    // session, or logind again for nullptr. Tests put a stand-in here.
    void setSystemSession(app::SystemSession* session);

    // The desktop notifications of runs nobody watched (the session bus).
    [[nodiscard]] app::FreedesktopNotifications& notifications();

    // The progress dialog while a run has one (null otherwise).
    [[nodiscard]] ProgressDialog* progressDialog() const;

private:
    struct Services;
    std::unique_ptr<Services> m_services;
    std::unique_ptr<app::BackupRunner> m_runner;
};

} // namespace ui
