// SPDX-License-Identifier: GPL-3.0-or-later
// velScheduler's crontab entries: schedule fields, quoting through cron and
// the shell, and editing that leaves every foreign line alone.
#include "app/scheduler/crontab_text.h"
#include "tests/scheduler/stand_ins.h"

#include <gtest/gtest.h>

namespace {

using namespace app::scheduler;
using scheduler_testing::StandInHome;

Schedule weekdays(QTime time, QList<int> days)
{
    return {Repeat::Weekdays, time, std::move(days)};
}

// Only id, schedule and arguments are set; the environment stays at its default.
ScheduledTask task(const QString& id, Schedule schedule, QStringList arguments)
{
    ScheduledTask t;
    t.id = id;
    t.schedule = std::move(schedule);
    t.command.arguments = std::move(arguments);
    return t;
}

TEST(CrontabTextTest, ScheduleFields)
{
    const struct {
        const char* name;
        Schedule schedule;
        const char* fields;
    } cases[] = {
        {"daily", {Repeat::Daily, QTime(2, 30), {}}, "30 2 * * *"},
        {"midnight", {Repeat::Daily, QTime(0, 0), {}}, "0 0 * * *"},
        {"weekdays, Sunday is 0", weekdays(QTime(23, 5), {1, 3, 7}), "5 23 * * 0,1,3"},
        {"at log-in is the system start", {Repeat::AtLogin, QTime(), {}}, "@reboot"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CronScheduleFields(c.schedule).toStdString(), c.fields);
    }
    EXPECT_THROW((void)CronScheduleFields(weekdays(QTime(1, 0), {})), SchedulerError);
}

// Words that must each reach the program as one argument, unchanged.
QStringList awkwardWords()
{
    // Covers cron's '%' handling, backslashes (one of them trailing), quotes, shell
    // metacharacters, glob and tilde characters, non-ASCII text, an empty word and a blank-only
    // word.
    return {QStringLiteral("/P:/home/anna/Eigene Dateien/Sicherung.kst"),
            QStringLiteral("100%"),
            QStringLiteral("%%"),
            QStringLiteral(R"(a\%b)"),
            QStringLiteral(R"(ends in \)"),
            QStringLiteral("it's \"quoted\""),
            QStringLiteral("$HOME `id` $(id) ; # | & > <"),
            QStringLiteral("*.kst ~ ?"),
            QStringLiteral("Grüße"),
            QString(),
            QStringLiteral("  ")};
}

TEST(CrontabTextTest, EveryWordSurvivesCronAndTheShell)
{
    StandInHome home;
    ScheduledTask t = task(QStringLiteral("t1"), {}, QStringList{home.kastello()} + awkwardWords());
    t.command.environment = {{QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8")},
                             {QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("/x/100% 'y'")}};

    const QString part = CronCommandPart(t);
    ASSERT_EQ(scheduler_testing::runAsCron(part, home.userEnvironment()), 0) << part.toStdString();
    EXPECT_EQ(home.recordedArguments(), awkwardWords());
    // DISPLAY and WAYLAND_DISPLAY are set in the user's environment but must arrive unset. The
    // task's LANG and XDG_CONFIG_HOME replace the user's values, and HOME passes through.
    EXPECT_EQ(home.recordedEnvironment(),
              (QStringList{QStringLiteral("DISPLAY=<unset>"), QStringLiteral("WAYLAND_DISPLAY=<unset>"),
                           QStringLiteral("HOME=") + home.path(), QStringLiteral("LANG=de_DE.UTF-8"),
                           QStringLiteral("XDG_CONFIG_HOME=/x/100% 'y'")}));
}

TEST(CrontabTextTest, CommandsThatCannotBeWrittenAreRefused)
{
    // Refused cases: no program at all, a program name that is not absolute, and an argument
    // holding a newline. An id with "../" is refused when the entry lines are built.
    EXPECT_THROW((void)CronCommandPart(task(QStringLiteral("a"), {}, {})), SchedulerError);
    EXPECT_THROW((void)CronCommandPart(task(QStringLiteral("a"), {}, {QStringLiteral("kastello")})), SchedulerError);
    EXPECT_THROW((void)CronCommandPart(task(QStringLiteral("a"), {}, {QStringLiteral("/k"), QStringLiteral("a\nb")})),
                 SchedulerError);
    EXPECT_THROW((void)CronEntryLines(task(QStringLiteral("../x"), {}, {QStringLiteral("/k")})), SchedulerError);
}

TEST(CrontabTextTest, AddListRemoveKeepsForeignLines)
{
    // The text has no final newline, so adding an entry must first end the last foreign line.
    const QString foreign =
        QStringLiteral("# meine Einträge\n"
                       "MAILTO=anna\n"
                       "0 * * * * /usr/bin/true # velScheduler:fremd ist kein Marker am Zeilenende\n"
                       "# 5 5 * * * /x # velScheduler:auskommentiert\n"
                       "15 3 * * * echo 100\\% # velScheduler:nicht-unsere-Zeile-aber-Marker");
    // The last line carries a marker but is not a line velScheduler could
    // have written (its command is not quoted by us): it is neither listed
    // nor removed.
    const ScheduledTask first =
        task(QStringLiteral("20261213-063000"), weekdays(QTime(2, 30), {1, 5}),
             {QStringLiteral("/opt/kastello/kastello"), QStringLiteral("/P:/home/anna/a b.kst"), QStringLiteral("/S")});
    ScheduledTask second = task(QStringLiteral("20261213-063000-2"), {Repeat::AtLogin, QTime(20, 0), {}},
                                {QStringLiteral("/opt/kastello/kastello"), QStringLiteral("/P:/x%.kst")});
    second.command.environment = {{QStringLiteral("LANG"), QStringLiteral("C.UTF-8")}};

    const QString withFirst = AddCronEntry(foreign, first);
    EXPECT_TRUE(withFirst.startsWith(foreign + u'\n'));
    EXPECT_TRUE(withFirst.endsWith(u'\n'));
    const QString withBoth = AddCronEntry(withFirst, second);

    const QList<ScheduledTask> listed = CronEntries(withBoth);
    ASSERT_EQ(listed.size(), 2);
    EXPECT_EQ(listed[0].id, first.id);
    EXPECT_EQ(listed[0].schedule, first.schedule);
    EXPECT_EQ(listed[0].command, first.command);
    EXPECT_EQ(listed[0].backend, Backend::Crontab);
    EXPECT_EQ(listed[1].id, second.id);
    EXPECT_EQ(listed[1].schedule.repeat, Repeat::AtLogin);
    EXPECT_EQ(listed[1].command, second.command);

    // None of these ids belongs to a line written for a task, so each removal leaves the text
    // unchanged, byte for byte.
    EXPECT_EQ(RemoveCronEntry(withBoth, QStringLiteral("unbekannt")), withBoth);
    EXPECT_EQ(RemoveCronEntry(withBoth, QStringLiteral("fremd")), withBoth);
    EXPECT_EQ(RemoveCronEntry(withBoth, QStringLiteral("auskommentiert")), withBoth);
    EXPECT_EQ(RemoveCronEntry(withBoth, QStringLiteral("nicht-unsere-Zeile-aber-Marker")), withBoth);
    // Removing a task leaves the text as if that task had never been added, with the other entries
    // kept in their order.
    EXPECT_EQ(RemoveCronEntry(withBoth, first.id), AddCronEntry(foreign + u'\n', second));
    // The newline added to end the foreign text stays after every entry is removed.
    EXPECT_EQ(RemoveCronEntry(RemoveCronEntry(withBoth, first.id), second.id), foreign + u'\n');
}

TEST(CrontabTextTest, HeaderOfAnotherTaskStays)
{
    const ScheduledTask t = task(QStringLiteral("b"), {}, {QStringLiteral("/k")});
    const QString lines = CronEntryLines(t);
    // The second line of the entry lines is the entry itself. It is placed under a header naming
    // task "a", and removing "b" must keep that header.
    const QString entry = lines.section(u'\n', 1, 1) + u'\n';
    const QString text = QStringLiteral("# velScheduler: Kastello-Aufgabe a\n") + entry;
    EXPECT_EQ(RemoveCronEntry(text, QStringLiteral("b")), QStringLiteral("# velScheduler: Kastello-Aufgabe a\n"));
}

} // namespace
