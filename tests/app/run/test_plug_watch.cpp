// SPDX-License-Identifier: GPL-3.0-or-later
// "Sicherung starten, wenn der Zieldatenträger eingesteckt wird": the
// volume of a saved profile, the watcher's list and autostart entry, and
// the watcher against a stand-in UDisks2 on a private bus that emits
// UDisks2's signals: the right profile starts for its volume, not for
// another one, and at most once per its interval.
#include "app/run/plug_watch.h"
#include "app/run/plug_watcher.h"
#include "tests/app/app_fixture.h"
#include "tests/app/private_bus.h"
#include "tests/support/scoped_env.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

using namespace app;
using namespace app_testing;
using testing_support::ScopedEnv;

const QString StandIn = QStringLiteral(KASTELLO_UDISKS_STAND_IN);

TEST(PlugWatch, VolumeAndIntervalRules)
{
    const VolumeId stick{QStringLiteral("1234-ABCD"), QStringLiteral("STICK")};
    struct VolumeCase {
        const char* what;
        VolumeId stored;
        VolumeId mounted;
        bool matches;
    };
    const VolumeCase volumes[] = {
        {"same UUID", stick, stick, true},
        {"UUID in other case", stick, {QStringLiteral("1234-abcd"), QString()}, true},
        {"same label, other UUID", stick, {QStringLiteral("9999-0000"), QStringLiteral("STICK")}, false},
        {"label only",
         {QString(), QStringLiteral("STICK")},
         {QStringLiteral("9999-0000"), QStringLiteral("STICK")},
         true},
        {"label only, other label", {QString(), QStringLiteral("STICK")}, {QString(), QStringLiteral("ARCHIV")}, false},
        {"nothing stored", {}, stick, false},
    };
    for (const VolumeCase& c : volumes) {
        EXPECT_EQ(IsProfileVolume(c.stored, c.mounted), c.matches) << c.what;
    }

    const QDateTime last(QDate(2026, 12, 14), QTime(23, 30));
    struct IntervalCase {
        PlugInterval interval;
        QDateTime now;
        bool due;
    };
    const IntervalCase intervals[] = {
        {PlugInterval::EveryTime, last, true},
        {PlugInterval::Hourly, last.addSecs(59 * 60), false},
        {PlugInterval::Hourly, last.addSecs(60 * 60), true},
        {PlugInterval::Daily, last.addSecs(20 * 60), false},
        {PlugInterval::Daily, last.addSecs(40 * 60), true}, // the next calendar day
    };
    for (const IntervalCase& c : intervals) {
        EXPECT_EQ(PlugStartDue(c.interval, last, c.now), c.due)
            << static_cast<int>(c.interval) << " at " << c.now.toString(Qt::ISODate).toStdString();
        EXPECT_TRUE(PlugStartDue(c.interval, QDateTime(), c.now)) << "never started";
    }
    EXPECT_EQ(PlugIntervalCaptions().size(), 3);
}

// Saving a profile with the option: its volume goes into the profile, its
// path into the list, and the autostart entry is installed; clearing the
// option on every profile removes the entry again.
class PlugWatchSaveTest : public AppFixture {};

