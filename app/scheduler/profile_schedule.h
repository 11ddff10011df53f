// SPDX-License-Identifier: GPL-3.0-or-later
// The planned runs of one profile: which of velScheduler's tasks run it, the
// line the profile page shows about them, and the switches with which
// Kastello asks velScheduler to plan a profile or to stop planning it.
//
// A task runs a profile when one of its arguments after the program is
// "/P:" followed by the profile's path (compared as cleaned paths).
//
// velScheduler is started by Kastello's planning dialog as
//
//   velScheduler --planen <Tage> <HH:mm> -- <program> <arguments ...>
//   velScheduler --entfernen <profile>
//
// <Tage> is "täglich", "anmeldung" or the weekdays as numbers ("1,2,3,4,5",
// 1 = Monday). "--planen" installs the command and then removes the other
// tasks of the same profile, so a profile has one schedule after planning,
// and a failed install leaves the old one in place. "--entfernen" removes
// every task of the profile. Without these switches velScheduler opens its
// window.
#pragma once

#include "app/scheduler/task_installer.h"

#include <QDateTime>

#include <optional>

namespace app::scheduler {

// The next start of a time-based schedule later than now (to the minute);
// an invalid QDateTime for a task at log-in.
[[nodiscard]] QDateTime NextRun(const Schedule& schedule, const QDateTime& now);

// "täglich 02:30", "Mo–Fr 02:30" (three or more days in a row), "Sa, So 10:00",
// "bei der Anmeldung" / "beim Systemstart".
[[nodiscard]] QString ShortSchedule(const Schedule& schedule, Backend backend);

// "Mo 14.12.2026 02:30".
[[nodiscard]] QString RunTimeText(const QDateTime& time);

// The tasks of tasks that run the profile at profilePath.
[[nodiscard]] QList<ScheduledTask> TasksOfProfile(const QList<ScheduledTask>& tasks, const QString& profilePath);

// "Nicht geplant", or "Geplant: " with the short schedules joined by "; "
// and, when one of them is time-based, ", nächster Lauf " and the earliest
// next start.
[[nodiscard]] QString ScheduleLine(const QList<ScheduledTask>& profileTasks, const QDateTime& now);

// The switches for velScheduler (see the file comment); the command follows
// PlanSwitches.
[[nodiscard]] QStringList PlanSwitches(const Schedule& schedule);
[[nodiscard]] QStringList UnplanSwitches(const QString& profilePath);

// velScheduler's arguments read back.
struct SchedulerRequest {
    enum class Kind {
        Window, // no switch: the window, with the arguments as the handed command
        Plan,
        Unplan,
        Invalid, // a switch with missing or wrong values; error says which
    };
    Kind kind = Kind::Window;
    Schedule schedule;   // Plan
    QStringList command; // Plan: program and arguments; Window: the handed command
    QString profilePath; // Unplan
    QString error;       // Invalid
};
[[nodiscard]] SchedulerRequest ParseSchedulerArguments(const QStringList& arguments);

// velScheduler's work for "--planen": installs the command on the preferred
// backend, then removes the profile's other tasks. Throws SchedulerError.
ScheduledTask PlanProfile(TaskInstaller& installer, const Schedule& schedule, const TaskCommand& command,
                          const QDateTime& now);
// velScheduler's work for "--entfernen"; the number of tasks removed.
int UnplanProfile(TaskInstaller& installer, const QString& profilePath);

// What Kastello's window shows of a profile's schedule, read from the tasks
// as velScheduler lists them.
class ProfileSchedule {
public:
    explicit ProfileSchedule(TaskInstaller& installer) : m_installer(installer) {}

    // The profile's tasks; a task list that cannot be read counts as none.
    [[nodiscard]] QList<ScheduledTask> tasks(const QString& profilePath);
    // ScheduleLine of those tasks; "Nicht geplant" for an unsaved profile,
    // "Zeitplan nicht lesbar: " and the reason when the list fails.
    [[nodiscard]] QString line(const QString& profilePath, const QDateTime& now);
    // Where a new task would go (asks the user's service manager).
    [[nodiscard]] Backend backend() { return m_installer.preferredBackend(); }

private:
    TaskInstaller& m_installer;
};

} // namespace app::scheduler
