// SPDX-License-Identifier: GPL-3.0-or-later
// The notification at the end of a run nobody watched, against a stand-in
// notification service on a private session bus: sent or not by how the run
// was started, how it ended and the settings; its action opens the report;
// without a bus or a service nothing happens.
#include "app/run/run_notifier.h"
#include "tests/app/private_bus.h"
#include "tests/app/run_fixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace app;
using namespace app_testing;
using namespace std::chrono_literals;

const QString StandIn = QStringLiteral(KASTELLO_NOTIFICATION_STAND_IN);

// A private bus with the stand-in service; what it received, line by line.
class NotificationService {
public:
    explicit NotificationService(const char* answer = "none")
    {
        ensureApplication();
        if (!PrivateSessionBus::available()) {
            m_skip = QStringLiteral("dbus-daemon is not installed");
            return;
        }
        // start() returns an empty string on success and the reason otherwise. The service is
        // started only once the bus is up.
        m_skip = m_bus.start();
        if (m_skip.isEmpty()) {
            m_skip = m_bus.startService(StandIn, {m_log.filePath(QStringLiteral("log")), QString::fromLatin1(answer)});
        }
    }
    [[nodiscard]] const QString& skipReason() const { return m_skip; }
    [[nodiscard]] QString address() const { return m_bus.address(); }
    // Each received call is one line of the log. A log that does not exist yet, because nothing
    // was sent, reads as no lines.
    [[nodiscard]] QStringList received() const
    {
        QFile file(m_log.filePath(QStringLiteral("log")));
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    // Members are destroyed in reverse order, so the log folder is removed only after the bus and
    // its service.
    QTemporaryDir m_log;
    PrivateSessionBus m_bus;
    QString m_skip;
};

// Every case gets the same counts; only the end and the error count vary. A failed run carries a
// reason, which the other ends leave empty.
RunResult resultOf(RunEnd end, int errors)
{
    RunResult result;
    result.end = end;
    result.files = 7;
    result.bytes = 1258291;
    result.durationMs = 4000;
    result.errors = errors;
    result.reason = end == RunEnd::Failed ? QStringLiteral("Datenträger voll") : QString();
    return result;
}

TEST(RunNotifier, SentOrNotByHowStartedOutcomeAndSetting)
{
    const NotificationService service;
    if (!service.skipReason().isEmpty()) {
        GTEST_SKIP() << service.skipReason().toStdString();
    }
    // The action key and label the service logs when a notification offers the report.
    const QString report = QStringLiteral("protokoll,Protokoll anzeigen");
    struct Case {
        const char* what;
        RunStart start;
        RunEnd end;
        int errors;
        bool successWindow;
        bool successUnattended;
        QString summary; // "" when nothing is sent
        bool offersReport;
    };
    // The rules the table pins down: in front of the user nothing is ever sent. Otherwise errors,
    // failure and cancelling are always sent and offer the report. Success and skipping are sent
    // only when the matching setting is on: NotifySuccessUnattended for scheduled runs,
    // NotifySuccessWindow for a window in the background.
    const Case cases[] = {
        {"scheduled, success, default", RunStart::Unattended, RunEnd::Completed, 0, true, false, {}, false},
        {"scheduled, success, asked for", RunStart::Unattended, RunEnd::Completed, 0, true, true,
         QStringLiteral("Sicherung „Dokumente“ erfolgreich"), false},
        {"scheduled, errors", RunStart::Unattended, RunEnd::CompletedWithErrors, 2, true, false,
         QStringLiteral("Sicherung „Dokumente“ mit 2 Fehlern"), true},
        {"scheduled, failed", RunStart::Unattended, RunEnd::Failed, 1, false, false,
         QStringLiteral("Sicherung „Dokumente“ fehlgeschlagen"), true},
        {"window behind, success, default", RunStart::WindowInBackground, RunEnd::Completed, 0, true, false,
         QStringLiteral("Sicherung „Dokumente“ erfolgreich"), false},
        {"window behind, success, turned off",
         RunStart::WindowInBackground,
         RunEnd::Completed,
         0,
         false,
         true,
         {},
         false},
        {"window behind, one error", RunStart::WindowInBackground, RunEnd::CompletedWithErrors, 1, false, false,
         QStringLiteral("Sicherung „Dokumente“ mit 1 Fehler"), true},
        {"window behind, cancelled", RunStart::WindowInBackground, RunEnd::Cancelled, 0, false, false,
         QStringLiteral("Sicherung „Dokumente“ abgebrochen"), true},
        {"scheduled, skipped on battery, default", RunStart::Unattended, RunEnd::Skipped, 0, true, false, {}, false},
        {"scheduled, skipped on battery, asked for", RunStart::Unattended, RunEnd::Skipped, 0, true, true,
         QStringLiteral("Sicherung „Dokumente“ übersprungen"), false},
        {"window in front, errors", RunStart::InFront, RunEnd::CompletedWithErrors, 3, true, true, {}, false},
        {"window in front, failed", RunStart::InFront, RunEnd::Failed, 1, true, true, {}, false},
    };
    FreedesktopNotifications notifications(service.address());
    QStringList expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramSettings settings;
        settings.NotifySuccessWindow = c.successWindow;
        settings.NotifySuccessUnattended = c.successUnattended;
        const RunResult result = resultOf(c.end, c.errors);
        // RunEndNotice alone decides whether anything is sent; notify only delivers what it gets.
        const std::optional<RunNotice> notice = RunEndNotice(c.start, result, QStringLiteral("Dokumente"), settings);
        ASSERT_EQ(notice.has_value(), !c.summary.isEmpty());
        if (notice) {
            notifications.notify(*notice, [] {});
            // The expected log line has tab-separated parts: the summary, the outcome text, the
            // action pair or an empty field, and then 2 when the report is offered or 1 otherwise.
            expected.append(c.summary + QLatin1Char('\t') + OutcomeText(result) + QLatin1Char('\t') +
                            (c.offersReport ? report : QString()) + QLatin1Char('\t') +
                            (c.offersReport ? QStringLiteral("2") : QStringLiteral("1")));
        }
        // Each call was answered before notify returned: the log is complete.
        EXPECT_EQ(service.received().join(QLatin1Char('\n')).toStdString(),
                  expected.join(QLatin1Char('\n')).toStdString());
    }
}

