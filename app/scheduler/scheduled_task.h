// SPDX-License-Identifier: GPL-3.0-or-later
// A task of velScheduler: what runs (a program with its arguments and the
// environment of a run without a display), when it runs (daily, on chosen
// weekdays, or at log-in) and where it is kept (the user's crontab or a
// systemd user timer).
#pragma once

#include "app/app_error.h"

#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTime>

class QDateTime;

namespace app::scheduler {

// A failure of installing, listing or removing a task; the text is German.
class SchedulerError : public AppError {
public:
    using AppError::AppError;
};

enum class Repeat {
    Daily,    // every day at time
    Weekdays, // on the days in weekdays at time
    AtLogin,  // when the user's session starts (crontab: at system start)
};

struct Schedule {
    Repeat repeat = Repeat::Daily;
    QTime time = QTime(20, 0); // hours and minutes count
    QList<int> weekdays;       // 1 = Monday ... 7 = Sunday, ascending, for Repeat::Weekdays
    bool operator==(const Schedule&) const = default;
};

struct EnvironmentVariable {
    QString name;
    QString value;
    bool operator==(const EnvironmentVariable&) const = default;
};

struct TaskCommand {
    QStringList arguments;                  // absolute program path, then its arguments
    QList<EnvironmentVariable> environment; // set for the run
    bool operator==(const TaskCommand&) const = default;
};

enum class Backend {
    Crontab,
    SystemdTimer,
};

struct ScheduledTask {
    QString id; // IsTaskId
    Backend backend = Backend::Crontab;
    Schedule schedule;
    TaskCommand command;
};

// The variables removed from a scheduled run: it runs without a display.
[[nodiscard]] const QStringList& DisplayVariables();

// The variables a run without a display takes from the user's environment,
// in this order, when set and not empty: HOME, LANG, LC_ALL, XDG_CONFIG_HOME
// (the settings folder and the language of messages and dates).
[[nodiscard]] QList<EnvironmentVariable> RunEnvironment(const QProcessEnvironment& environment);

// Letters, digits and "-", 1 to 40 characters: safe in a unit name and a
// crontab marker.
[[nodiscard]] bool IsTaskId(const QString& id);

// "yyyyMMdd-HHmmss" of now, with "-2", "-3", ... appended while taken.
[[nodiscard]] QString NewTaskId(const QDateTime& now, const QStringList& taken);

// Throws SchedulerError when the command cannot be scheduled: no program, a
// program path that is not absolute, a line break or NUL character in an
// argument or a value, or a variable name that is not a plain name.
void CheckCommand(const TaskCommand& command);

// Throws SchedulerError when the schedule is incomplete: no weekday chosen,
// a weekday outside 1..7, an invalid time.
void CheckSchedule(const Schedule& schedule);

// The schedule as it is stored and read back: seconds dropped, weekdays
// sorted without repeats (only for Repeat::Weekdays), time and weekdays of a
// task at log-in reset to their defaults.
[[nodiscard]] Schedule NormalizedSchedule(const Schedule& schedule);

// "täglich um 02:30", "Mo, Mi, Fr um 02:30", "bei der Anmeldung" (systemd) or
// "beim Systemstart" (crontab).
[[nodiscard]] QString DescribeSchedule(const Schedule& schedule, Backend backend);

// "systemd-Timer" or "Crontab".
[[nodiscard]] QString BackendName(Backend backend);

} // namespace app::scheduler
