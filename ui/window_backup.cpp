// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/window_backup.h"

#include "app/run/power_state.h"

#include "app/message_service.h"
#include "app/run/ftp_upload_step.h"
#include "app/run/logind_session.h"
#include "app/run/remote_upload_step.h"
#include "ui/progress_dialog.h"
#include "ui/sound_effect_player.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QWidget>

namespace ui {

namespace {

// This is the message hook passed to BackupRunServices, and DialogFtpView uses it too. It handles
// all pending events of the calling thread's event loop, then returns.
void processWindowEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// The progress dialog as the figures say: created with the run's dialog,
// shown or hidden with it, released with it.
class DialogHost final : public app::ProgressObserver {
public:
    // m_dialog is a QPointer, so a dialog destroyed elsewhere, for example with its parent window,
    // reads as null and is created again on the next figures. The destructor deletes whatever is
    // still alive.
    DialogHost(QWidget* window, app::ProgressTracker& tracker) : m_window(window), m_tracker(tracker) {}
    ~DialogHost() override { delete m_dialog.data(); }
    DialogHost(const DialogHost&) = delete;
    DialogHost& operator=(const DialogHost&) = delete;

    // figures.exists == false releases the dialog. Otherwise the dialog is created lazily and
    // updated with the figures before it is shown, so its first visible frame already has current
    // values. show, raise and activateWindow run only when visibility actually changes, not on
    // every update.
    void progressChanged(const app::ProgressFigures& figures) override
    {
        if (!figures.exists) {
            release();
            return;
        }
        if (m_dialog.isNull()) {
            m_dialog = new ProgressDialog(m_tracker, m_window);
        }
        m_dialog->showFigures(figures);
        if (figures.visible && !m_dialog->isVisible()) {
            m_dialog->show();
            m_dialog->raise();
            m_dialog->activateWindow();
        } else if (!figures.visible && m_dialog->isVisible()) {
            m_dialog->hide();
        }
    }

    [[nodiscard]] ProgressDialog* dialog() const { return m_dialog.data(); }

private:
    // The pointer is cleared first so that dialog() reports null at once. Destruction is left to
    // the event loop through deleteLater instead of happening inside this callback.
    void release()
    {
        if (m_dialog.isNull()) {
            return;
        }
        ProgressDialog* dialog = m_dialog.data();
        m_dialog.clear();
        dialog->hide();
        dialog->deleteLater();
    }

    QWidget* m_window;
    app::ProgressTracker& m_tracker;
    QPointer<ProgressDialog> m_dialog;
};

// The upload's progress in the dialog's transfer panel PnlFTP.
class DialogFtpView final : public app::FtpProgressView {
public:
    explicit DialogFtpView(app::ProgressTracker& tracker) : m_tracker(tracker) {}

