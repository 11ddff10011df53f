// SPDX-License-Identifier: GPL-3.0-or-later
// velScheduler: plans Kastello's unattended backups. Kastello's planning
// dialog runs it with "--planen" or "--entfernen" (see profile_schedule.h):
// it installs or removes the profile's task without a window, writes its
// error to standard error and ends with 1 when it failed. Started with a
// command only (the program path followed by the program's arguments) or
// with none, it opens its window, which installs a handed command and lists
// and removes every task it installed.
#include "app/message_service.h"
#include "app/profile/ini_file.h"
#include "app/profile/settings.h"
#include "app/scheduler/process_runner.h"
#include "app/scheduler/profile_schedule.h"
#include "app/scheduler/task_installer.h"
#include "app/user_locale.h"
#include "app/version.h"
#include "platform/paths.h"
#include "ui/base_form.h"
#include "ui/velscheduler/scheduler_window.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcessEnvironment>

#include <cstdio>

namespace {

// Message boxes of velScheduler: title of the kind, caption as the main
// text, the text below it.
class BoxMessages final : public app::MessageService {
public:
    app::MessageResult TaskMessageDlg(const QString& caption, const QString& text, app::MessageKind kind, int,
                                      app::MessageButtons buttons) override
    {
        QMessageBox box(kind == app::MessageKind::Error          ? QMessageBox::Critical
                        : kind == app::MessageKind::Warning      ? QMessageBox::Warning
                        : kind == app::MessageKind::Confirmation ? QMessageBox::Question
                                                                 : QMessageBox::Information,
                        app::messageKindTitle(kind), caption, QMessageBox::NoButton, QApplication::activeWindow());
        box.setInformativeText(text);
        if (buttons.testFlag(app::MessageButton::Yes)) {
            box.setDefaultButton(box.addButton(QMessageBox::Yes));
            box.addButton(QMessageBox::No);
        } else {
            box.addButton(QMessageBox::Ok);
        }
        const int answer = box.exec();
        return answer == QMessageBox::Yes  ? app::MessageResult::Yes
               : answer == QMessageBox::No ? app::MessageResult::No
                                           : app::MessageResult::Ok;
    }
};

// Kastello's choice of look (native or "Office 2003") from its settings file.
bool nativeLook()
{
    const QString file = app::SettingsFileName(QCoreApplication::applicationDirPath() + u'/',
                                               QString::fromStdString(platform::appDataFolder()), app::ProductName());
    if (!QFileInfo::exists(file)) {
        return false;
    }
    const app::TvelIniFile ini(file);
    return app::ReadProgramSettings(ini, {}, {}).RadNative;
}

// Does the work of "--planen" / "--entfernen"; the exit code.
int runRequest(const app::scheduler::SchedulerRequest& request, const QProcessEnvironment& environment)
{
    using Kind = app::scheduler::SchedulerRequest::Kind;
    app::scheduler::QtProcessRunner runner;
    app::scheduler::TaskInstaller installer(app::scheduler::UserSchedulerConfig(environment), runner);
    try {
        if (request.kind == Kind::Invalid) {
            throw app::scheduler::SchedulerError(request.error);
        }
        if (request.kind == Kind::Unplan) {
            app::scheduler::UnplanProfile(installer, request.profilePath);
            return 0;
        }
        const app::scheduler::ScheduledTask task = app::scheduler::PlanProfile(
            installer, request.schedule, {request.command, app::scheduler::RunEnvironment(environment)},
            QDateTime::currentDateTime());
        std::fputs(qUtf8Printable(app::scheduler::BackendName(task.backend) + u'\n'), stdout);
        return 0;
    } catch (const app::scheduler::SchedulerError& error) {
        std::fputs(qUtf8Printable(error.text() + u'\n'), stderr);
        return 1;
    }
}

} // namespace

int main(int argc, char* argv[])
{
    // The handed command, taken before QApplication removes the arguments it
    // knows as its own options.
    QStringList command;
    for (int i = 1; i < argc; ++i) {
        command << QString::fromLocal8Bit(argv[i]);
    }
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const app::scheduler::SchedulerRequest request = app::scheduler::ParseSchedulerArguments(command);
    if (request.kind != app::scheduler::SchedulerRequest::Kind::Window) {
        const QCoreApplication core(argc, argv);
        return runRequest(request, environment);
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("velScheduler"));
    app::InstallGermanQtTexts(application);
    // The look of Kastello's main window, as its settings choose it.
    ui::applyLook(application, ui::lookOf(nativeLook()));

    app::scheduler::QtProcessRunner runner;
    app::scheduler::TaskInstaller installer(app::scheduler::UserSchedulerConfig(environment), runner);
    BoxMessages messages;
    ui::VelSchedulerWindow window(installer, messages, command, app::scheduler::RunEnvironment(environment));
    window.show();
    return QApplication::exec();
}
