// SPDX-License-Identifier: GPL-3.0-or-later
// The unit files of a systemd user timer: their text, the escaping of
// ExecStart= and Environment=, and reading them back.
#include "app/scheduler/command_quoting.h"
#include "app/scheduler/systemd_units.h"
#include "tests/support/temp_dir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using namespace app::scheduler;

// The fixed id and arguments deliberately contain blanks, "%", "$", quotes and a backslash. The
// environment values hold "%h" and "$x", which systemd would otherwise treat as a specifier and a
// variable.
ScheduledTask sampleTask(Schedule schedule)
{
    ScheduledTask task;
    task.id = QStringLiteral("20261213-063000");
    task.backend = Backend::SystemdTimer;
    task.schedule = std::move(schedule);
    task.command.arguments = {QStringLiteral("/opt/Mein Programm/kastello"),
                              QStringLiteral(R"(/P:/home/anna/100% "$HOME" \x.kst)"), QStringLiteral("/S")};
    task.command.environment = {{QStringLiteral("HOME"), QStringLiteral("/home/anna")},
                                {QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("/home/anna/%h $x")}};
    return task;
}

TEST(SystemdUnitsTest, ServiceAndTimerText)
{
    const UnitFiles files = GenerateUnits(sampleTask({Repeat::Weekdays, QTime(2, 30), {1, 3, 7}}));
    EXPECT_EQ(files.serviceText.toStdString(),
              "# velScheduler: Kastello-Aufgabe 20261213-063000\n"
              "[Unit]\n"
              "Description=Kastello-Sicherung (20261213-063000)\n"
              "\n"
              "[Service]\n"
              "UnsetEnvironment=DISPLAY WAYLAND_DISPLAY\n"
              "Environment=\"HOME=/home/anna\"\n"
              "Environment=\"XDG_CONFIG_HOME=/home/anna/%%h $x\"\n"
              "ExecStart=\"/opt/Mein Programm/kastello\" \"/P:/home/anna/100%% \\\"$$HOME\\\" \\\\x.kst\" \"/S\"\n");
    EXPECT_EQ(files.timerText.toStdString(), "# velScheduler: Kastello-Aufgabe 20261213-063000\n"
                                             "[Unit]\n"
                                             "Description=Kastello-Sicherung (20261213-063000)\n"
                                             "\n"
                                             "[Timer]\n"
                                             "OnCalendar=Mon,Wed,Sun *-*-* 02:30:00\n"
                                             "Persistent=true\n"
                                             "Unit=kastello-sicherung-20261213-063000.service\n"
                                             "\n"
                                             "[Install]\n"
                                             "WantedBy=timers.target\n");
}

TEST(SystemdUnitsTest, AtLoginIsAServiceOfTheDefaultTarget)
{
    // An at-login task has no timer. Its service is installed into default.target and so runs when
    // the user manager starts.
    const UnitFiles files = GenerateUnits(sampleTask({Repeat::AtLogin, QTime(20, 0), {}}));
    EXPECT_TRUE(files.timerText.isEmpty());
    EXPECT_TRUE(files.serviceText.endsWith(QStringLiteral("\n[Install]\nWantedBy=default.target\n")));
}

TEST(SystemdUnitsTest, ReadBackTable)
{
    // The rows cover both ends of the day, a weekday list and at-login. Each generated pair of
    // files must parse back to the same schedule and command under the systemd backend.
    const Schedule schedules[] = {
        {Repeat::Daily, QTime(0, 0), {}},
        {Repeat::Daily, QTime(23, 59), {}},
        {Repeat::Weekdays, QTime(7, 5), {2, 4, 6}},
        {Repeat::AtLogin, QTime(20, 0), {}},
    };
    for (const Schedule& schedule : schedules) {
        SCOPED_TRACE(OnCalendar(schedule).toStdString());
        const ScheduledTask task = sampleTask(schedule);
        const UnitFiles files = GenerateUnits(task);
        const std::optional<ScheduledTask> back = ParseUnits(task.id, files.serviceText, files.timerText);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->schedule, schedule);
        EXPECT_EQ(back->command, task.command);
        EXPECT_EQ(back->backend, Backend::SystemdTimer);
    }
}