    // The answer comes from the tracker's figures, not from the widget, so it holds even before a
    // dialog has been created.
    [[nodiscard]] bool isShown() const override { return m_tracker.figures().exists && m_tracker.figures().visible; }
    void addFtpStatus(const QString& line) override
    {
        m_tracker.figures().LbxFTPStatus.append(line);
        m_tracker.changed();
    }
    // The panel switches from copy to FTP, and the bar restarts at 0 of totalBytes. Each change
    // ends with changed(), which reaches the observer, DialogHost, so the dialog redraws.
    void beginFtpTransfer(const QString& action, qint64 totalBytes) override
    {
        app::ProgressFigures& f = m_tracker.figures();
        f.PnlCopy = false;
        f.PnlFTP = true;
        f.LblAktion = action;
        f.ProgressMax = totalBytes;
        f.ProgressPosition = 0;
        m_tracker.changed();
    }
    void showFtpProgress(qint64 bytesDone, const QString& text) override
    {
        app::ProgressFigures& f = m_tracker.figures();
        f.ProgressPosition = bytesDone;
        f.LblProgressFTP = text;
        m_tracker.changed();
    }
    void processEvents() override { processWindowEvents(); }
    [[nodiscard]] bool cancelRequested() const override { return m_tracker.ftpCancelRequested(); }

private:
    app::ProgressTracker& m_tracker;
};

// The upload with the dialog's transfer panel; "Abbrechen" stops the transfer.
class WindowUpload final : public app::FtpUploadStep {
public:
    explicit WindowUpload(app::MessageService& messages) : m_messages(messages) {}
    // The FTP flag is set before the upload and cleared afterwards on both a normal return and an
    // exception; the exception is then rethrown. The returned value is the error text of the
    // upload result.
    QString UploadToFtp(const QString& archivePath, const QString& reportPath, const app::ProfileFields& fields,
                        app::ProgressTracker& progress) override
    {
        DialogFtpView view(progress);
        progress.setFTP(true);
        QString error;
        try {
            error = app::UploadToFtp(fields, archivePath, reportPath, m_messages, &view).error;
        } catch (...) {
            progress.setFTP(false);
            throw;
        }
        progress.setFTP(false);
        return error;
    }
    QString UploadToRemote(const QStringList& localFiles, const app::RotationSet& set, const app::ProfileFields& fields,
                           app::ProgressTracker& progress) override
    {
        DialogFtpView view(progress);
        progress.setFTP(true);
        QString error;
        try {
            error = app::UploadToRemote(fields, localFiles, set, m_messages, &view).error;
        } catch (...) {
            progress.setFTP(false);
            throw;
        }
        progress.setFTP(false);
        return error;
    }

private:
    app::MessageService& m_messages;
};

// The system session of the runs: logind, or the stand-in a test sets.
class SessionSwitch final : public app::SystemSession {
public:
    explicit SessionSwitch(app::SystemSession& standard) : m_standard(standard) {}
    // nullptr switches back to the logind session. Each call forwards to m_current at the moment
    // of the call, so a switch takes effect from the next call on.
    void use(app::SystemSession* session) { m_current = session != nullptr ? session : &m_standard; }
    void blockShutdown(const QString& reason) override { m_current->blockShutdown(reason); }
    void unblockShutdown() override { m_current->unblockShutdown(); }
    void requestShutdown() override { m_current->requestShutdown(); }

private:
    app::SystemSession& m_standard;
    app::SystemSession* m_current = &m_standard;
};

} // namespace

// Members are built in declaration order, so logind exists before session takes a reference to it.
// dialogHost is declared last, so it is destroyed first.
struct WindowBackup::Services {
    explicit Services(app::MessageService& messages) : logind(messages, {}), session(logind), upload(messages) {}
    app::LogindSession logind;
    SessionSwitch session;
    SoundEffectPlayer sound;
    WindowUpload upload;
    app::FreedesktopNotifications notifications;
    app::UPowerSource power;
    std::unique_ptr<DialogHost> dialogHost;
};

WindowBackup::WindowBackup(QWidget* window, app::MessageService& messages, app::FileDialogService& dialogs,
                           app::RunView& view)
    : m_services(std::make_unique<Services>(messages))
{
    // The runner receives references into m_services. m_runner is declared after m_services, so it
    // is destroyed first and those references stay valid for the runner's whole life.
    app::BackupRunServices services{
        m_services->session,        m_services->sound, m_services->upload, view, &processWindowEvents, {}, nullptr,
        &m_services->notifications, &m_services->power};
    m_runner = std::make_unique<app::BackupRunner>(messages, dialogs, &QDateTime::currentDateTime, services);
    // The host can only be created after m_runner, because it keeps the runner's tracker.
    // setObserver then routes every figure change to it.
    m_services->dialogHost = std::make_unique<DialogHost>(window, m_runner->progress());
    m_runner->progress().setObserver(m_services->dialogHost.get());
}

WindowBackup::~WindowBackup()
{
    // The host is detached from the tracker before the members are destroyed. m_runner goes first,
    // then m_services with the host.
    m_runner->progress().setObserver(nullptr);
}

app::MainController::BackupRunner WindowBackup::runner()
{
    // The lambda captures this, so this object must outlive every call the controller makes
    // through it.
    return [this](app::MainController& controller) { return run(controller); };
}

app::RunOutcome WindowBackup::run(app::MainController& controller)
{
    return m_runner->BtnBackupClick(controller);
}

app::BackupRunner& WindowBackup::backupRunner()
{
    return *m_runner;
}

void WindowBackup::setSystemSession(app::SystemSession* session)
{
    m_services->session.use(session);
}

app::FreedesktopNotifications& WindowBackup::notifications()
{
    return m_services->notifications;
}

ProgressDialog* WindowBackup::progressDialog() const
{
    // This returns null before any run has created a dialog and again after release().
    return m_services->dialogHost->dialog();
}

} // namespace ui
