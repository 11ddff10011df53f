// SPDX-License-Identifier: GPL-3.0-or-later
// velScheduler: plans Kastello's unattended backups. Kastello starts it with
// the command of a scheduled run as its arguments (the program path followed
// by the program's arguments); the window installs it as a systemd user
// timer or a crontab entry and lists and removes the tasks it installed.
#include "app/message_service.h"
#include "app/scheduler/process_runner.h"
#include "app/scheduler/task_installer.h"
#include "app/user_locale.h"
#include "ui/velscheduler/scheduler_window.h"

#include <QApplication>
#include <QMessageBox>
#include <QProcessEnvironment>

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

} // namespace

int main(int argc, char* argv[])
{
    // The handed command, taken before QApplication removes the arguments it
    // knows as its own options.
    QStringList command;
    for (int i = 1; i < argc; ++i) {
        command << QString::fromLocal8Bit(argv[i]);
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("velScheduler"));
    app::InstallGermanQtTexts(application);

    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    app::scheduler::QtProcessRunner runner;
    app::scheduler::TaskInstaller installer(app::scheduler::UserSchedulerConfig(environment), runner);
    BoxMessages messages;
    ui::VelSchedulerWindow window(installer, messages, command, app::scheduler::RunEnvironment(environment));
    window.show();
    return QApplication::exec();
}
