// SPDX-License-Identifier: GPL-3.0-or-later
// Installing, listing and removing tasks through the stand-in crontab and
// systemctl of a temporary home; the installed crontab line, run as cron
// runs it, starts the stand-in kastello with exactly the handed arguments.
#include "app/run/scheduled_run.h"
#include "app/scheduler/crontab_text.h"
#include "app/scheduler/systemd_units.h"
#include "app/scheduler/task_installer.h"
#include "tests/scheduler/stand_ins.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using namespace app::scheduler;
using scheduler_testing::StandInHome;

// Task ids are derived from the install time, so this moment gives "20261213-063000".
const QDateTime kNow(QDate(2026, 12, 13), QTime(6, 30, 0));

class TaskInstallerTest : public ::testing::Test {
protected:
    // The command as velScheduler receives it from Kastello for a profile
    // whose path holds blanks, quotes, "%", "$" and "\".
    TaskCommand handedCommand(const app::ScheduledRunOptions& options = {}) const
    {
        // Kastello's parameter text is split back into an argument list. This is the form that
        // reaches the installer.
        const QString text = app::SchedulerParameters(m_home.kastello(), profile(), options);
        return {app::SplitCommandLine(text).value(), RunEnvironment(m_home.userEnvironment())};
    }
    // The profile path holds double and single quotes, "%", "$HOME" and a backslash, so every
    // quoting layer is tested.
    QString profile() const { return m_home.path(QStringLiteral(R"(Eigene "Profile" 'neu'/100% $HOME \%.kst)")); }

    StandInHome m_home;
    QtProcessRunner m_runner;
};

TEST_F(TaskInstallerTest, ChoosesSystemdOnlyWhenAUserManagerRuns)
{
    TaskInstaller withManager(m_home.config(true), m_runner);
    EXPECT_EQ(withManager.preferredBackend(), Backend::SystemdTimer);
    EXPECT_EQ(m_home.systemctlCalls(), QStringList{QStringLiteral("--user is-system-running")});

    TaskInstaller withoutManager(m_home.config(false), m_runner);
    EXPECT_EQ(withoutManager.preferredBackend(), Backend::Crontab);

    SchedulerConfig noSystemctl = m_home.config(true);
    noSystemctl.systemctlProgram = m_home.path(QStringLiteral("bin/fehlt"));
    TaskInstaller broken(noSystemctl, m_runner);
    EXPECT_EQ(broken.preferredBackend(), Backend::Crontab);
}