TEST_F(PlugWatchSaveTest, SavingKeepsTheListAndTheAutostartEntry)
{
    const ScopedEnv config("XDG_CONFIG_HOME", m_dir.file("xdg-config"));
    const ScopedEnv data("XDG_DATA_HOME", m_dir.file("xdg-data"));
    const ScopedEnv roots("KASTELLO_REMOVABLE_ROOTS", m_dir.file("stick") + ":" + m_dir.file("platte"));
    write("stick/.volume-uuid", "1234-ABCD\n");
    write("stick/.volume-label", "STICK\n");
    write("platte/.volume-label", "ARCHIV\n");

    StartupEnvironment environment = SystemEnvironment();
    environment.programFolder = path("prog") + QLatin1Char('/');
    environment.locale = germanLocale();
    environment.clock = &fixedNow;
    ASSERT_EQ(environment.appDataFolder, path("xdg-config") + QLatin1Char('/'));
    MainController controller(m_messages, m_dialogs, m_secrets, environment);
    ProfileEditor& editor = controller.editor();
    const PlugWatchFiles files(environment.dataFolder, environment.appDataFolder);
    const QString autostart = path("xdg-config/autostart/kastello-waechter.desktop");
    ASSERT_EQ(files.autostartFile(), autostart);

    const auto save = [&](const std::string& profile, const std::string& target, bool option) {
        editor.fields().EdtZiel = path(target);
        editor.fields().ChkPlugStart = option;
        editor.setFProfName(path(profile));
        ASSERT_TRUE(editor.BtnSaveProfClick());
    };
    save("a.kst", "stick/Sicherung/a.zip", true);
    const std::string entry = fileText(autostart);
    EXPECT_NE(entry.find("[Desktop Entry]\nType=Application\n"), std::string::npos);
    EXPECT_NE(entry.find("\nExec=" + m_dir.file("prog/kastello") + " --waechter\n"), std::string::npos);
    EXPECT_NE(fileText(path("a.kst"))
                  .find("[Plug]\nChkPlugStart=1\nCbxPlugInterval=2\nVolumeUUID=1234-ABCD\n"
                        "VolumeLabel=STICK\n"),
              std::string::npos);
    EXPECT_EQ(files.profiles(), QStringList{path("a.kst")});

    save("b.kst", "platte/b.zip", true); // a file system with a label only
    EXPECT_NE(fileText(path("b.kst")).find("VolumeUUID=\nVolumeLabel=ARCHIV\n"), std::string::npos);
    EXPECT_EQ(files.profiles(), (QStringList{path("a.kst"), path("b.kst")}));

    save("a.kst", "stick/Sicherung/a.zip", false);
    EXPECT_EQ(files.profiles(), QStringList{path("b.kst")});
    EXPECT_TRUE(QFileInfo::exists(autostart)) << "b still wants the watcher";
    save("c.kst", "stick/c.zip", false); // never watched: changes nothing
    EXPECT_TRUE(QFileInfo::exists(autostart));
    save("b.kst", "platte/b.zip", false);
    EXPECT_TRUE(files.profiles().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(autostart)) << "no profile wants the watcher";
    EXPECT_TRUE(m_messages.shown().empty());
}

// A process-free starter and a clock the test sets.
struct Starts {
    QDateTime now = QDateTime(QDate(2026, 12, 14), QTime(9, 0));
    QStringList started;
    bool refuse = false;
};

// The watcher on a private bus with the stand-in UDisks2; each mount it
// reports goes to a PlugStarter over the profiles of the test.
class PlugWatcherTest : public AppFixture {
protected:
    void SetUp() override
    {
        ensureApplication();
        if (!PrivateSessionBus::available()) {
            GTEST_SKIP() << "dbus-daemon is not installed";
        }
        const QString failure = m_bus.start();
        ASSERT_EQ(failure, QString());
        ASSERT_EQ(m_bus.startService(StandIn, {}), QString());
        m_watcher = std::make_unique<UDisksWatcher>(
            [this](const VolumeId& volume) {
                ++m_mounts;
                m_startedPerMount.append(m_starter.volumeMounted(volume));
            },
            m_bus.address());
        ASSERT_TRUE(m_watcher->start());
    }

    // A saved profile with the option, its volume and interval, in the list.
    void profile(const std::string& name, const char* uuid, const char* label, PlugInterval interval)
    {
        write(name, std::string("[Options]\nBackupDir=/media/x/a.zip\n[Plug]\nChkPlugStart=1\nCbxPlugInterval=") +
                        std::to_string(static_cast<int>(interval)) + "\nVolumeUUID=" + uuid + "\nVolumeLabel=" + label +
                        "\n");
        m_listed.append(path(name));
        write("data/Kastello/Waechter/Profile.txt", m_listed.join(QLatin1Char('\n')).toStdString() + "\n");
    }

    // Sends a command to the stand-in and waits for its answer.
    void command(const QString& line)
    {
        QProcess& standIn = m_bus.service(0);
        standIn.write((line + QLatin1Char('\n')).toUtf8());
        while (!standIn.canReadLine()) {
            ASSERT_TRUE(standIn.waitForReadyRead(60000)) << line.toStdString();
        }
        ASSERT_EQ(QString::fromUtf8(standIn.readLine()).trimmed(), QStringLiteral("ok")) << line.toStdString();
    }

