// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/scheduler/systemd_units.h"

#include "app/scheduler/command_quoting.h"

#include <QRegularExpression>

#include <algorithm>

namespace app::scheduler {

namespace {

// Writes and reads the systemd user unit files of a task. GenerateUnits validates the task first.
// It then builds the service text and, for a time-based schedule, the timer text, and each starts
// with the marker line of the id. ParseUnits reads the same texts back line by line through
// values, SystemdWords and parseCalendar, and refuses anything not in the written form.
// UnitBaseName and UnitTaskId map between ids and file names. OnCalendar and parseCalendar convert
// between a Schedule and the OnCalendar value, both indexing kDayNames by weekday 1 to 7.
const QString kPrefix = QStringLiteral("kastello-sicherung-");
const QString kServiceSuffix = QStringLiteral(".service");
const char* const kDayNames[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

QString markerLine(const QString& id)
{
    return QStringLiteral("# velScheduler: Kastello-Aufgabe ") + id;
}

QString unitHeader(const QString& id)
{
    return markerLine(id) + QStringLiteral("\n[Unit]\nDescription=Kastello-Sicherung (") + id + QStringLiteral(")\n");
}

// The values of "key=" lines, in order.
QStringList values(const QString& text, const QString& key)
{
    // A key must start the line exactly, with no leading spaces and no spaces around "=", as
    // GenerateUnits writes it. For example, "ExecStart=/a" yields "/a".
    QStringList found;
    const QString start = key + u'=';
    for (const QString& line : text.split(u'\n')) {
        if (line.startsWith(start)) {
            found << line.mid(start.size());
        }
    }
    return found;
}

std::optional<Schedule> parseCalendar(const QString& value)
{
    // Only the two forms OnCalendar writes are accepted, and the seconds must be 00.
    static const QRegularExpression pattern(QStringLiteral("^(?:([A-Za-z,]+) )?\\*-\\*-\\* ([0-9]{2}):([0-9]{2}):00$"));
    const QRegularExpressionMatch match = pattern.match(value);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    Schedule schedule;
    // Two digits each can still be out of range: "25:00:00" gives an invalid QTime and so nullopt.
    schedule.time = QTime(match.captured(2).toInt(), match.captured(3).toInt());
    if (!schedule.time.isValid()) {
        return std::nullopt;
    }
    if (match.captured(1).isEmpty()) {
        schedule.repeat = Repeat::Daily;
        return schedule;
    }
    schedule.repeat = Repeat::Weekdays;
    // Day names match case-sensitively and in file order, and one unknown name rejects the whole
    // schedule. "Mon,Wed" gives {1,3}.
    for (const QString& name : match.captured(1).split(u',')) {
        const auto* found = std::find_if(std::begin(kDayNames), std::end(kDayNames),
                                         [&](const char* day) { return name == QLatin1String(day); });
        if (found == std::end(kDayNames)) {
            return std::nullopt;
        }
        schedule.weekdays.append(int(found - std::begin(kDayNames)) + 1);
    }
    return schedule;
}

} // namespace

QString UnitBaseName(const QString& id)
{
    return kPrefix + id;
}

QString UnitTaskId(const QString& fileName)
{
    if (!fileName.startsWith(kPrefix) || !fileName.endsWith(kServiceSuffix)) {
        return {};
    }
    // "kastello-sicherung-abc.service" gives "abc". The bare prefix plus suffix gives an empty id,
    // which IsTaskId refuses.
    const QString id = fileName.mid(kPrefix.size(), fileName.size() - kPrefix.size() - kServiceSuffix.size());
    return IsTaskId(id) ? id : QString();
}

QString OnCalendar(const Schedule& schedule)
{
    // Checked first, so each weekday used as kDayNames[day - 1] lies in 1..7.
    CheckSchedule(schedule);
    const QString time = schedule.time.toString(QStringLiteral("HH:mm")) + QStringLiteral(":00");
    // Any schedule other than Weekdays gets the daily form. For weekdays {1,3} at 02:30 the result
    // is "Mon,Wed *-*-* 02:30:00".
    if (schedule.repeat != Repeat::Weekdays) {
        return QStringLiteral("*-*-* ") + time;
    }
    QStringList days;
    for (const int day : schedule.weekdays) {
        days << QString::fromLatin1(kDayNames[day - 1]);
    }
    return days.join(u',') + QStringLiteral(" *-*-* ") + time;
}

UnitFiles GenerateUnits(const ScheduledTask& task)
{
    // All checks come before any text is built, so an invalid task produces no files at all.
    if (!IsTaskId(task.id)) {
        throw SchedulerError(QStringLiteral("Ungültige Aufgabenkennung: %1").arg(task.id));
    }
    CheckCommand(task.command);
    CheckSchedule(task.schedule);

    UnitFiles files;
    QString& service = files.serviceText;
    service =
        unitHeader(task.id) + QStringLiteral("\n[Service]\nUnsetEnvironment=") + DisplayVariables().join(u' ') + u'\n';
    for (const EnvironmentVariable& variable : task.command.environment) {
        service += QStringLiteral("Environment=") + SystemdQuote(variable.name + u'=' + variable.value, false) + u'\n';
    }
    QStringList words;
    for (const QString& argument : task.command.arguments) {
        words << SystemdQuote(argument, true);
    }
    service += QStringLiteral("ExecStart=") + words.join(u' ') + u'\n';

    // An empty timerText is how callers recognise a task at log-in; installSystemd and ParseUnits
    // both test it.
    if (task.schedule.repeat == Repeat::AtLogin) {
        service += QStringLiteral("\n[Install]\nWantedBy=default.target\n");
        return files;
    }
    files.timerText = unitHeader(task.id) + QStringLiteral("\n[Timer]\nOnCalendar=") + OnCalendar(task.schedule) +
                      QStringLiteral("\nPersistent=true\nUnit=") + UnitBaseName(task.id) + kServiceSuffix +
                      QStringLiteral("\n\n[Install]\nWantedBy=timers.target\n");
    return files;
}

std::optional<ScheduledTask> ParseUnits(const QString& id, const QString& serviceText, const QString& timerText)
{
    if (!IsTaskId(id) || !serviceText.startsWith(markerLine(id) + u'\n')) {
        return std::nullopt;
    }
    ScheduledTask task;
    task.id = id;
    task.backend = Backend::SystemdTimer;
    for (const QString& value : values(serviceText, QStringLiteral("Environment"))) {
        const std::optional<QStringList> words = SystemdWords(value, false);
        // Each Environment value must unquote to one word holding "=". It splits at the first "=",
        // so "A=b=c" gives name A and value "b=c".
        if (!words || words->size() != 1 || !words->front().contains(u'=')) {
            return std::nullopt;
        }
        const qsizetype eq = words->front().indexOf(u'=');
        task.command.environment.append({words->front().left(eq), words->front().mid(eq + 1)});
    }
    const QStringList exec = values(serviceText, QStringLiteral("ExecStart"));
    // Exactly one ExecStart is required; none or several make the files unreadable.
    if (exec.size() != 1) {
        return std::nullopt;
    }
    const std::optional<QStringList> arguments = SystemdWords(exec.front(), true);
    if (!arguments || arguments->isEmpty()) {
        return std::nullopt;
    }
    task.command.arguments = *arguments;

    // A timer file that cannot be read arrives as empty text, so a service without a timer counts
    // as a task at log-in.
    if (timerText.isEmpty()) {
        task.schedule.repeat = Repeat::AtLogin;
        return task;
    }
    const QStringList calendar = values(timerText, QStringLiteral("OnCalendar"));
    // The timer needs the same marker, so a timer of the same name without it is refused.
    if (!timerText.startsWith(markerLine(id) + u'\n') || calendar.size() != 1) {
        return std::nullopt;
    }
    const std::optional<Schedule> schedule = parseCalendar(calendar.front());
    if (!schedule) {
        return std::nullopt;
    }
    task.schedule = *schedule;
    return task;
}

} // namespace app::scheduler
