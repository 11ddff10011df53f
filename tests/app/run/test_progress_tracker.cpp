// SPDX-License-Identifier: GPL-3.0-or-later
// Progress tracking: the handlers' counters, the dialog's figures, the
// one-second timer and the cancel question, driven by hand.
#include "app/run/progress_tracker.h"
#include "platform/file_system.h"
#include "tests/app/app_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace app;
using namespace app_testing;
using archive::writer::uaKeeping;
using archive::writer::uaReplacing;

// Every test gets a tracker whose clock is the fixture's m_now, so time passes only when a test
// calls advance. The constructor creates the dialog before each test body runs, so the figures
// already exist when the handlers are called.
class ProgressTest : public AppFixture {
public:
    void advance(int seconds) { m_now = m_now.addSecs(seconds); }

protected:
    ProgressTest() { m_tracker.createDialog(QStringLiteral("/profile/p.kst"), true); }

    QDateTime m_now = QDateTime(QDate(2010, 3, 15), QTime(10, 0, 0));
    // The lambda reads m_now on each call rather than once, which is why advance changes what
    // tick, TimerTimer and the cancel question see.
    ProgressTracker m_tracker{m_messages, [this] { return m_now; }};
    const RunCounters& counters() { return m_tracker.counters(); }
    const ProgressFigures& figures() { return m_tracker.figures(); }
};

TEST(ShortenPath, KeepsShortPathsAndCutsAtAFolder)
{
    // 11 + 42 + 6 = 59 characters, one below the limit of 60, so the path comes back unchanged.
    const QString p59 = QStringLiteral("/home/anna/") + QString(42, QLatin1Char('x')) + QStringLiteral("/a.txt");
    ASSERT_EQ(p59.size(), 59);
    EXPECT_EQ(ShortenPath(p59, 60), p59);
    // 11 + 43 + 6 = 60 characters reaches the limit, so the path is shortened to its first three
    // characters, "..." and a tail. The result here is 3 + 4 + 43 + 6 = 56 characters.
    const QString p60 = QStringLiteral("/srv/daten/") + QString(43, QLatin1Char('x')) + QStringLiteral("/a.txt");
    ASSERT_EQ(p60.size(), 60);
    // The last 55 characters start inside "daten/": they are cut back to its "/".
    EXPECT_EQ(ShortenPath(p60, 60),
              QStringLiteral("/sr.../") + QString(43, QLatin1Char('x')) + QStringLiteral("/a.txt"));
    // The last 55 characters hold no "/", so the tail is kept whole: 3 + 3 + 55 = 61 characters.
    EXPECT_EQ(ShortenPath(QStringLiteral("/daten/") + QString(60, QLatin1Char('n')), 60),
              QStringLiteral("/da...") + QString(55, QLatin1Char('n')));
}

