// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/scheduler/crontab_text.h"

#include "app/scheduler/command_quoting.h"

#include <QRegularExpression>

#include <algorithm>

namespace app::scheduler {

namespace {

// The blank and "#" in front make the marker a shell comment after the last quoted word, so the
// shell that cron starts ignores it.
const QString kMarker = QStringLiteral(" # velScheduler:");
const QString kHeader = QStringLiteral("# velScheduler: Kastello-Aufgabe ");
const QString kReboot = QStringLiteral("@reboot");

QString headerLine(const QString& id)
{
    return kHeader + id;
}

// The id of an entry line of ours, empty for any other line.
QString markerId(const QString& line)
{
    // A line whose first non-blank character is "#" is never an entry, even if it ends in the
    // marker. This skips header lines and commented-out entries.
    if (line.trimmed().startsWith(u'#')) {
        return {};
    }
    // lastIndexOf takes the final marker, so marker-like text earlier in the line does not decide
    // the id. The rest must pass IsTaskId.
    const qsizetype at = line.lastIndexOf(kMarker);
    if (at < 0) {
        return {};
    }
    const QString id = line.mid(at + kMarker.size()).trimmed();
    return IsTaskId(id) ? id : QString();
}

std::optional<Schedule> parseScheduleFields(const QStringList& fields)
{
    static const QRegularExpression number(QStringLiteral("^[0-9]{1,2}$"));
    // Only the shape CronScheduleFields writes is accepted: a one- or two-digit minute and hour,
    // then "*" for day of month and for month. For example, "30 2 * * 1,3,5" gives 02:30 on
    // Monday, Wednesday and Friday.
    if (fields.size() != 5 || !number.match(fields[0]).hasMatch() || !number.match(fields[1]).hasMatch() ||
        fields[2] != u'*' || fields[3] != u'*') {
        return std::nullopt;
    }
    Schedule schedule;
    // QTime takes the hour first, which is fields[1]. An hour over 23 or a minute over 59 gives an
    // invalid time, and the line is refused.
    schedule.time = QTime(fields[1].toInt(), fields[0].toInt());
    if (!schedule.time.isValid()) {
        return std::nullopt;
    }
    if (fields[4] == u'*') {
        schedule.repeat = Repeat::Daily;
        return schedule;
    }
    schedule.repeat = Repeat::Weekdays;
    for (const QString& day : fields[4].split(u',')) {
        bool ok = false;
        const int cronDay = day.toInt(&ok);
        if (!ok || cronDay < 0 || cronDay > 7) {
            return std::nullopt;
        }
        // cron accepts both 0 and 7 for Sunday, and both map to Qt's 7. Duplicates are dropped, so
        // "0,7" gives the single day 7.
        const int qtDay = cronDay == 0 ? 7 : cronDay;
        if (!schedule.weekdays.contains(qtDay)) {
            schedule.weekdays.append(qtDay);
        }
    }
    std::sort(schedule.weekdays.begin(), schedule.weekdays.end());
    return schedule;
}

std::optional<ScheduledTask> parseEntry(const QString& line, const QString& id)
{
    ScheduledTask task;
    task.id = id;
    task.backend = Backend::Crontab;
    // With the marker cut off, the body is either "@reboot" plus the command, or five fields
    // followed by the command.
    const QString body = line.left(line.lastIndexOf(kMarker)).trimmed();
    QString command;
    if (body.startsWith(kReboot + u' ')) {
        task.schedule.repeat = Repeat::AtLogin;
        command = body.mid(kReboot.size() + 1);
    } else {
        static const QRegularExpression fieldsPattern(
            QStringLiteral("^(\\S+)\\s+(\\S+)\\s+(\\S+)\\s+(\\S+)\\s+(\\S+)\\s+(.*)$"));
        const QRegularExpressionMatch match = fieldsPattern.match(body);
        if (!match.hasMatch()) {
            return std::nullopt;
        }
        const std::optional<Schedule> schedule = parseScheduleFields(
            {match.captured(1), match.captured(2), match.captured(3), match.captured(4), match.captured(5)});
        if (!schedule) {
            return std::nullopt;
        }
        task.schedule = *schedule;
        command = match.captured(6);
    }
    const std::optional<QList<ShellToken>> tokens = CronCommandWords(command);
    if (!tokens) {
        return std::nullopt;
    }
    // unset DISPLAY WAYLAND_DISPLAY ; NAME=value ... program arguments ...
    qsizetype i = 0;
    // Everything up to the first ";" is taken as the unset prefix and skipped without checking its
    // words. Without any ";", i ends past the end, no arguments are read, and the entry is refused
    // below.
    while (i < tokens->size() && !(*tokens)[i].separator) {
        ++i;
    }
    // The assignment tokens right after the ";" form the environment. Each is split at its first
    // "=", which is the one the tokenizer marked, since name characters contain no "=".
    for (++i; i < tokens->size() && (*tokens)[i].assignment; ++i) {
        const QString& text = (*tokens)[i].text;
        const qsizetype eq = text.indexOf(u'=');
        task.command.environment.append({text.left(eq), text.mid(eq + 1)});
    }
    for (; i < tokens->size(); ++i) {
        // A second ";" means more than one command, which CronCommandPart never writes, so the
        // line is not ours.
        if ((*tokens)[i].separator) {
            return std::nullopt;
        }
        task.command.arguments << (*tokens)[i].text;
    }
    if (task.command.arguments.isEmpty()) {
        return std::nullopt;
    }
    return task;
}

} // namespace

QString CronScheduleFields(const Schedule& schedule)
{
    CheckSchedule(schedule);
    if (schedule.repeat == Repeat::AtLogin) {
        return kReboot;
    }
    QString days = QStringLiteral("*");
    if (schedule.repeat == Repeat::Weekdays) {
        QStringList cronDays;
        for (const int day : schedule.weekdays) {
            // Qt numbers Sunday 7, so day % 7 gives cron's 0 and leaves Monday to Saturday as 1 to
            // 6. Sorting the strings equals numeric order for these single digits.
            cronDays << QString::number(day % 7);
        }
        cronDays.sort();
        days = cronDays.join(u',');
    }
    // cron puts the minute before the hour, so 02:30 daily gives "30 2 * * *".
    return QStringLiteral("%1 %2 * * %3").arg(schedule.time.minute()).arg(schedule.time.hour()).arg(days);
}

QString CronCommandPart(const ScheduledTask& task)
{
    CheckCommand(task.command);
    QStringList words{QStringLiteral("unset")};
    words << DisplayVariables();
    QString text = words.join(u' ') + u';';
    // The name is written unquoted so that CronCommandWords marks the word as an assignment; only
    // the value is quoted.
    for (const EnvironmentVariable& variable : task.command.environment) {
        text += u' ' + variable.name + u'=' + CronShellQuote(variable.value);
    }
    for (const QString& argument : task.command.arguments) {
        text += u' ' + CronShellQuote(argument);
    }
    return text;
}

QString CronEntryLines(const ScheduledTask& task)
{
    // The id goes unquoted into both the header and the marker, and markerId only reads back ids
    // that IsTaskId accepts.
    if (!IsTaskId(task.id)) {
        throw SchedulerError(QStringLiteral("Ungültige Aufgabenkennung: %1").arg(task.id));
    }
    return headerLine(task.id) + u'\n' + CronScheduleFields(task.schedule) + u' ' + CronCommandPart(task) + kMarker +
           task.id + u'\n';
}

QString AddCronEntry(const QString& crontab, const ScheduledTask& task)
{
    QString text = crontab;
    // Without this line break, the new header would be joined onto the user's last line.
    if (!text.isEmpty() && !text.endsWith(u'\n')) {
        text += u'\n';
    }
    return text + CronEntryLines(task);
}

QList<ScheduledTask> CronEntries(const QString& crontab)
{
    QList<ScheduledTask> tasks;
    for (const QString& line : crontab.split(u'\n')) {
        const QString id = markerId(line);
        if (id.isEmpty()) {
            continue;
        }
        // A line with our marker that fails to read back is left out of the list without any
        // report.
        if (std::optional<ScheduledTask> task = parseEntry(line, id)) {
            tasks.append(*task);
        }
    }
    return tasks;
}

QString RemoveCronEntry(const QString& crontab, const QString& id)
{
    if (!IsTaskId(id)) {
        return crontab;
    }
    QStringList lines = crontab.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Both the marker id and a full read-back must agree, so a line that merely ends in the
        // marker is never removed.
        if (markerId(lines[i]) != id || !parseEntry(lines[i], id)) {
            continue;
        }
        lines.removeAt(i);
        // After removeAt(i), a header directly above the entry sits at i - 1. It is removed only
        // when it is exactly this task's header. Only the first matching entry goes.
        if (i > 0 && lines[i - 1] == headerLine(id)) {
            lines.removeAt(i - 1);
        }
        // Joining with "\n" gives back the other lines unchanged, including the empty last element
        // that a final line break leaves.
        return lines.join(u'\n');
    }
    return crontab;
}

} // namespace app::scheduler
