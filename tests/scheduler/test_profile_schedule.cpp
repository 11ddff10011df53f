// SPDX-License-Identifier: GPL-3.0-or-later
// A profile's planned runs: the line of the profile page read from the tasks
// velScheduler lists in a temporary home (crontab and systemd), the next
// start, the switches Kastello hands to velScheduler, and planning a profile
// anew or no longer.
#include "app/run/scheduled_run.h"
#include "app/scheduler/profile_schedule.h"
#include "app/scheduler/systemd_units.h"
#include "tests/scheduler/stand_ins.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

using namespace app::scheduler;
using scheduler_testing::StandInHome;

// Sunday, 13 December 2026, 06:30.
const QDateTime kNow(QDate(2026, 12, 13), QTime(6, 30, 0));

// Each case pairs a schedule with its short German text for the systemd backend and its next start
// after kNow, which is Sunday 06:30. For {6, 7} at 10:00, Sunday itself qualifies and 10:00 is
// still ahead, so the next start is today. For Daily at 06:30, the time equals now and the
// expected start is the 14th, so a start at exactly now counts as passed. When all seven weekdays
// are listed, the text reads "täglich", as for Daily.
TEST(ProfileScheduleTest, ShortScheduleAndNextRunTable)
{
    // Weekdays are numbered 1 for Monday through 7 for Sunday, as the expected texts show: {1, 3,
    // 5} gives "Mo, Mi, Fr" and {7} gives "So".
    const struct {
        const char* name;
        Schedule schedule;
        const char* text;
        QDateTime next;
    } cases[] = {
        {"Monday to Friday in a row",
         {Repeat::Weekdays, QTime(2, 30), {1, 2, 3, 4, 5}},
         "Mo–Fr 02:30",
         QDateTime(QDate(2026, 12, 14), QTime(2, 30))},
        {"single days listed",
         {Repeat::Weekdays, QTime(2, 30), {1, 3, 5}},
         "Mo, Mi, Fr 02:30",
         QDateTime(QDate(2026, 12, 14), QTime(2, 30))},
        {"two days are not a range",
         {Repeat::Weekdays, QTime(10, 0), {6, 7}},
         "Sa, So 10:00",
         QDateTime(QDate(2026, 12, 13), QTime(10, 0))},
        {"daily, later today",
         {Repeat::Daily, QTime(20, 0), {}},
         "täglich 20:00",
         QDateTime(QDate(2026, 12, 13), QTime(20, 0))},
        {"daily, time passed today",
         {Repeat::Daily, QTime(6, 30), {}},
         "täglich 06:30",
         QDateTime(QDate(2026, 12, 14), QTime(6, 30))},
        {"Sunday only, passed: next week",
         {Repeat::Weekdays, QTime(6, 0), {7}},
         "So 06:00",
         QDateTime(QDate(2026, 12, 20), QTime(6, 0))},
        {"every day as weekdays",
         {Repeat::Weekdays, QTime(1, 5), {1, 2, 3, 4, 5, 6, 7}},
         "täglich 01:05",
         QDateTime(QDate(2026, 12, 14), QTime(1, 5))},
        {"at log-in has no next start", {Repeat::AtLogin, QTime(20, 0), {}}, "bei der Anmeldung", QDateTime()},
    };
    for (const auto& c : cases) {
        // The case name goes into every failure message of the loop body, so a failing row can be
        // told apart from the others.
        SCOPED_TRACE(c.name);
        // ShortSchedule takes the backend because the at-login wording depends on it: "bei der
        // Anmeldung" for systemd here, "beim Systemstart" for crontab below.
        EXPECT_EQ(ShortSchedule(c.schedule, Backend::SystemdTimer), QString::fromUtf8(c.text));
        // An AtLogin schedule has no computable start, so NextRun returns a default-constructed,
        // invalid QDateTime.
        EXPECT_EQ(NextRun(c.schedule, kNow), c.next);
    }
    EXPECT_EQ(ShortSchedule({Repeat::AtLogin, QTime(20, 0), {}}, Backend::Crontab), QStringLiteral("beim Systemstart"));
}

class ProfileScheduleHomeTest : public ::testing::Test {
protected:
    TaskCommand commandFor(const QString& profile) const
    {
        return {app::SplitCommandLine(app::SchedulerParameters(m_home.kastello(), profile, {})).value(),
                RunEnvironment(m_home.userEnvironment())};
    }
    // The blank and the "%" in this profile path exercise the quoting on the way into the crontab
    // and out again.
    QString profileA() const { return m_home.path(QStringLiteral("Profile/Dokumente 100%.kst")); }
    QString profileB() const { return m_home.path(QStringLiteral("Profile/Bilder.kst")); }