TEST_F(ProgressTest, UpdateRunCountsNewAndUpdatedEntries)
{
    // Two of five files changed: OnUpdate(replacing) comes before their OnStartZip.
    m_tracker.resetRun(true);
    // The announced count and bytes (5 files, 5000 bytes) become the denominators of LblNr and
    // LblSize.
    m_tracker.ZIPStartZipInfo(5, 5000);
    // A replacing update marks the next ZIPStartZip as an updated entry rather than a new one.
    // Here "a" counts as updated, while "c", which has no update before it, counts as new.
    m_tracker.ZIPUpdate(uaReplacing, 0, QStringLiteral("a"), 700);
    m_tracker.ZIPStartZip(QStringLiteral("/s/a"), 1000);
    m_tracker.ZIPEndZip(QStringLiteral("/s/a"), 1000);
    m_tracker.ZIPStartZip(QStringLiteral("/s/c"), 1000);
    m_tracker.ZIPEndZip(QStringLiteral("/s/c"), 1000);
    m_tracker.ZIPUpdate(uaReplacing, 1, QStringLiteral("b"), 300);
    m_tracker.ZIPStartZip(QStringLiteral("/s/b"), 1000);
    m_tracker.ZIPEndZip(QStringLiteral("/s/b"), 1000);
    m_tracker.ZIPStartZip(QStringLiteral("/s/d"), 1000);
    m_tracker.ZIPEndZip(QStringLiteral("/s/d"), 1000);
    m_tracker.ZIPStartZip(QStringLiteral("/s/e"), 1000);
    m_tracker.ZIPEndZip(QStringLiteral("/s/e"), 1000);

    EXPECT_EQ(counters().FFileCountNew, 3);
    EXPECT_EQ(counters().FFileCountUpdated, 2);
    EXPECT_EQ(counters().FFileSizeUpdated, 1000); // the sizes recorded for the replaced entries
    EXPECT_EQ(counters().FFileSizeNew, 3000);
    EXPECT_EQ(counters().FFileSizeAll, 5000);
    EXPECT_EQ(m_tracker.FFileListOK().size(), 5);
    EXPECT_EQ(figures().LblAktion, QStringLiteral("Archiv speichern")); // all announced bytes done
    EXPECT_EQ(figures().LblNr, QStringLiteral("5 von 5 (100%)"));
    // Sizes are shown in whole KB, truncated: 5000 / 1024 = 4.88 shows as 4.
    EXPECT_EQ(figures().LblSize, QStringLiteral("4 von 4 (100%)"));

    // The next run counts its first file as new again.
    m_tracker.resetRun(true);
    // resetRun cleared the counters and any pending replacement, so this start counts as new.
    m_tracker.ZIPStartZip(QStringLiteral("/s/f"), 10);
    EXPECT_EQ(counters().FFileCountNew, 1);
    EXPECT_EQ(counters().FFileCountUpdated, 0);
}

TEST_F(ProgressTest, KeptEntriesAdvanceTheBarsButNoCount)
{
    m_tracker.resetRun(true);
    // The total is 2048 KB, which the German locale shows as "2.048".
    m_tracker.ZIPStartZipInfo(345, 2048 * 1024);
    for (int i = 0; i < 12; ++i) {
        // Keeping updates add their bytes to FFileSizeAll and move LblNr, but they count neither
        // as new nor as updated.
        m_tracker.ZIPUpdate(uaKeeping, i, QStringLiteral("ordner/datei.txt"), 2048);
    }
    EXPECT_EQ(counters().FFileCountNew + counters().FFileCountUpdated, 0);
    EXPECT_EQ(counters().FFileSizeAll, 12 * 2048);
    EXPECT_EQ(figures().LblAktion, QStringLiteral("Übergehen"));
    // Percentages are truncated: 12 / 345 = 3.48 % shows 3, and 24 KB of 2048 KB = 1.17 % shows 1.
    EXPECT_EQ(figures().LblNr, QStringLiteral("12 von 345 (3%)"));
    EXPECT_EQ(figures().LblFile, QStringLiteral("ordner/datei.txt"));
    EXPECT_EQ(figures().LblFileSize, QStringLiteral("2 KB"));
    EXPECT_EQ(figures().LblSize, QStringLiteral("24 von 2.048 (1%)"));
}