    // Processes events until the watcher reported count mounts in all; a
    // generous limit only guards against a hang.
    void waitForMounts(int count)
    {
        const QDeadlineTimer limit(60000);
        while (m_mounts < count && !limit.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        ASSERT_EQ(m_mounts, count);
    }

    PrivateSessionBus m_bus;
    Starts m_starts;
    QStringList m_listed;
    PlugStarter m_starter{PlugWatchFiles(path("data") + QLatin1Char('/'), path("cfg") + QLatin1Char('/')),
                          [this] { return m_starts.now; },
                          [this](const QString& profile) {
                              if (m_starts.refuse) {
                                  return false;
                              }
                              m_starts.started.append(profile);
                              return true;
                          }};
    std::unique_ptr<UDisksWatcher> m_watcher;
    int m_mounts = 0;
    QList<QStringList> m_startedPerMount;
};

TEST_F(PlugWatcherTest, TheRightProfileStartsForItsVolumeAtMostOncePerInterval)
{
    profile("stick.kst", "1234-ABCD", "STICK", PlugInterval::Daily);
    profile("archiv.kst", "", "ARCHIV", PlugInterval::EveryTime);
    profile("stuendlich.kst", "5555-0000", "", PlugInterval::Hourly);
    const QString stick = path("stick.kst");
    const QString archiv = path("archiv.kst");
    const QString hourly = path("stuendlich.kst");

    // A new device that comes mounted: its Block is in the same signal.
    command(QStringLiteral("add sdb1 1234-ABCD STICK /media/anna/STICK"));
    waitForMounts(1);
    EXPECT_EQ(m_startedPerMount.last(), QStringList{stick});

    // Another volume starts nothing; neither does a device plugged in but
    // not mounted (the next mount shows that it was not reported).
    command(QStringLiteral("add sdc1 9999-0000 FREMD /media/anna/FREMD"));
    command(QStringLiteral("add sdd1 - ARCHIV -"));
    waitForMounts(2);
    EXPECT_TRUE(m_startedPerMount.last().isEmpty());

    // Mounted later: the watcher asks the device for its Block.
    command(QStringLiteral("mount sdd1 /media/anna/ARCHIV"));
    waitForMounts(3);
    EXPECT_EQ(m_startedPerMount.last(), QStringList{archiv});

    // Once a day: plugged in again the same day, nothing; the next day, again.
    command(QStringLiteral("unmount sdb1"));
    command(QStringLiteral("mount sdb1 /run/media/anna/STICK")); // the mount path does not matter
    waitForMounts(4);
    EXPECT_TRUE(m_startedPerMount.last().isEmpty());
    m_starts.now = m_starts.now.addDays(1);
    command(QStringLiteral("unmount sdb1"));
    command(QStringLiteral("mount sdb1 /media/anna/STICK"));
    waitForMounts(5);
    EXPECT_EQ(m_startedPerMount.last(), QStringList{stick});

    // Every time: each mount starts it.
    command(QStringLiteral("unmount sdd1"));
    command(QStringLiteral("mount sdd1 /media/anna/ARCHIV"));
    waitForMounts(6);
    EXPECT_EQ(m_startedPerMount.last(), QStringList{archiv});

    // Once an hour; a start that fails is not counted as one.
    command(QStringLiteral("add sde1 5555-0000 - /media/anna/5555-0000"));
    waitForMounts(7);
    EXPECT_EQ(m_startedPerMount.last(), QStringList{hourly});
    m_starts.now = m_starts.now.addSecs(30 * 60);
    command(QStringLiteral("unmount sde1"));
    command(QStringLiteral("mount sde1 /media/anna/5555-0000"));
    waitForMounts(8);
    EXPECT_TRUE(m_startedPerMount.last().isEmpty());
    m_starts.now = m_starts.now.addSecs(30 * 60);
    m_starts.refuse = true;
    command(QStringLiteral("unmount sde1"));
    command(QStringLiteral("mount sde1 /media/anna/5555-0000"));
    waitForMounts(9);
    EXPECT_TRUE(m_startedPerMount.last().isEmpty());
    m_starts.refuse = false;
    command(QStringLiteral("unmount sde1"));
    command(QStringLiteral("mount sde1 /media/anna/5555-0000"));
    waitForMounts(10);
    EXPECT_EQ(m_startedPerMount.last(), QStringList{hourly});

    // A profile whose option was cleared is not started, though listed.
    write("archiv.kst", "[Plug]\nChkPlugStart=0\nCbxPlugInterval=0\nVolumeLabel=ARCHIV\n");
    command(QStringLiteral("unmount sdd1"));
    command(QStringLiteral("mount sdd1 /media/anna/ARCHIV"));
    waitForMounts(11);
    EXPECT_TRUE(m_startedPerMount.last().isEmpty());

    EXPECT_EQ(m_starts.started, (QStringList{stick, archiv, stick, archiv, hourly, hourly}));
}

TEST(PlugWatcher, WithoutABusItDoesNotStart)
{
    ensureApplication();
    UDisksWatcher watcher([](const VolumeId&) { ADD_FAILURE() << "no mount without a bus"; },
                          QStringLiteral("unix:path=/nonexistent/kastello-bus"));
    EXPECT_FALSE(watcher.start());
}

} // namespace
