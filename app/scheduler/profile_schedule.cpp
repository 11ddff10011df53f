// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/scheduler/profile_schedule.h"

#include <QDir>

#include <algorithm>

namespace app::scheduler {

namespace {

// Turns schedules into the German texts the profile page shows, finds a profile's tasks by the
// "/P:" argument of their command, and builds and reads back velScheduler's switches.
// TasksOfProfile filters what TaskInstaller::list returns, and ScheduleLine joins the
// ShortSchedule of each task with the earliest NextRun. PlanSwitches writes days, time and "--" in
// the order ParseSchedulerArguments reads them. PlanProfile and UnplanProfile change the installed
// tasks through the same TaskInstaller, and both match profiles as cleaned paths through
// TasksOfProfile.
const char* const kDayNames[] = {"Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"};
const QString kProfileSwitch = QStringLiteral("/P:");
const QString kPlan = QStringLiteral("--planen");
const QString kUnplan = QStringLiteral("--entfernen");
const QString kDaily = QStringLiteral("täglich");
const QString kAtLogin = QStringLiteral("anmeldung");

// Maps 1 = Monday ... 7 = Sunday to the German short name. Any other number gives an empty string
// instead of indexing outside the array.
QString dayName(int day)
{
    return day >= 1 && day <= 7 ? QString::fromLatin1(kDayNames[day - 1]) : QString();
}

// The profile a command runs ("" when it names none).
QString profileOf(const QStringList& arguments)
{
    // Starts at 1 so the program itself is never taken for the switch. The first "/P:" argument
    // wins, and cleaning makes "/a//b/" and "/a/b" compare equal.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i].startsWith(kProfileSwitch)) {
            return QDir::cleanPath(arguments[i].mid(kProfileSwitch.size()));
        }
    }
    return {};
}

// Reads the <Tage> and <HH:mm> values of "--planen". "anmeldung" is checked before the time, so a
// task at log-in accepts any time text. A list like "5,1,5" becomes {1,5} through
// NormalizedSchedule, while "0", "8" or "x" turn the whole schedule into nullopt.
std::optional<Schedule> parseDays(const QString& days, const QString& time)
{
    Schedule schedule;
    if (days == kAtLogin) {
        schedule.repeat = Repeat::AtLogin;
        return schedule;
    }
    schedule.time = QTime::fromString(time, QStringLiteral("HH:mm"));
    if (!schedule.time.isValid()) {
        return std::nullopt;
    }
    if (days == kDaily) {
        schedule.repeat = Repeat::Daily;
        return schedule;
    }
    // No day at all reads back as such: installing refuses it with the
    // same message as velScheduler's window.
    schedule.repeat = Repeat::Weekdays;
    for (const QString& day : days.split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int number = day.toInt(&ok);
        if (!ok || number < 1 || number > 7) {
            return std::nullopt;
        }
        schedule.weekdays << number;
    }
    return NormalizedSchedule(schedule);
}

} // namespace

// Tries today and the next seven days in order and returns the first start later than now.
// Example: it is Monday 10:00, weekdays {1}, time 09:00. Day 0 is Monday but 09:00 has passed,
// days 1 to 6 are skipped, and day 7 gives next Monday 09:00. That is why the loop runs to 7 and
// not 6.
QDateTime NextRun(const Schedule& schedule, const QDateTime& now)
{
    if (schedule.repeat == Repeat::AtLogin || !schedule.time.isValid()) {
        return {};
    }
    // Rebuilt from hours and minutes so seconds in the stored time cannot shift the start.
    const QTime at(schedule.time.hour(), schedule.time.minute());
    // Today counts when its time is still ahead; a week holds every weekday.
    for (int ahead = 0; ahead <= 7; ++ahead) {
        const QDate day = now.date().addDays(ahead);
        if (schedule.repeat == Repeat::Weekdays && !schedule.weekdays.contains(day.dayOfWeek())) {
            continue;
        }
        const QDateTime candidate(day, at);
        if (candidate > now) {
            return candidate;
        }
    }
    return {};
}

QString ShortSchedule(const Schedule& schedule, Backend backend)
{
    const QString time = schedule.time.toString(QStringLiteral("HH:mm"));
    switch (schedule.repeat) {
    case Repeat::Daily:
        return kDaily + u' ' + time;
    case Repeat::Weekdays: {
        const QList<int>& days = schedule.weekdays;
        if (days.size() == 7) {
            return kDaily + u' ' + time;
        }
        // Takes weekdays as ascending and without repeats, the form NormalizedSchedule stores.
        // {1,2,3,4,5} has 5 - 1 == 5 - 1 and shows as "Mo–Fr", while {1,2} stays "Mo, Di" because
        // a range needs three days.
        const bool inARow = days.size() >= 3 && days.back() - days.front() == days.size() - 1;
        if (inARow) {
            return dayName(days.front()) + QStringLiteral("–") + dayName(days.back()) + u' ' + time;
        }
        QStringList names;
        for (const int day : days) {
            names << dayName(day);
        }
        return names.join(QStringLiteral(", ")) + u' ' + time;
    }
    case Repeat::AtLogin:
        return DescribeSchedule(schedule, backend);
    }
    return {};
}