TEST_F(TaskInstallerTest, CrontabInstallRunListRemove)
{
    // The existing lines of the user's table must stay first and unchanged. The task is appended
    // as a marker comment followed by the entry.
    const QString foreign = QStringLiteral("MAILTO=anna\n17 * * * * /usr/bin/true\n");
    m_home.setCrontab(foreign);
    TaskInstaller installer(m_home.config(false), m_runner);

    const TaskCommand command = handedCommand();
    const ScheduledTask task =
        installer.install(Backend::Crontab, {Repeat::Weekdays, QTime(2, 30), {5, 1, 1}}, command, kNow);
    EXPECT_EQ(task.id, QStringLiteral("20261213-063000"));
    EXPECT_EQ(task.schedule.weekdays, (QList<int>{1, 5}));

    const QString table = m_home.crontab();
    ASSERT_TRUE(table.startsWith(foreign)) << table.toStdString();
    const QStringList added = table.mid(foreign.size()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(added.size(), 2) << table.toStdString();
    EXPECT_EQ(added[0], QStringLiteral("# velScheduler: Kastello-Aufgabe 20261213-063000"));
    EXPECT_TRUE(added[1].startsWith(QStringLiteral("30 2 * * 1,5 ")));

    // The line as cron would run it, from a session that has a display.
    ASSERT_EQ(scheduler_testing::runAsCron(scheduler_testing::commandPartOf(added[1]), m_home.userEnvironment()), 0);
    EXPECT_EQ(m_home.recordedArguments(),
              (QStringList{QStringLiteral("/P:") + profile(), QStringLiteral("/S"), QStringLiteral("/X"),
                           QStringLiteral("/F"), QStringLiteral("/L")}));
    EXPECT_EQ(m_home.recordedEnvironment(),
              (QStringList{QStringLiteral("DISPLAY=<unset>"), QStringLiteral("WAYLAND_DISPLAY=<unset>"),
                           QStringLiteral("HOME=") + m_home.path(), QStringLiteral("LANG=de_DE.UTF-8"),
                           QStringLiteral("XDG_CONFIG_HOME=") + m_home.path(QStringLiteral("Einstellungen 'neu'"))}));

    // A second task in the same second gets its own id.
    const ScheduledTask second = installer.install(Backend::Crontab, {Repeat::AtLogin, {}, {}},
                                                   handedCommand({false, false, false, false}), kNow);
    // A second install in the same second gets "-2" appended to the time-derived id.
    EXPECT_EQ(second.id, QStringLiteral("20261213-063000-2"));

    const QList<ScheduledTask> listed = installer.list();
    ASSERT_EQ(listed.size(), 2);
    // The listed tasks follow install order, and the command read back from the crontab equals the
    // one installed.
    EXPECT_EQ(listed[0].command, command);
    EXPECT_EQ(listed[0].schedule, task.schedule);
    EXPECT_EQ(listed[1].schedule.repeat, Repeat::AtLogin);

    installer.remove(listed[0]);
    installer.remove(listed[1]);
    // Removing both tasks restores the table to exactly the foreign lines.
    EXPECT_EQ(m_home.crontab(), foreign);
    EXPECT_TRUE(installer.list().isEmpty());
}

TEST_F(TaskInstallerTest, CrontabProblemsAreReportedInGerman)
{
    // No crontab yet: the stand-in says "no crontab for ...", which is an empty table.
    TaskInstaller installer(m_home.config(false), m_runner);
    // A missing table lists as empty. A weekday schedule with no days is refused before anything
    // is written, so no crontab file appears.
    EXPECT_TRUE(installer.list().isEmpty());
    EXPECT_THROW(installer.install(Backend::Crontab, {Repeat::Weekdays, QTime(1, 0), {}}, handedCommand(), kNow),
                 SchedulerError);
    EXPECT_FALSE(QFile::exists(m_home.crontabFile()));

    // A table that cannot be read is never overwritten.
    m_home.setCrontab(QStringLiteral("1 1 * * * /usr/bin/true\n"));
    // With reading broken, install fails with a German message that carries crontab's own error
    // text. list throws as well, and the table keeps its old contents.
    m_home.failCrontabRead();
    try {
        installer.install(Backend::Crontab, {}, handedCommand(), kNow);
        FAIL() << "no error";
    } catch (const SchedulerError& error) {
        EXPECT_EQ(error.text(), QStringLiteral("Die Crontab kann nicht gelesen werden: crontab: Permission denied"));
    }
    EXPECT_THROW((void)installer.list(), SchedulerError);
    EXPECT_EQ(m_home.crontab(), QStringLiteral("1 1 * * * /usr/bin/true\n"));

    SchedulerConfig missing = m_home.config(false);
    missing.crontabProgram = m_home.path(QStringLiteral("bin/fehlt"));
    TaskInstaller withoutCron(missing, m_runner);
    // A missing crontab program lists as empty rather than failing. Installing, however, reports
    // that the program is not installed.
    EXPECT_TRUE(withoutCron.list().isEmpty());
    try {
        withoutCron.install(Backend::Crontab, {}, handedCommand(), kNow);
        FAIL() << "no error";
    } catch (const SchedulerError& error) {
        EXPECT_TRUE(error.text().startsWith(QStringLiteral("Das Programm crontab ist nicht installiert")));
    }
}

TEST_F(TaskInstallerTest, SystemdInstallListRemove)
{
    TaskInstaller installer(m_home.config(true), m_runner);
    const TaskCommand command = handedCommand({true, true, false, false});
    const ScheduledTask timed =
        installer.install(Backend::SystemdTimer, {Repeat::Daily, QTime(21, 15), {}}, command, kNow);
    const ScheduledTask atLogin = installer.install(Backend::SystemdTimer, {Repeat::AtLogin, {}, {}}, command, kNow);

    const QString units = m_home.path(QStringLiteral(".config/systemd/user/"));
    const QString timedBase = units + UnitBaseName(timed.id);
    EXPECT_TRUE(QFile::exists(timedBase + QStringLiteral(".service")));
    EXPECT_TRUE(QFile::exists(timedBase + QStringLiteral(".timer")));
    EXPECT_FALSE(QFile::exists(units + UnitBaseName(atLogin.id) + QStringLiteral(".timer")));
    // Each install reloads the daemon first, then enables the unit. The timer is enabled with
    // --now, and the at-login service is enabled without it.
    EXPECT_EQ(m_home.systemctlCalls(),
              (QStringList{QStringLiteral("--user daemon-reload"),
                           QStringLiteral("--user enable --now kastello-sicherung-20261213-063000.timer"),
                           QStringLiteral("--user daemon-reload"),
                           QStringLiteral("--user enable kastello-sicherung-20261213-063000-2.service")}));

    // Foreign files in the folder are neither listed nor touched.
    QFile foreign(units + QStringLiteral("kastello-sicherung-fremd.service"));
    // This file has the prefix but lacks the velScheduler marker, so it must be neither listed nor
    // removed.
    ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
    foreign.write("[Service]\nExecStart=/bin/true\n");
    foreign.close();

    const QList<ScheduledTask> listed = installer.list();
    ASSERT_EQ(listed.size(), 2);
    EXPECT_EQ(listed[0].id, timed.id);
    EXPECT_EQ(listed[0].schedule, timed.schedule);
    EXPECT_EQ(listed[0].command, command);
    EXPECT_EQ(listed[1].schedule.repeat, Repeat::AtLogin);

    installer.remove(listed[0]);
    installer.remove(listed[1]);
    EXPECT_TRUE(installer.list().isEmpty());
    EXPECT_TRUE(QFile::exists(foreign.fileName()));
    // Removal runs in the reverse order to installing: disable first, then daemon-reload, for each
    // task.
    EXPECT_EQ(m_home.systemctlCalls().mid(4),
              (QStringList{QStringLiteral("--user disable --now kastello-sicherung-20261213-063000.timer"),
                           QStringLiteral("--user daemon-reload"),
                           QStringLiteral("--user disable kastello-sicherung-20261213-063000-2.service"),
                           QStringLiteral("--user daemon-reload")}));
    // Removing a task whose files are not velScheduler's fails and leaves the foreign file in
    // place.
    EXPECT_THROW(installer.remove({QStringLiteral("fremd"), Backend::SystemdTimer, {}, {}}), SchedulerError);
    EXPECT_TRUE(QFile::exists(foreign.fileName()));
}

TEST_F(TaskInstallerTest, FailedEnableLeavesNoFiles)
{
    // When systemctl's enable fails, install reports systemctl's own message. The unit files
    // already written are deleted, so the folder ends up empty.
    m_home.failEnable();
    TaskInstaller installer(m_home.config(true), m_runner);
    try {
        installer.install(Backend::SystemdTimer, {}, handedCommand(), kNow);
        FAIL() << "no error";
    } catch (const SchedulerError& error) {
        EXPECT_TRUE(error.text().contains(QStringLiteral("Access denied"))) << error.text().toStdString();
    }
    EXPECT_TRUE(installer.list().isEmpty());
    EXPECT_TRUE(QDir(m_home.path(QStringLiteral(".config/systemd/user"))).isEmpty());
}

} // namespace
