// SPDX-License-Identifier: GPL-3.0-or-later
// The run history: entries kept, capped and listed newest first, and every
// kind of run (completed, with errors, cancelled, failed) kept by the run.
#include "app/run/run_history.h"
#include "tests/app/run_fixture.h"
#include "tests/support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace app;
using namespace app_testing;

// Each minute gives an entry that differs from the others, so order and round trips can be
// checked. Even minutes end Completed with 0 errors and odd minutes CompletedWithErrors with 1
// error. For example, minute 7 gives start 10:07, finish 10:07:30, added 7, errors 1 and
// LblFileNew "7".
HistoryEntry sampleEntry(int minute)
{
    HistoryEntry entry;
    entry.end = minute % 2 == 0 ? RunEnd::Completed : RunEnd::CompletedWithErrors;
    entry.start = QDateTime(QDate(2026, 12, 13), QTime(10, 0)).addSecs(minute * 60);
    entry.finish = entry.start.addSecs(30);
    entry.added = minute;
    entry.updated = 2;
    entry.errors = minute % 2;
    entry.archivePath = QStringLiteral("/ziel/sicherung.zip");
    entry.test = ArchiveTest::Sound;
    // The minute is padded to two digits with zeros, so minute 5 gives "13.12.2026 10:05:00".
    entry.page.start = QStringLiteral("13.12.2026 10:%1:00").arg(minute, 2, 10, QLatin1Char('0'));
    entry.page.LblFileNew = QString::number(minute);
    // The second error line is empty, so reading an entry back must keep empty strings in the list
    // and not drop them.
    entry.page.EdtFilesError = {QStringLiteral("/src/a.txt - Zugriff verweigert"), QString()};
    entry.page.EdtFilesOK = {QStringLiteral("/src/b.txt")};
    return entry;
}

// The folder is <data folder>Kastello/Verlauf/<profile name without extension>/. A profile without
// a path uses "Unbenannt". An empty data folder gives an empty result rather than a relative
// folder.
TEST(RunHistory, FolderPerProfileInTheDataFolder)
{
    EXPECT_EQ(HistoryFolder(QStringLiteral("/d/"), QStringLiteral("/home/u/Dokumente.kst")),
              QStringLiteral("/d/Kastello/Verlauf/Dokumente/"));
    EXPECT_EQ(HistoryFolder(QStringLiteral("/d/"), QString()), QStringLiteral("/d/Kastello/Verlauf/Unbenannt/"));
    EXPECT_TRUE(HistoryFolder(QString(), QStringLiteral("/home/u/Dokumente.kst")).isEmpty());
}

