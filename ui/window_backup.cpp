// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/window_backup.h"

#include "app/ftp_upload_step.h"
#include "app/logind_session.h"
#include "app/message_service.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QWidget>

namespace ui {

namespace {

// The upload without a panel of its own: figures go to the run's tracker.
class PlainUpload final : public app::FtpUploadStep {
public:
    explicit PlainUpload(app::MessageService& messages) : m_messages(messages) {}
    QString UploadToFtp(const QString& archivePath, const QString& reportPath, const app::ProfileFields& fields,
                        app::ProgressTracker& /*progress*/) override
    {
        return app::UploadToFtp(fields, archivePath, reportPath, m_messages, nullptr).error;
    }

private:
    app::MessageService& m_messages;
};

} // namespace

struct WindowBackup::Services {
    Services(app::MessageService& messages) : session(messages, {}), upload(messages) {}
    app::LogindSession session;
    app::SilentSound sound;
    PlainUpload upload;
};

WindowBackup::WindowBackup(QWidget* window, app::MessageService& messages, app::FileDialogService& dialogs,
                           app::RunView& view)
    : m_services(std::make_unique<Services>(messages))
{
    (void)window;
    app::BackupRunServices services{m_services->session, m_services->sound, m_services->upload, view,
                                    [] { QCoreApplication::processEvents(); }, {}};
    m_runner = std::make_unique<app::BackupRunner>(messages, dialogs, &QDateTime::currentDateTime, services);
}

WindowBackup::~WindowBackup() = default;

app::MainController::BackupRunner WindowBackup::runner()
{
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

} // namespace ui