QString RunTimeText(const QDateTime& time)
{
    return dayName(time.date().dayOfWeek()) + u' ' + time.toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

QList<ScheduledTask> TasksOfProfile(const QList<ScheduledTask>& tasks, const QString& profilePath)
{
    QList<ScheduledTask> found;
    // cleanPath of an empty path is empty, and profileOf returns empty for commands without "/P:".
    // Without this guard an empty path would match every task that names no profile.
    if (profilePath.isEmpty()) {
        return found;
    }
    const QString wanted = QDir::cleanPath(profilePath);
    for (const ScheduledTask& task : tasks) {
        if (profileOf(task.command.arguments) == wanted) {
            found << task;
        }
    }
    return found;
}

QString ScheduleLine(const QList<ScheduledTask>& profileTasks, const QDateTime& now)
{
    if (profileTasks.isEmpty()) {
        return QStringLiteral("Nicht geplant");
    }
    QStringList parts;
    QDateTime next;
    // Tasks at log-in add their text but no next run. When no task is time-based, next stays
    // invalid and the ", nächster Lauf" part is left out.
    for (const ScheduledTask& task : profileTasks) {
        parts << ShortSchedule(task.schedule, task.backend);
        const QDateTime run = NextRun(task.schedule, now);
        if (run.isValid() && (!next.isValid() || run < next)) {
            next = run;
        }
    }
    QString line = QStringLiteral("Geplant: ") + parts.join(QStringLiteral("; "));
    if (next.isValid()) {
        line += QStringLiteral(", nächster Lauf ") + RunTimeText(next);
    }
    return line;
}

QStringList PlanSwitches(const Schedule& schedule)
{
    QString days;
    switch (schedule.repeat) {
    case Repeat::Daily:
        days = kDaily;
        break;
    case Repeat::AtLogin:
        days = kAtLogin;
        break;
    case Repeat::Weekdays: {
        QStringList numbers;
        for (const int day : schedule.weekdays) {
            numbers << QString::number(day);
        }
        days = numbers.join(u',');
        break;
    }
    }
    // The "--" ends the switches, and the caller appends the program and its arguments, which
    // ParseSchedulerArguments takes from index 4. For a task at log-in the time is still written,
    // but reading it back ignores it.
    return {kPlan, days, schedule.time.toString(QStringLiteral("HH:mm")), QStringLiteral("--")};
}

QStringList UnplanSwitches(const QString& profilePath)
{
    return {kUnplan, profilePath};
}

SchedulerRequest ParseSchedulerArguments(const QStringList& arguments)
{
    SchedulerRequest request;
    // Anything not starting with one of the two switches, even an empty list, opens the window
    // with the arguments as the handed command.
    if (arguments.isEmpty() || (arguments.front() != kPlan && arguments.front() != kUnplan)) {
        request.command = arguments;
        return request;
    }
    // Set before the checks so each early return below reports Invalid together with its error.
    request.kind = SchedulerRequest::Kind::Invalid;
    if (arguments.front() == kUnplan) {
        if (arguments.size() != 2 || arguments[1].isEmpty()) {
            request.error = QStringLiteral("„--entfernen“ erwartet genau einen Profilpfad.");
            return request;
        }
        request.kind = SchedulerRequest::Kind::Unplan;
        request.profilePath = arguments[1];
        return request;
    }
    // At least five arguments: switch, days, time, "--" and the program. Example: {"--planen",
    // "1,3", "02:30", "--", "/opt/k/kastello", "/P:/x"} passes, and the command becomes the last
    // two.
    if (arguments.size() < 5 || arguments[3] != QStringLiteral("--")) {
        request.error = QStringLiteral("„--planen“ erwartet Tage, Uhrzeit, „--“ und den Befehl.");
        return request;
    }
    const std::optional<Schedule> schedule = parseDays(arguments[1], arguments[2]);
    if (!schedule) {
        request.error = QStringLiteral("Ungültiger Zeitplan: %1 %2").arg(arguments[1], arguments[2]);
        return request;
    }
    request.kind = SchedulerRequest::Kind::Plan;
    request.schedule = *schedule;
    request.command = arguments.mid(4);
    return request;
}

ScheduledTask PlanProfile(TaskInstaller& installer, const Schedule& schedule, const TaskCommand& command,
                          const QDateTime& now)
{
    const QString profile = profileOf(command.arguments);
    if (profile.isEmpty()) {
        throw SchedulerError(QStringLiteral("Der Befehl nennt kein Profil („/P:“)."));
    }
    // Listed before installing, so the new task is never among the ones removed afterwards.
    const QList<ScheduledTask> before = TasksOfProfile(installer.list(), profile);
    const ScheduledTask task = installer.install(installer.preferredBackend(), schedule, command, now);
    for (const ScheduledTask& old : before) {
        installer.remove(old);
    }
    return task;
}

// A remove that throws stops the loop. Tasks removed before it stay removed, and no count is
// returned.
int UnplanProfile(TaskInstaller& installer, const QString& profilePath)
{
    const QList<ScheduledTask> tasks = TasksOfProfile(installer.list(), profilePath);
    for (const ScheduledTask& task : tasks) {
        installer.remove(task);
    }
    return int(tasks.size());
}

QList<ScheduledTask> ProfileSchedule::tasks(const QString& profilePath)
{
    // An empty path returns at once without calling list, which would start the crontab program.
    if (profilePath.isEmpty()) {
        return {};
    }
    try {
        return TasksOfProfile(m_installer.list(), profilePath);
    } catch (const SchedulerError&) {
        return {};
    }
}

QString ProfileSchedule::line(const QString& profilePath, const QDateTime& now)
{
    if (profilePath.isEmpty()) {
        return ScheduleLine({}, now);
    }
    try {
        return ScheduleLine(TasksOfProfile(m_installer.list(), profilePath), now);
    } catch (const SchedulerError& error) {
        return QStringLiteral("Zeitplan nicht lesbar: ") + error.text();
    }
}

} // namespace app::scheduler