TEST_F(ProgressTest, SkipReasonsThatAreNoErrorsAddNoLine)
{
    m_tracker.resetRun(true);
    const struct {
        archive::TSkipReason reason;
        const char* line;
    } cases[] = {
        {archive::srExcludeList, nullptr},
        {archive::srArchiveBitNotSet, nullptr},
        {archive::srNoFileToFreshen, nullptr},
        {archive::srSkippedInStartZip, nullptr},
        {archive::srBadPassword, "/s/x - Fehlerhaftes Passwort"},
        {archive::srNoOverwrite, "/s/x - Gleichnamige Datei bereits vorhanden"},
        {archive::srFileOpenError, "/s/x - Datei offen/gesperrt"},
        {archive::srCreateError, "/s/x - Datei kann nicht erstellt werden"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        // The list size is taken first so that reasons without a line can be checked as adding
        // nothing.
        const qsizetype before = m_tracker.FFileListFail().size();
        m_tracker.ZIPSkippingFile(c.reason, QStringLiteral("/s/x"));
        if (c.line == nullptr) {
            EXPECT_EQ(m_tracker.FFileListFail().size(), before);
        } else {
            EXPECT_EQ(m_tracker.FFileListFail().last(), QString::fromUtf8(c.line));
            EXPECT_EQ(figures().EdtErrors.last(), QString::fromUtf8(c.line));
        }
    }
    // LblFileFail counts only the four reasons that produced a line.
    EXPECT_EQ(figures().LblFileFail, QStringLiteral("4"));
    m_tracker.ZIPBadCRC(QStringLiteral("datei.txt"));
    // A CRC error goes into FFileListFail and raises LblFileFail, but it is not appended to
    // EdtErrors.
    EXPECT_EQ(m_tracker.FFileListFail().last(), QStringLiteral("datei.txt - CRC-Checksummenfehler"));
    EXPECT_EQ(figures().EdtErrors.size(), 4); // the dialog's list is not touched
    EXPECT_EQ(figures().LblFileFail, QStringLiteral("5"));
}

TEST_F(ProgressTest, AFileThatFailsAfterItsStartIsNotCounted)
{
    m_tracker.resetRun(true);
    // A new file that cannot be read after its OnStartZip.
    m_tracker.ZIPStartZip(QStringLiteral("/s/neu"), 100);
    // A skip after the start withdraws the file, so neither FFileCountNew nor FFileListOK keeps
    // "/s/neu".
    m_tracker.ZIPSkippingFile(archive::srFileOpenError, QStringLiteral("/s/neu"));
    // A replacement that fails after its start: the old entry is kept.
    m_tracker.ZIPUpdate(uaReplacing, 3, QStringLiteral("alt"), 40);
    m_tracker.ZIPStartZip(QStringLiteral("/s/alt"), 50);
    m_tracker.ZIPSkippingFile(archive::srFileOpenError, QStringLiteral("/s/alt"));
    // The keeping update that follows the failed replacement cancels its pending updated count and
    // size.
    m_tracker.ZIPUpdate(uaKeeping, 3, QStringLiteral("alt"), 40);
    // A replacement whose file is gone before it starts.
    m_tracker.ZIPUpdate(uaReplacing, 4, QStringLiteral("weg"), 60);
    // The replacement "weg" never started, so the keeping update leaves no count, no size and no
    // failure line.
    m_tracker.ZIPUpdate(uaKeeping, 4, QStringLiteral("weg"), 60);
    // Then a new file counts as new.
    m_tracker.ZIPStartZip(QStringLiteral("/s/danach"), 7);
    m_tracker.ZIPEndZip(QStringLiteral("/s/danach"), 7);

    EXPECT_EQ(counters().FFileCountNew, 1);
    EXPECT_EQ(counters().FFileSizeNew, 7);
    EXPECT_EQ(counters().FFileCountUpdated, 0);
    EXPECT_EQ(counters().FFileSizeUpdated, 0);
    EXPECT_EQ(m_tracker.FFileListOK(), QStringList{QStringLiteral("/s/danach")});
    // Only the two srFileOpenError skips produce lines.
    EXPECT_EQ(m_tracker.FFileListFail().size(), 2);
}

TEST_F(ProgressTest, CopiedFilesAreListedOnlyWhenAsked)
{
    // The flag passed to resetRun decides whether successful files go into FFileListOK; with true,
    // the first test listed all five.
    m_tracker.resetRun(false);
    m_tracker.ZIPStartZip(QStringLiteral("/s/a"), 1);
    m_tracker.ZIPEndZip(QStringLiteral("/s/a"), 1);
    EXPECT_TRUE(m_tracker.FFileListOK().isEmpty());
}

TEST_F(ProgressTest, TimerShowsElapsedAndRemainingTime)
{
    m_tracker.resetRun(true);
    m_tracker.ZIPStartZipInfo(4, 4000);
    // ZIPStartZipInfo switches the dialog's timer on, and "–" shows while no byte rate is known
    // yet.
    EXPECT_TRUE(figures().Timer);
    EXPECT_EQ(figures().LblTimeToGo, QStringLiteral("–"));
    m_tracker.ZIPStartZip(QStringLiteral("/s/a"), 1000);
    m_tracker.ZIPFilePercentDone(100);
    advance(30);
    m_tracker.tick();
    EXPECT_EQ(figures().LblTime, QStringLiteral("00:30"));
    // The remaining time is derived from bytes done per elapsed second, not from files done.
    EXPECT_EQ(figures().LblTimeToGo, QStringLiteral("01:30")); // 3000 bytes left at 1000 per 30 s
    m_tracker.ZIPEndZip(QStringLiteral("/s/a"), 1000);
    m_tracker.tick(); // less than a second later: nothing new
    EXPECT_EQ(figures().LblTime, QStringLiteral("00:30"));
}

TEST_F(ProgressTest, AnsweringNoToCancelDoesNotCountTheQuestionsTime)
{
    // The message service stands in for the user. It records each caption, moves the clock 30
    // seconds as if the user were reading, and returns the preset answer.
    struct AdvancingMessages final : MessageService {
        MessageResult TaskMessageDlg(const QString& caption, const QString&, MessageKind, int, MessageButtons) override
        {
            captions.append(caption);
            test->advance(30); // the user thinks for 30 seconds
            return answer;
        }
        ProgressTest* test = nullptr;
        MessageResult answer = MessageResult::No;
        QStringList captions;
    } messages;
    messages.test = this;
    archive::writer::TDADEve zip;
    ProgressTracker tracker(messages, [this] { return m_now; });
    // Binding hooks the tracker into the writer's events, so a cancel can reach a running Zip.
    tracker.bind(zip);
    tracker.resetRun(true);
    tracker.ZIPStartZipInfo(2, 2000);
    tracker.ZIPStartZip(QStringLiteral("/s/a"), 1000);
    tracker.ZIPFilePercentDone(50);
    const QDateTime start = tracker.BackupStartTime;
    advance(10);
    tracker.BtnCancelClick();
    EXPECT_EQ(messages.captions, QStringList{QStringLiteral("Sicherung abbrechen?")});
    // The start time moves forward by exactly the 30 seconds the question was open, so that time
    // counts neither as elapsed time nor toward the rate.
    EXPECT_EQ(tracker.BackupStartTime, start.addSecs(30));
    EXPECT_TRUE(tracker.figures().Timer);
    tracker.TimerTimer();
    // The clock stands at +40 s; minus the 30 s shift, 10 s have elapsed.
    EXPECT_EQ(tracker.figures().LblTime, QStringLiteral("00:10"));
    EXPECT_EQ(tracker.figures().LblTimeToGo, QStringLiteral("00:30")); // 1500 bytes left at 500 per 10 s

    // Yes, asked while the writer works, ends its run with the cancel error.
    messages.answer = MessageResult::Yes;
    // The writer calls OnProcessMessages while it works, so the question and the Yes answer arrive
    // in the middle of a running Zip.
    zip.OnProcessMessages = [&tracker] { tracker.BtnCancelClick(); };
    zip.FilesList = {m_dir.write("quelle/a.txt", "abc")};
    zip.SetZipName(m_dir.file("x.zip"));
    // The cancel surfaces as EUserCanceled thrown out of Zip. It also switches the timer off, and
    // no archive is left on disk.
    EXPECT_THROW(zip.Zip(), archive::EUserCanceled);
    EXPECT_FALSE(tracker.figures().Timer);
    EXPECT_FALSE(platform::fileExists(m_dir.file("x.zip")));
}

TEST_F(ProgressTest, CancelDuringTheUploadStopsTheTransfer)
{
    archive::writer::TDADEve zip;
    m_tracker.bind(zip);
    // With the upload flag set, a Yes answer is recorded as a cancel request for the transfer.
    m_tracker.setFTP(true);
    m_messages.answer(MessageResult::Yes);
    m_tracker.BtnCancelClick();
    EXPECT_TRUE(m_tracker.ftpCancelRequested());
}

TEST_F(ProgressTest, IntegrityTestMovesTheOverallBar)
{
    m_tracker.resetRun(true);
    m_tracker.startTestPhase();
    EXPECT_EQ(figures().LblAktion, QStringLiteral("Integritätsprüfung"));
    // In the test phase the bar's maximum is the announced byte total, 12345 KB.
    m_tracker.ZIPStartUnZipInfo(10, 12345 * 1024);
    EXPECT_EQ(figures().ProgressPosition, 0);
    for (int i = 0; i < 10; ++i) {
        m_tracker.ZIPTotalPercentDone((i + 1) * 10);
        m_tracker.ZIPEndUnZip(i);
    }
    EXPECT_EQ(figures().ProgressPosition, 12345 * 1024);
    EXPECT_EQ(figures().ProgressMax, 12345 * 1024);
    EXPECT_EQ(figures().LblNr, QStringLiteral("10 von 10 (100%)"));
    EXPECT_EQ(figures().LblSize, QStringLiteral("12.345 von 12.345 (100%)"));

    // An archive of empty files: the bar counts the tested entries.
    m_tracker.startTestPhase();
    // With zero announced bytes the bar falls back to counting entries, so its maximum becomes the
    // entry count of 10.
    m_tracker.ZIPStartUnZipInfo(10, 0);
    for (int i = 0; i < 10; ++i) {
        m_tracker.ZIPEndUnZip(i);
    }
    EXPECT_EQ(figures().ProgressPosition, 10);
    EXPECT_EQ(figures().ProgressMax, 10);
}

// One large file and many small ones: the bar follows the bytes (not the
// files), "KB:" moves while the large file is compressed, and "Restzeit"
// comes from the byte rate: "–" before it is known, never 00:00 while bytes
// remain.
TEST_F(ProgressTest, BarAndTimeLeftFollowTheBytesOfOneLargeAndManySmallFiles)
{
    // 104,857,600 bytes plus 100 × 10,000 gives 105,857,600 in all, which is 103,376 KB after
    // truncation.
    constexpr qint64 Large = 100 * 1024 * 1024; // compressed at 10 % a second
    constexpr qint64 Small = 10 * 1000;
    constexpr int SmallFiles = 100;
    m_tracker.resetRun(true);
    m_tracker.ZIPStartZipInfo(1 + SmallFiles, Large + SmallFiles * Small);
    m_tracker.ZIPStartZip(QStringLiteral("/s/film.mkv"), Large);
    m_tracker.TimerTimer();
    EXPECT_EQ(figures().ProgressPosition, 0);
    EXPECT_EQ(figures().LblTimeToGo, QStringLiteral("–"));
    EXPECT_EQ(figures().LblNr, QStringLiteral("1 von 101 (0%)"));
    EXPECT_EQ(figures().LblSize, QStringLiteral("0 von 103.376 (0%)"));

    const struct {
        int second; // the large file is second x 10 % done
        int barPercent;
        const char* size;
        const char* timeLeft;
    } steps[] = {
        {1, 9, "10.240 von 103.376 (9%)", "00:10"},     {2, 19, "20.480 von 103.376 (19%)", "00:09"},
        {5, 49, "51.200 von 103.376 (49%)", "00:06"},   {9, 89, "92.160 von 103.376 (89%)", "00:02"},
        {10, 99, "102.400 von 103.376 (99%)", "00:01"}, // the small files are left
    };
    int second = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.second);
        while (second < step.second) {
            ++second;
            advance(1);
            // The percentage is applied to the current file's size: each 10 % of the large file
            // adds 10,485,760 bytes to the bar.
            m_tracker.ZIPFilePercentDone(second * 10);
            m_tracker.tick();
        }
        EXPECT_EQ(figures().ProgressMax, Large + SmallFiles * Small);
        // After one second: 10,485,760 × 100 / 105,857,600 = 9.9, truncated to 9. The remaining
        // 95,371,840 bytes at 10,485,760 a second take 9.1 s, which is rounded up to 00:10.
        EXPECT_EQ(figures().ProgressPosition * 100 / figures().ProgressMax, step.barPercent);
        EXPECT_EQ(figures().LblSize, QString::fromUtf8(step.size));
        EXPECT_EQ(figures().LblTimeToGo, QString::fromUtf8(step.timeLeft));
        // The file in progress already counts as number 1, and 1 / 101 truncates to 0 %.
        EXPECT_EQ(figures().LblNr, QStringLiteral("1 von 101 (0%)"));
    }
    m_tracker.ZIPEndZip(QStringLiteral("/s/film.mkv"), Large);
    m_tracker.TimerTimer();
    // 1,000,000 bytes remain at about 10 MB a second. That is 0.1 s, rounded up to one second
    // rather than shown as 00:00.
    EXPECT_EQ(figures().LblTimeToGo, QStringLiteral("00:01"));

    for (int i = 0; i < SmallFiles; ++i) {
        const QString name = QStringLiteral("/s/klein/%1.txt").arg(i);
        m_tracker.ZIPStartZip(name, Small);
        m_tracker.ZIPFilePercentDone(100);
        m_tracker.ZIPEndZip(name, Small);
    }
    advance(1);
    m_tracker.tick();
    EXPECT_EQ(figures().ProgressPosition, figures().ProgressMax);
    EXPECT_EQ(figures().LblNr, QStringLiteral("101 von 101 (100%)"));
    EXPECT_EQ(figures().LblAktion, QStringLiteral("Archiv speichern"));
    EXPECT_EQ(figures().LblTimeToGo, QStringLiteral("–")); // only the archive's directory is left
    // The clock advanced ten seconds for the large file and one more before this tick.
    EXPECT_EQ(figures().LblTime, QStringLiteral("00:11"));
}