    StandInHome m_home;
    QtProcessRunner m_runner;
};

TEST_F(ProfileScheduleHomeTest, LineOfACrontabTask)
{
    // config(false) stands for a home without a running systemd user manager, so the tasks go into
    // the crontab.
    TaskInstaller installer(m_home.config(false), m_runner);
    installer.install(Backend::Crontab, {Repeat::Weekdays, QTime(2, 30), {1, 2, 3, 4, 5}}, commandFor(profileA()),
                      kNow);
    installer.install(Backend::Crontab, {Repeat::Daily, QTime(12, 0), {}}, commandFor(profileB()), kNow);

    ProfileSchedule schedule(installer);
    // The line joins "Geplant: ", the short schedule and the next start. Mo–Fr 02:30 seen from
    // Sunday 06:30 gives Monday 14.12.2026 02:30.
    EXPECT_EQ(schedule.line(profileA(), kNow),
              QStringLiteral("Geplant: Mo–Fr 02:30, nächster Lauf Mo 14.12.2026 02:30"));
    // The same path written differently is the same profile.
    EXPECT_EQ(schedule.tasks(m_home.path(QStringLiteral("Profile/./Dokumente 100%.kst"))).size(), 1);
    EXPECT_EQ(schedule.line(profileB(), kNow),
              QStringLiteral("Geplant: täglich 12:00, nächster Lauf So 13.12.2026 12:00"));
    // A profile with no task, and an empty path, both read "Nicht geplant" rather than raising an
    // error.
    EXPECT_EQ(schedule.line(m_home.path(QStringLiteral("Profile/Andere.kst")), kNow), QStringLiteral("Nicht geplant"));
    EXPECT_EQ(schedule.line(QString(), kNow), QStringLiteral("Nicht geplant"));

    m_home.failCrontabRead();
    // Once the crontab cannot be read, the line reports the failure. The first 22 characters are
    // exactly "Zeitplan nicht lesbar:", and the reason follows after them.
    EXPECT_EQ(schedule.line(profileA(), kNow).left(22), QStringLiteral("Zeitplan nicht lesbar:"));
}

TEST_F(ProfileScheduleHomeTest, LineOfSystemdTasksAndTheMissedRunSetting)
{
    TaskInstaller installer(m_home.config(true), m_runner);
    // The second task for the same profile is installed a minute later, so it gets its own
    // time-derived id.
    const ScheduledTask timed = installer.install(Backend::SystemdTimer, {Repeat::Weekdays, QTime(2, 30), {1, 3, 5}},
                                                  commandFor(profileA()), kNow);
    installer.install(Backend::SystemdTimer, {Repeat::AtLogin, QTime(), {}}, commandFor(profileA()), kNow.addSecs(60));

    // The timer file's path is the backend's unit folder plus UnitBaseName(id) plus ".timer".
    QFile timer(m_home.config(true).unitFolder + u'/' + UnitBaseName(timed.id) + QStringLiteral(".timer"));
    ASSERT_TRUE(timer.open(QIODevice::ReadOnly));
    // Persistent=true is the systemd setting that catches up a run missed while the machine was
    // off.
    EXPECT_TRUE(QString::fromUtf8(timer.readAll())
                    .contains(QStringLiteral("\n[Timer]\nOnCalendar=Mon,Wed,Fri *-*-* "
                                             "02:30:00\nPersistent=true\n")));

    ProfileSchedule schedule(installer);
    // Both tasks of profile A appear, joined by "; ". The next start comes from the timed task
    // alone, because an at-login task has none.
    EXPECT_EQ(schedule.line(profileA(), kNow),
              QStringLiteral("Geplant: Mo, Mi, Fr 02:30; bei der Anmeldung, nächster Lauf Mo 14.12.2026 02:30"));
    EXPECT_EQ(schedule.line(profileB(), kNow), QStringLiteral("Nicht geplant"));
}

