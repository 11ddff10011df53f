// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/scheduler/scheduled_task.h"

#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>

namespace app::scheduler {

namespace {

// Holds the checks and conversions shared by both backends: which variables a run without a
// display drops or keeps, how task ids are made and recognised, which commands and schedules can
// be stored, and the German description of a schedule. CheckCommand and CheckSchedule throw
// SchedulerError, and installing calls them before anything is written. NormalizedSchedule gives
// the form in which a schedule is stored. hasLineBreakOrNul backs the command check, since unit
// files are read back line by line.
bool hasLineBreakOrNul(const QString& text)
{
    return text.contains(u'\n') || text.contains(u'\r') || text.contains(QChar(u'\0'));
}

} // namespace

const QStringList& DisplayVariables()
{
    static const QStringList names{QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY")};
    return names;
}

QList<EnvironmentVariable> RunEnvironment(const QProcessEnvironment& environment)
{
    QList<EnvironmentVariable> variables;
    // The order is fixed. Empty and unset values are both skipped, since value() gives an empty
    // string for either.
    for (const char* name : {"HOME", "LANG", "LC_ALL", "XDG_CONFIG_HOME"}) {
        const QString key = QString::fromLatin1(name);
        const QString value = environment.value(key);
        if (!value.isEmpty()) {
            variables.append({key, value});
        }
    }
    return variables;
}

bool IsTaskId(const QString& id)
{
    // Anchored at both ends, so an id with a "/" or a space anywhere fails. The empty id fails on
    // the {1,40} count.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9-]{1,40}$"));
    return pattern.match(id).hasMatch();
}

QString NewTaskId(const QDateTime& now, const QStringList& taken)
{
    // A start at 02:30:00 gives an id ending in "-023000". If that id and its "-2" form are taken,
    // the loop returns the "-3" form. Uniqueness holds only against the ids passed in taken.
    const QString base = now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString id = base;
    for (int n = 2; taken.contains(id); ++n) {
        id = base + u'-' + QString::number(n);
    }
    return id;
}

void CheckCommand(const TaskCommand& command)
{
    if (command.arguments.isEmpty() || command.arguments.front().isEmpty()) {
        throw SchedulerError(QStringLiteral("Es wurde kein Befehl übergeben, der geplant werden könnte."));
    }
    if (!command.arguments.front().startsWith(u'/')) {
        throw SchedulerError(QStringLiteral("Das Programm muss mit vollständigem Pfad angegeben sein: %1")
                                 .arg(command.arguments.front()));
    }
    for (const QString& argument : command.arguments) {
        if (hasLineBreakOrNul(argument)) {
            throw SchedulerError(
                QStringLiteral("Ein Argument enthält einen Zeilenumbruch und kann nicht geplant werden: %1")
                    .arg(argument));
        }
    }
    // A name must start with a letter or underscore and hold only letters, digits and underscores,
    // so "1X" or "A-B" are refused.
    static const QRegularExpression namePattern(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    for (const EnvironmentVariable& variable : command.environment) {
        if (!namePattern.match(variable.name).hasMatch() || hasLineBreakOrNul(variable.value)) {
            throw SchedulerError(
                QStringLiteral("Die Umgebungsvariable %1 kann nicht übernommen werden.").arg(variable.name));
        }
    }
}

void CheckSchedule(const Schedule& schedule)
{
    // A task at log-in has no time or weekdays to check.
    if (schedule.repeat == Repeat::AtLogin) {
        return;
    }
    if (!schedule.time.isValid()) {
        throw SchedulerError(QStringLiteral("Die Uhrzeit ist ungültig."));
    }
    if (schedule.repeat == Repeat::Weekdays) {
        if (schedule.weekdays.isEmpty()) {
            throw SchedulerError(QStringLiteral("Bitte mindestens einen Wochentag wählen."));
        }
        for (const int day : schedule.weekdays) {
            if (day < 1 || day > 7) {
                throw SchedulerError(QStringLiteral("Ungültiger Wochentag: %1").arg(day));
            }
        }
    }
}

Schedule NormalizedSchedule(const Schedule& schedule)
{
    Schedule normal;
    normal.repeat = schedule.repeat;
    if (schedule.repeat == Repeat::AtLogin) {
        return normal;
    }
    // Rebuilding from hours and minutes drops seconds and milliseconds: 02:30:45 becomes 02:30.
    normal.time = QTime(schedule.time.hour(), schedule.time.minute());
    if (schedule.repeat == Repeat::Weekdays) {
        // Keeps the first of repeated days, then sorts: {5,1,5} becomes {1,5}.
        for (const int day : schedule.weekdays) {
            if (!normal.weekdays.contains(day)) {
                normal.weekdays.append(day);
            }
        }
        std::sort(normal.weekdays.begin(), normal.weekdays.end());
    }
    return normal;
}

QString DescribeSchedule(const Schedule& schedule, Backend backend)
{
    static const char* const dayNames[] = {"Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"};
    const QString at = QStringLiteral(" um ") + schedule.time.toString(QStringLiteral("HH:mm"));
    switch (schedule.repeat) {
    case Repeat::Daily:
        return QStringLiteral("täglich") + at;
    case Repeat::Weekdays: {
        QStringList days;
        for (const int day : schedule.weekdays) {
            // Days outside 1..7 are skipped instead of indexing outside dayNames.
            if (day >= 1 && day <= 7) {
                days << QString::fromLatin1(dayNames[day - 1]);
            }
        }
        return days.join(QStringLiteral(", ")) + at;
    }
    case Repeat::AtLogin:
        // The log-in text depends on the backend, because with crontab such a task runs at system
        // start.
        return backend == Backend::SystemdTimer ? QStringLiteral("bei der Anmeldung")
                                                : QStringLiteral("beim Systemstart");
    }
    return {};
}

QString BackendName(Backend backend)
{
    return backend == Backend::SystemdTimer ? QStringLiteral("systemd-Timer") : QStringLiteral("Crontab");
}

} // namespace app::scheduler
