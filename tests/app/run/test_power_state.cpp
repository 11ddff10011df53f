// SPDX-License-Identifier: GPL-3.0-or-later
// "Nicht im Akkubetrieb": the power supply as UPower tells it, against a
// stand-in UPower on a private bus; a profile with the option is skipped on
// battery (the report says so, the history keeps it, the outcome is clean)
// and runs on mains or when UPower cannot be reached.
#include "app/run/power_state.h"
#include "tests/app/private_bus.h"
#include "tests/app/run_fixture.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using namespace app;
using namespace app_testing;

const QString StandIn = QStringLiteral(KASTELLO_UPOWER_STAND_IN);

// A private bus, with a stand-in UPower unless state is null.
class UPowerBus {
public:
    explicit UPowerBus(const char* state)
    {
        ensureApplication();
        if (!PrivateSessionBus::available()) {
            m_skip = QStringLiteral("dbus-daemon is not installed");
            return;
        }
        m_skip = m_bus.start();
        if (m_skip.isEmpty() && state != nullptr) {
            m_skip = m_bus.startService(StandIn, {QString::fromLatin1(state)});
        }
    }
    [[nodiscard]] const QString& skipReason() const { return m_skip; }
    [[nodiscard]] QString address() const { return m_bus.address(); }

private:
    PrivateSessionBus m_bus;
    QString m_skip;
};

TEST(PowerState, UPowerTellsBatteryOrMainsAndNothingWithoutIt)
{
    ensureApplication();
    EXPECT_EQ(UPowerSource(QStringLiteral("unix:path=/nonexistent/kastello-bus")).onBattery(), std::nullopt);
    struct Case {
        const char* state; // the stand-in's answer; null: no UPower on the bus
        std::optional<bool> expected;
    };
    for (const Case& c : {Case{"1", true}, Case{"0", false}, Case{nullptr, std::nullopt}}) {
        SCOPED_TRACE(c.state == nullptr ? "no UPower" : c.state);
        const UPowerBus bus(c.state);
        if (!bus.skipReason().isEmpty()) {
            GTEST_SKIP() << bus.skipReason().toStdString();
        }
        UPowerSource power(bus.address());
        EXPECT_EQ(power.onBattery(), c.expected);
        EXPECT_EQ(power.onBattery(), c.expected) << "asked again";
    }
}

class BatteryRunTest : public RunFixture {};

TEST_F(BatteryRunTest, SkippedOnBatteryOnlyWithTheOption)
{
    struct Case {
        const char* what;
        bool option;       // ChkNotOnBattery
        const char* state; // UPower's OnBattery; null: no UPower
        bool autoRun;      // unattended (/S)
        bool skipped;
    };
    // The unattended run last: start-up with /S keeps its switches.
    const Case cases[] = {
        {"option, on battery, window", true, "1", false, true},    {"option, on mains", true, "0", false, false},
        {"option, no UPower", true, nullptr, false, false},        {"no option, on battery", false, "1", false, false},
        {"option, on battery, unattended", true, "1", true, true},
    };
    source("a.txt", "Inhalt A");
    select("src");
    QDir().mkpath(path("ziel"));
    target("ziel/sicherung.zip");
    const QString archive = path("ziel/sicherung.zip");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const UPowerBus bus(c.state);
        if (!bus.skipReason().isEmpty()) {
            GTEST_SKIP() << bus.skipReason().toStdString();
        }
        UPowerSource power(bus.address());
        BackupRunner runner(
            m_messages, m_dialogs, [this] { return m_now; },
            BackupRunServices{m_session, m_sound, m_upload, m_view, {}, {}, nullptr, nullptr, &power});
        QFile::remove(archive);
        m_messages.clear();
        m_now = m_now.addSecs(60);
        fields().ChkNotOnBattery = c.option;
        RunOutcome outcome = RunOutcome::Failed;
        if (c.autoRun) {
            write("profil.kst", "[Options]\nBackupDir=" + m_dir.file("ziel/sicherung.zip") +
                                    "\nChkNotOnBattery=1\n[Backup]\n0=" + m_dir.file("src/") + "*.*|Quelle\n");
            m_controller.setBackupRunner(
                [&runner](MainController& controller) { return runner.BtnBackupClick(controller); });
            ASSERT_TRUE(m_controller.FormCreate({QStringLiteral("/P:") + path("profil.kst"), QStringLiteral("/S")}));
            outcome = m_controller.autoRunOutcome().value_or(RunOutcome::Failed);
        } else {
            outcome = runner.BtnBackupClick(m_controller);
        }
        EXPECT_EQ(outcome, RunOutcome::Completed) << "a skip is no failure: exit status 0";
        ASSERT_TRUE(runner.lastRun().has_value());
        EXPECT_EQ(exists(archive), !c.skipped);
        if (c.skipped) {
            EXPECT_EQ(runner.lastRun()->end, RunEnd::Skipped);
            const QString line = QStringLiteral("Sicherung übersprungen: Der Computer läuft im Akkubetrieb.");
            EXPECT_EQ(OutcomeText(*runner.lastRun()), line);
            EXPECT_EQ(runner.reportPage().LblStatus, line);
            EXPECT_TRUE(runner.reportPage().EdtFilesError.isEmpty());
            const HistoryEntry kept = RunHistory::read(runner.historyFile());
            EXPECT_EQ(kept.end, RunEnd::Skipped);
            EXPECT_EQ(HistoryOutcomeText(kept), QStringLiteral("Übersprungen"));
            // The user in front of the window is told; nobody is asked on an unattended run.
            EXPECT_EQ(m_messages.shown().size(), c.autoRun ? 0U : 1U);
        } else {
            EXPECT_EQ(runner.lastRun()->end, RunEnd::Completed);
        }
    }
}

} // namespace