TEST(SystemdUnitsTest, FilesWithoutTheMarkerAreNotOurs)
{
    const ScheduledTask task = sampleTask({});
    const UnitFiles files = GenerateUnits(task);
    // ParseUnits rejects a mismatching id, a service whose marker lost its leading "#" through
    // mid(1), and a timer without the marker.
    EXPECT_FALSE(ParseUnits(QStringLiteral("other"), files.serviceText, files.timerText));
    EXPECT_FALSE(ParseUnits(task.id, files.serviceText.mid(1), files.timerText));
    EXPECT_FALSE(ParseUnits(task.id, files.serviceText, QStringLiteral("[Timer]\nOnCalendar=daily\n")));
    // UnitTaskId accepts only ".service" names with the kastello-sicherung- prefix. The ".timer"
    // name, "a.b" and a foreign name yield an empty id.
    EXPECT_EQ(UnitTaskId(QStringLiteral("kastello-sicherung-20261213-063000.service")), task.id);
    EXPECT_EQ(UnitTaskId(QStringLiteral("kastello-sicherung-20261213-063000.timer")), QString());
    EXPECT_EQ(UnitTaskId(QStringLiteral("kastello-sicherung-a.b.service")), QString());
    EXPECT_EQ(UnitTaskId(QStringLiteral("backup.service")), QString());
}

TEST(SystemdUnitsTest, SystemdWordsRefusesWhatSystemdWouldReadDifferently)
{
    // In strict mode, quoted words lose one level of escaping: "%%" becomes "%" and "$$" becomes
    // "$".
    EXPECT_EQ(SystemdWords(QStringLiteral(R"("a b" "c%%d" "$$e")"), true),
              (QStringList{QStringLiteral("a b"), QStringLiteral("c%d"), QStringLiteral("$e")}));
    // These are refused: an unquoted word, an unclosed quote, a bare specifier, an unescaped
    // variable and a backslash escape.
    for (const char* text : {R"(a)", R"("a)", R"("%h")", R"("$HOME")", R"("\n")"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(SystemdWords(QString::fromLatin1(text), true));
    }
}

// systemd's own parser checks the files where systemd-analyze is installed.
TEST(SystemdUnitsTest, SystemdAnalyzeAcceptsTheFiles)
{
    if (!testing_support::haveProgram("systemd-analyze")) {
        GTEST_SKIP() << "systemd-analyze is not installed; the unit files are not checked by systemd";
    }
    testing_support::TempDir dir;
    ScheduledTask task = sampleTask({Repeat::Weekdays, QTime(2, 30), {1, 3, 7}});
    // The program is replaced by a real executable file in the temporary folder, because
    // systemd-analyze verify checks that ExecStart's program exists and can be run.
    task.command.arguments.front() = QString::fromStdString(dir.write("Mein Programm/kastello", "#!/bin/sh\n"));
    QFile::setPermissions(task.command.arguments.front(), QFile::ReadOwner | QFile::ExeOwner);
    const UnitFiles files = GenerateUnits(task);
    const std::string service =
        dir.write(UnitBaseName(task.id).toStdString() + ".service", files.serviceText.toStdString());
    const std::string timer = dir.write(UnitBaseName(task.id).toStdString() + ".timer", files.timerText.toStdString());
    std::string output;
    // Both files are verified together from their folder. The output is also searched for "escape"
    // and "specifier" warnings, which need not change the exit status.
    const int status = testing_support::runCommand("cd '" + dir.path() + "' && systemd-analyze verify ./" +
                                                       UnitBaseName(task.id).toStdString() + ".timer ./" +
                                                       UnitBaseName(task.id).toStdString() + ".service",
                                                   &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output.find("escape"), std::string::npos) << output;
    EXPECT_EQ(output.find("specifier"), std::string::npos) << output;
}

} // namespace
