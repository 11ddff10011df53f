// SPDX-License-Identifier: GPL-3.0-or-later
// The window of velScheduler: the command handed over by Kastello, the
// choice of time and days, the button that installs the task, and the list
// of the tasks velScheduler installed with the button that removes one.
// All installing goes through app::scheduler::TaskInstaller.
#pragma once

#include "app/scheduler/task_installer.h"

#include <QDateTime>
#include <QWidget>

#include <functional>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimeEdit;
class QTreeWidget;

namespace app {
class MessageService;
}

namespace ui {

class VelSchedulerWindow : public QWidget {
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    // arguments: the program path and its arguments as velScheduler received
    // them (empty: nothing to plan, only the list). environment: the
    // variables the scheduled run gets.
    VelSchedulerWindow(app::scheduler::TaskInstaller& installer, app::MessageService& messages, QStringList arguments,
                       QList<app::scheduler::EnvironmentVariable> environment,
                       Clock clock = &QDateTime::currentDateTime, QWidget* parent = nullptr);

    // The schedule the controls describe.
    [[nodiscard]] app::scheduler::Schedule schedule() const;
    [[nodiscard]] const QList<app::scheduler::ScheduledTask>& tasks() const { return m_tasks; }

    // Installs the handed command with schedule() (BtnInstall).
    void installTask();
    // Removes the selected task after asking (BtnRemove).
    void removeSelectedTask();
    // Reads the task list again (BtnRefresh).
    void refreshTasks();

private:
    void updateEnabling();
    QWidget* createCommandBox();
    QWidget* createScheduleBox();
    QWidget* createTaskBox();

    app::scheduler::TaskInstaller& m_installer;
    app::MessageService& m_messages;
    QStringList m_arguments;
    QList<app::scheduler::EnvironmentVariable> m_environment;
    Clock m_clock;
    app::scheduler::Backend m_backend;
    QList<app::scheduler::ScheduledTask> m_tasks;

    QLineEdit* m_command = nullptr;
    QWidget* m_scheduleBox = nullptr;
    QRadioButton* m_daily = nullptr;
    QRadioButton* m_weekdays = nullptr;
    QRadioButton* m_atLogin = nullptr;
    QList<QCheckBox*> m_dayBoxes;
    QTimeEdit* m_time = nullptr;
    QPushButton* m_install = nullptr;
    QTreeWidget* m_list = nullptr;
    QPushButton* m_remove = nullptr;
    QLabel* m_status = nullptr;
};

} // namespace ui