TEST_F(ProfileScheduleHomeTest, PlanningAgainReplacesTheProfilesTaskAndUnplanningRemovesIt)
{
    TaskInstaller installer(m_home.config(false), m_runner);
    installer.install(Backend::Crontab, {Repeat::Daily, QTime(12, 0), {}}, commandFor(profileB()), kNow);
    // PlanProfile is called twice for profile A. The second call must replace the first task
    // rather than add to it, while profile B's task is left alone.
    PlanProfile(installer, {Repeat::Daily, QTime(20, 0), {}}, commandFor(profileA()), kNow);
    PlanProfile(installer, {Repeat::Weekdays, QTime(2, 30), {6, 7}}, commandFor(profileA()), kNow.addSecs(60));

    ProfileSchedule schedule(installer);
    ASSERT_EQ(schedule.tasks(profileA()).size(), 1);
    // Sa, So 02:30 seen from Sunday 06:30: today's 02:30 has passed, so the next start is Saturday
    // 19.12.
    EXPECT_EQ(schedule.line(profileA(), kNow),
              QStringLiteral("Geplant: Sa, So 02:30, nächster Lauf Sa 19.12.2026 02:30"));

    // A weekday schedule with no days is refused with SchedulerError. The check happens before the
    // old task is touched, which the next line verifies.
    EXPECT_THROW(PlanProfile(installer, {Repeat::Weekdays, QTime(2, 30), {}}, commandFor(profileA()), kNow),
                 SchedulerError);
    EXPECT_EQ(schedule.tasks(profileA()).size(), 1) << "a refused plan keeps the old one";

    // UnplanProfile returns how many tasks it removed.
    EXPECT_EQ(UnplanProfile(installer, profileA()), 1);
    EXPECT_EQ(schedule.line(profileA(), kNow), QStringLiteral("Nicht geplant"));
    EXPECT_EQ(schedule.tasks(profileB()).size(), 1) << "another profile's task stays";
}

TEST(ProfileScheduleTest, SchedulerArgumentsReadBack)
{
    using Kind = SchedulerRequest::Kind;
    const QStringList command{QStringLiteral("/opt/k/kastello"), QStringLiteral("/P:/a b.kst"), QStringLiteral("/S")};
    const Schedule schedules[] = {
        {Repeat::Daily, QTime(20, 0), {}},
        {Repeat::Weekdays, QTime(2, 30), {1, 2, 3, 4, 5}},
        {Repeat::AtLogin, QTime(20, 0), {}},
    };
    for (const Schedule& schedule : schedules) {
        // The plan switches followed by the command must parse back to the same command. The
        // schedule is compared with NormalizedSchedule(schedule), not with the input as given.
        const SchedulerRequest request = ParseSchedulerArguments(PlanSwitches(schedule) + command);
        EXPECT_EQ(request.kind, Kind::Plan);
        EXPECT_EQ(request.schedule, NormalizedSchedule(schedule));
        EXPECT_EQ(request.command, command);
    }
    // Unplan switches carry only the profile path, and the blank in it must survive the round
    // trip.
    const SchedulerRequest unplan = ParseSchedulerArguments(UnplanSwitches(QStringLiteral("/a b.kst")));
    EXPECT_EQ(unplan.kind, Kind::Unplan);
    EXPECT_EQ(unplan.profilePath, QStringLiteral("/a b.kst"));

    // Arguments without any switches open the window with the command preset.
    const SchedulerRequest window = ParseSchedulerArguments(command);
    EXPECT_EQ(window.kind, Kind::Window);
    EXPECT_EQ(window.command, command);

    // The rows are rejected for these reasons: weekday 8 is out of the 1–7 range, nothing follows
    // "--", 25:00 is not a time, and "--entfernen" comes without a profile. Each row must give
    // Invalid and a non-empty error.
    const QStringList invalid[] = {
        {QStringLiteral("--planen"), QStringLiteral("1,8"), QStringLiteral("02:30"), QStringLiteral("--")},
        {QStringLiteral("--planen"), QStringLiteral("1,8"), QStringLiteral("02:30"), QStringLiteral("--"),
         QStringLiteral("/k")},
        {QStringLiteral("--planen"), QStringLiteral("täglich"), QStringLiteral("25:00"), QStringLiteral("--"),
         QStringLiteral("/k")},
        {QStringLiteral("--entfernen")},
    };
    for (const QStringList& arguments : invalid) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        const SchedulerRequest request = ParseSchedulerArguments(arguments);
        EXPECT_EQ(request.kind, Kind::Invalid);
        EXPECT_FALSE(request.error.isEmpty());
    }
}

} // namespace
