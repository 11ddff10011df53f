// SPDX-License-Identifier: GPL-3.0-or-later
// Installing, listing and removing velScheduler's tasks on this machine.
//
// A task goes to a systemd user timer when the user's service manager runs
// ($XDG_RUNTIME_DIR/systemd exists and "systemctl --user is-system-running"
// answers), else into the user's crontab. Listing and removing look at both,
// so a task stays reachable whichever way it was installed.
//
// Crontab: "crontab -l" reads the table (exit 1 with "no crontab for ..."
// counts as an empty one), the entry is added or removed by the functions of
// crontab_text.h, "crontab -" writes the whole table back.
// systemd: the unit files of systemd_units.h are written into the user's
// unit folder, then "systemctl --user daemon-reload" and "enable --now" for
// the timer (or "enable" for the service of a task at log-in: starting it now
// would run a backup at once). Removing disables first, then deletes the
// files and reloads.
//
// Every failing step throws SchedulerError with a German text that names the
// step and carries the program's own message. An install whose systemctl
// step fails removes the files it wrote.
#pragma once

#include "app/scheduler/process_runner.h"
#include "app/scheduler/scheduled_task.h"

#include <QDateTime>
#include <QProcessEnvironment>

namespace app::scheduler {

struct SchedulerConfig {
    QString crontabProgram = QStringLiteral("crontab");
    QString systemctlProgram = QStringLiteral("systemctl");
    QString unitFolder;    // the user's systemd unit folder
    QString runtimeFolder; // $XDG_RUNTIME_DIR, empty when unset
};

// The configuration of the user's environment: the unit folder is
// $XDG_CONFIG_HOME/systemd/user (XDG_CONFIG_HOME defaulting to $HOME/.config).
[[nodiscard]] SchedulerConfig UserSchedulerConfig(const QProcessEnvironment& environment);

class TaskInstaller {
public:
    TaskInstaller(SchedulerConfig config, ProcessRunner& runner);

    // SystemdTimer when a user service manager runs, else Crontab.
    [[nodiscard]] Backend preferredBackend();

    // Installs the command with the schedule under a new id (made from now)
    // and returns the task as installed.
    ScheduledTask install(Backend backend, const Schedule& schedule, const TaskCommand& command, const QDateTime& now);

    // The tasks of both kinds: crontab entries in file order, then systemd
    // tasks by id. A crontab program that is not installed means no crontab
    // tasks.
    [[nodiscard]] QList<ScheduledTask> list();

    // Removes the task with task.id of task.backend.
    void remove(const ScheduledTask& task);

    [[nodiscard]] const SchedulerConfig& config() const { return m_config; }

private:
    [[nodiscard]] std::optional<QString> readCrontab(); // nullopt: no crontab program
    void writeCrontab(const QString& text);
    void systemctl(const QStringList& arguments);
    [[nodiscard]] QList<ScheduledTask> systemdTasks() const;
    void installSystemd(const ScheduledTask& task);
    void removeSystemd(const ScheduledTask& task);

    SchedulerConfig m_config;
    ProcessRunner& m_runner;
};

} // namespace app::scheduler