// A stalled file lowers the smoothed rate step by step; the estimate grows
// but stays one.
TEST_F(ProgressTest, TimeLeftIsSmoothedOverAStall)
{
    m_tracker.resetRun(true);
    m_tracker.ZIPStartZipInfo(1, 100000);
    m_tracker.ZIPStartZip(QStringLiteral("/s/a"), 100000);
    const struct {
        int percent;
        const char* timeLeft;
    } seconds[] = {
        {10, "00:09"}, // 10.000 bytes a second
        {10, "00:13"}, // no byte: 7.000 a second
        {10, "00:19"}, // 4.900 a second
        {20, "00:13"}, // 6.430 a second
    };
    for (const auto& s : seconds) {
        SCOPED_TRACE(s.timeLeft);
        advance(1);
        // Each tick blends the rate: 70 % of the old rate plus 30 % of the last second's bytes.
        // After a stall that gives 0.7 × 10,000 = 7,000, and 90,000 / 7,000 = 12.9 is rounded up
        // to 13.
        m_tracker.ZIPFilePercentDone(s.percent);
        m_tracker.tick();
        EXPECT_EQ(figures().LblTimeToGo, QString::fromUtf8(s.timeLeft));
    }
}

TEST_F(ProgressTest, DialogLifetime)
{
    struct Recorder final : ProgressObserver {
        // The observer receives a snapshot of the figures on each change, so the last element is
        // the current state.
        void progressChanged(const ProgressFigures& figures) override { states.push_back(figures); }
        std::vector<ProgressFigures> states;
    } recorder;
    m_tracker.setObserver(&recorder);
    m_tracker.createDialog(QStringLiteral("/p/") + QString(70, QLatin1Char('x')) + QStringLiteral(".kst"), false);
    ASSERT_FALSE(recorder.states.empty());
    const ProgressFigures& created = recorder.states.back();
    EXPECT_TRUE(created.exists);
    EXPECT_FALSE(created.visible);
    EXPECT_EQ(created.LblAktion, QStringLiteral("Ermittlung der zu sichernden Dateien"));
    // The 77-character path holds no "/" in its last 55 characters, so it becomes 3 + 3 + 55
    // characters.
    EXPECT_EQ(created.LblProfil.size(), 3 + 3 + 55);
    EXPECT_EQ(created.LblSizeNew, QStringLiteral("0 KB"));
    EXPECT_TRUE(created.PnlCopy);
    EXPECT_FALSE(created.PnlFTP);
    m_tracker.releaseDialog();
    EXPECT_FALSE(recorder.states.back().exists);
    // A profile not saved yet is named as such.
    m_tracker.createDialog(QString(), true);
    EXPECT_EQ(recorder.states.back().LblProfil, QStringLiteral("Neues Profil (noch nicht gespeichert)"));
    // The recorder is local to this test and the tracker outlives it, so the pointer is cleared
    // before the recorder goes away.
    m_tracker.setObserver(nullptr);
}

} // namespace