TEST(RunHistory, KeptCappedAndListedNewestFirst)
{
    const testing_support::TempDir dir;
    // The folder does not exist yet, and entries() must then return an empty list.
    RunHistory history(QString::fromStdString(dir.path()) + QStringLiteral("/Verlauf/Dokumente/"));
    EXPECT_TRUE(history.entries().isEmpty()) << "no folder yet";

    // Keeping two runs more than the cap must remove exactly the two oldest files, minutes 0 and
    // 1.
    const int runs = MaxHistoryEntries + 2;
    QString first;
    for (int minute = 0; minute < runs; ++minute) {
        const QString file = history.keep(sampleEntry(minute));
        if (minute == 0) {
            first = file;
            // Only the first kept file is checked. It must be readable and writable by its owner
            // alone, with no group or other bits.
            const auto mode = std::filesystem::status(file.toStdString()).permissions();
            EXPECT_EQ(mode, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        }
    }
    EXPECT_FALSE(QFileInfo::exists(first)) << "the oldest goes first";

    const QList<HistoryEntry> entries = history.entries();
    ASSERT_EQ(entries.size(), MaxHistoryEntries);
    HistoryEntry newest = sampleEntry(runs - 1);
    // The file field is filled in when the entry is read back, so it is copied over before
    // comparing. Every other field must survive the write and read unchanged.
    newest.file = entries.first().file;
    EXPECT_EQ(entries.first(), newest) << "everything read back";
    // The list ends with the oldest kept entry, which is minute runs - MaxHistoryEntries, that is
    // minute 2.
    EXPECT_EQ(entries.last().added, runs - MaxHistoryEntries) << "the two oldest removed";

    // Two runs of the same millisecond keep their order; a damaged file is
    // listed as unreadable, not left out.
    const QString again = history.keep(sampleEntry(runs - 1));
    // The content is the same as the newest entry, yet keep() must pick a new file name, and the
    // listing must put that file first.
    EXPECT_NE(again, newest.file);
    EXPECT_EQ(history.entries().first().file, again);
    // As the checks below show, this name is listed before every kept run.
    QFile damaged(history.folder() + QStringLiteral("20991231-000000-000.json"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("{ kein JSON");
    damaged.close();
    const QList<HistoryEntry> listed = history.entries();
    // Listing trims nothing. The cap was applied only by keep(), so the extra damaged file makes
    // the count cap + 1.
    ASSERT_EQ(listed.size(), MaxHistoryEntries + 1) << "the cap applies when a run is kept";
    EXPECT_FALSE(listed.first().readable);
    EXPECT_EQ(HistoryOutcomeText(listed.first()), QStringLiteral("Nicht lesbar"));
    // listed[1] is the entry kept again above. It reads "Mit Fehlern" because its minute, runs -
    // 1, is odd, which holds when MaxHistoryEntries is even.
    EXPECT_EQ(HistoryOutcomeText(listed[1]), QStringLiteral("Mit Fehlern"));
}

// TestedArchives keeps, for each archive path, only the state of that archive's newest run. If the
// newest run did not test an archive, that archive is absent from the map, even though an older
// run found it Sound.
TEST(RunHistory, TestedStateIsTheNewestRunOfEachArchive)
{
    QList<HistoryEntry> entries; // newest first
    const auto add = [&](const char* archive, ArchiveTest test) {
        HistoryEntry entry;
        entry.archivePath = QString::fromLatin1(archive);
        entry.test = test;
        entries.append(entry);
    };
    add("/z/a.zip", ArchiveTest::NotTested); // written again without a test
    add("/z/a.zip", ArchiveTest::Sound);
    add("/z/b.zip", ArchiveTest::Faulty);
    add("/z/c.zip", ArchiveTest::Sound);
    add("", ArchiveTest::NotTested); // a run that wrote nothing
    const QHash<QString, ArchiveTest> tested = TestedArchives(entries);
    EXPECT_FALSE(tested.contains(QStringLiteral("/z/a.zip")));
    EXPECT_EQ(tested.value(QStringLiteral("/z/b.zip")), ArchiveTest::Faulty);
    EXPECT_EQ(tested.value(QStringLiteral("/z/c.zip")), ArchiveTest::Sound);
    EXPECT_EQ(ArchiveTestText(ArchiveTest::Faulty), QStringLiteral("fehlerhaft"));
}

// kept() reads the history folder of the fixture's profile "profil" anew on each call, so it sees
// what is on disk.
class RunHistoryTest : public RunFixture {
protected:
    [[nodiscard]] QList<HistoryEntry> kept() const
    {
        return RunHistory(path("data/Kastello/Verlauf/profil/")).entries();
    }
};

TEST_F(RunHistoryTest, EveryRunIsKeptAlsoCancelledAndFailedOnes)
{
    source("a.txt", "Inhalt A");
    source("unter/b.txt", std::string(5000, 'b'));
    select("src");
    QDir().mkpath(path("ziel"));
    target("ziel/sicherung.zip");
    // With the archive check on, the first run's entry records the test as Sound.
    fields().ChkCheckArchive = true;

    // Completed, tested.
    EXPECT_EQ(run(), RunOutcome::Completed);
    QList<HistoryEntry> entries = kept();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].file, m_runner.historyFile());
    EXPECT_EQ(entries[0].end, RunEnd::Completed);
    // The two source files a.txt and unter/b.txt give added = 2.
    EXPECT_EQ(entries[0].added, 2);
    EXPECT_EQ(entries[0].errors, 0);
    EXPECT_EQ(entries[0].archivePath, path("ziel/sicherung.zip"));
    EXPECT_EQ(entries[0].test, ArchiveTest::Sound);
    EXPECT_EQ(entries[0].page, m_runner.reportPage());

    // With errors: a source folder that is missing.
    m_now = m_now.addSecs(60);
    select("fehlt");
    EXPECT_EQ(run(), RunOutcome::CompletedWithErrors);
    // Removing the missing folder again lets the later runs fail only for their own reason.
    fields().ListView.removeLast();
    // Cancelled.
    m_now = m_now.addSecs(60);
    // A cancel hook that answers true ends the run as Failed for the caller, while its history
    // entry records Cancelled.
    m_cancelRequested = [] { return true; };
    EXPECT_EQ(run(), RunOutcome::Failed);
    m_cancelRequested = nullptr;
    // Failed: the file at the archive's name is no archive.
    m_now = m_now.addSecs(60);
    // With deleting before zipping on, the plain file at the archive's name makes the run fail,
    // and no archive is recorded for it.
    fields().ChkDeleteBeforeZIP = true;
    write("ziel/sicherung.zip", "Notizen, keine Sicherung");
    EXPECT_EQ(run(), RunOutcome::Failed);
    // Refused by its checks (no target): nothing ran, nothing is kept.
    fields().EdtZiel.clear();
    // With no target and the dialog dismissed, the checks refuse the run and no history file is
    // written. So five runs leave four entries.
    m_dialogs.choose(std::nullopt);
    EXPECT_EQ(run(), RunOutcome::Failed);
    EXPECT_TRUE(m_runner.historyFile().isEmpty());

    entries = kept();
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(entries[0].end, RunEnd::Failed);
    EXPECT_TRUE(entries[0].page.LblStatus.contains(QStringLiteral("ist kein ZIP-Archiv")));
    EXPECT_TRUE(entries[0].archivePath.isEmpty()) << "the failed run wrote nothing";
    EXPECT_EQ(entries[1].end, RunEnd::Cancelled);
    EXPECT_EQ(entries[2].end, RunEnd::CompletedWithErrors);
    EXPECT_EQ(entries[2].errors, 1);
    EXPECT_EQ(HistoryOutcomeText(entries[3]), QStringLiteral("Erfolgreich"));
    // The newest run's empty archive path does not clear the Sound state of the archive at
    // ziel/sicherung.zip.
    EXPECT_EQ(TestedArchives(entries).value(path("ziel/sicherung.zip")), ArchiveTest::Sound);
}

} // namespace