// Neither an empty address nor an address with no socket behind it may leave an open notice or
// call the callback.
TEST(RunNotifier, WithoutBusOrServiceNothingHappens)
{
    ensureApplication();
    // Without a profile name, the summary leaves out the quoted name.
    const RunNotice notice = *RunEndNotice(RunStart::Unattended, resultOf(RunEnd::Failed, 1), QString(), {});
    EXPECT_EQ(notice.summary, QStringLiteral("Sicherung fehlgeschlagen"));
    for (const QString& address : {QString(), QStringLiteral("unix:path=/nonexistent/kastello-bus")}) {
        FreedesktopNotifications notifications(address);
        notifications.notify(notice, [] { ADD_FAILURE() << "no answer without a bus"; });
        EXPECT_EQ(notifications.openNotices(), 0);
        notifications.waitForAnswers(10s); // returns at once
    }
    if (!PrivateSessionBus::available()) {
        GTEST_SKIP() << "dbus-daemon is not installed";
    }
    // Even with a running bus, a missing service must make notify give up without leaving an open
    // notice.
    PrivateSessionBus bus; // a bus without a notification service
    ASSERT_EQ(bus.start(), QString());
    FreedesktopNotifications notifications(bus.address());
    notifications.notify(notice, [] { ADD_FAILURE() << "no answer without a service"; });
    EXPECT_EQ(notifications.openNotices(), 0);
}

// A window that records what the run asks of it.
class NoticeView final : public RunView {
public:
    // The runner asks this view whether it is in front, and that answer alone switches between
    // showing the outcome and sending it.
    bool inFrontOfUser() override { return inFront; }
    void historyChanged() override { ++historyChanges; }
    void openReport(const QString& historyFile) override { opened.append(historyFile); }

    bool inFront = false;
    int historyChanges = 0;
    QStringList opened;
};

class RunNotifierTest : public RunFixture {};

TEST_F(RunNotifierTest, TheRunNotifiesUnseenEndsAndTheActionOpensItsReport)
{
    const NotificationService service("invoke");
    if (!service.skipReason().isEmpty()) {
        GTEST_SKIP() << service.skipReason().toStdString();
    }
    FreedesktopNotifications notifications(service.address());
    NoticeView view;
    // The notifier and the view reach the runner through BackupRunServices. This is the only path
    // by which the run can send a notice or open a report.
    BackupRunner runner(
        m_messages, m_dialogs, [this] { return m_now; },
        BackupRunServices{m_session, m_sound, m_upload, view, {}, {}, nullptr, &notifications});
    source("a.txt", "Inhalt A");
    select("src");
    // The missing source folder gives exactly one error, so each run ends CompletedWithErrors.
    select("fehlt"); // one error
    QDir().mkpath(path("ziel"));
    target("ziel/sicherung.zip");

    // In front of the user: the window shows the outcome, nothing is sent.
    view.inFront = true;
    EXPECT_EQ(runner.BtnBackupClick(m_controller), RunOutcome::CompletedWithErrors);
    EXPECT_TRUE(service.received().isEmpty());
    // historyChanged is called once for the one kept run.
    EXPECT_EQ(view.historyChanges, 1);

    // In the background: sent, and the action opens this run's report.
    view.inFront = false;
    m_now = m_now.addSecs(60);
    EXPECT_EQ(runner.BtnBackupClick(m_controller), RunOutcome::CompletedWithErrors);
    ASSERT_EQ(service.received().size(), 1);
    EXPECT_TRUE(service.received()[0].startsWith(QStringLiteral("Sicherung „profil“ mit 1 Fehler\t")));
    // Waiting lets the service's "invoke" answer arrive, and that answer leads to the view's
    // openReport call checked below.
    notifications.waitForAnswers(60s);
    EXPECT_EQ(notifications.openNotices(), 0);
    ASSERT_FALSE(runner.historyFile().isEmpty());
    // The report opened is this run's own history file and no other.
    EXPECT_EQ(view.opened, QStringList{runner.historyFile()});
}

} // namespace
