// SPDX-License-Identifier: GPL-3.0-or-later
// What the window says after a run, and which report its page shows: the
// outcome line for each way a run ends, readable sizes, and the book of
// reports following the open profile through "Neu", "Öffnen", "Speichern
// unter" and a restore's result.
#include "app/run/run_outcome.h"

#include <gtest/gtest.h>

namespace {

using namespace app;

TEST(RunOutcome, LineForEachWayARunEnds)
{
    struct Case {
        const char* name;
        RunResult result;
        const char* text;
        bool link;
    };
    const Case cases[] = {
        {"success",
         {RunEnd::Completed, 7, 1258291, 4200, 0, {}},
         "Sicherung erfolgreich: 7 Dateien, 1,2 MB, 00:04",
         false},
        {"one file",
         {RunEnd::Completed, 1, 300, 200, 0, {}},
         "Sicherung erfolgreich: 1 Datei, 300 Bytes, 00:00",
         false},
        {"many files",
         {RunEnd::Completed, 12345, 3LL << 30, 3723000, 0, {}},
         "Sicherung erfolgreich: 12.345 Dateien, 3,0 GB, 1:02:03",
         false},
        {"one error", {RunEnd::CompletedWithErrors, 6, 1000, 4000, 1, {}}, "Sicherung mit 1 Fehler", true},
        {"errors", {RunEnd::CompletedWithErrors, 6, 1000, 4000, 3, {}}, "Sicherung mit 3 Fehlern", true},
        {"cancelled", {RunEnd::Cancelled, 0, 0, 800, 0, {}}, "Sicherung abgebrochen", false},
        {"failed",
         {RunEnd::Failed, 0, 0, 100, 1, QStringLiteral("Auf dem Datenträger ist nicht genügend Platz.")},
         "Sicherung fehlgeschlagen: Auf dem Datenträger ist nicht genügend Platz.",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OutcomeText(c.result), QString::fromUtf8(c.text));
        EXPECT_EQ(OutcomeLinksReport(c.result), c.link);
    }
    EXPECT_EQ(ShowReportText(), QStringLiteral("Protokoll anzeigen"));
}

TEST(RunOutcome, ReadableSizes)
{
    const struct {
        qint64 bytes;
        const char* text;
    } cases[] = {
        {0, "0 Bytes"},      {1023, "1.023 Bytes"}, {1024, "1,0 KB"},      {1536, "1,5 KB"},
        {1258291, "1,2 MB"}, {1048575, "1,0 MB"},   {5LL << 30, "5,0 GB"}, {3LL << 40, "3,0 TB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(ReadableSize(c.bytes), QString::fromUtf8(c.text));
    }
}

ReportPage runPage(const char* start)
{
    ReportPage page;
    page.start = QString::fromUtf8(start);
    return page;
}

TEST(ReportBook, EachProfileShowsItsOwnLastRun)
{
    ReportBook book;
    const QString a = QStringLiteral("/home/anna/a.kst");
    const QString b = QStringLiteral("/home/anna/b.kst");

    // Start-up with profile a, which never ran.
    EXPECT_TRUE(book.follow(1, a, QStringLiteral("0"), QStringLiteral("keine")));
    EXPECT_EQ(book.page().LblStatus, NoBackupYetStatus());
    EXPECT_FALSE(book.follow(1, a, QStringLiteral("0"), QStringLiteral("keine"))) << "the same profile";

    book.runReported(runPage("a1"));
    EXPECT_EQ(book.page(), runPage("a1"));

    // "Öffnen" b, which ran before the program started.
    EXPECT_TRUE(book.follow(3, b, QStringLiteral("4"), QStringLiteral("12.12.2026 09:00:00")));
    EXPECT_TRUE(book.page().LblStatus.contains(QStringLiteral("12.12.2026 09:00:00")));
    EXPECT_TRUE(book.page().start.isEmpty());
    book.runReported(runPage("b1"));

    // Back to a: its own run, not b's.
    EXPECT_TRUE(book.follow(5, a, QStringLiteral("1"), QStringLiteral("13.12.2026 10:00:00")));
    EXPECT_EQ(book.page(), runPage("a1"));

    // "Neu": nothing ran for it, even though the last run was a's.
    EXPECT_TRUE(book.follow(6, QString(), QStringLiteral("0"), QStringLiteral("keine")));
    EXPECT_EQ(book.page().LblStatus, NoBackupYetStatus());
    EXPECT_TRUE(book.page().EdtFilesError.isEmpty());

    // The new profile runs, then is saved as c: the run stays its own.
    book.runReported(runPage("new1"));
    const QString c = QStringLiteral("/home/anna/c.kst");
    EXPECT_FALSE(book.follow(6, c, QStringLiteral("1"), QStringLiteral("13.12.2026 10:05:00")));
    EXPECT_EQ(book.page(), runPage("new1"));
    // "Neu" again (a second unsaved profile) and back to c.
    EXPECT_TRUE(book.follow(7, QString(), QStringLiteral("0"), QStringLiteral("keine")));
    EXPECT_EQ(book.page().LblStatus, NoBackupYetStatus());
    EXPECT_TRUE(book.follow(9, c, QStringLiteral("1"), QStringLiteral("13.12.2026 10:05:00")));
    EXPECT_EQ(book.page(), runPage("new1"));
}

TEST(ReportBook, ARestoreResultShowsUntilTheProfileChangesOrItRuns)
{
    ReportBook book;
    const QString a = QStringLiteral("/home/anna/a.kst");
    book.follow(1, a, QStringLiteral("0"), QStringLiteral("keine"));
    book.runReported(runPage("a1"));

    book.showOther(runPage("restore"));
    EXPECT_EQ(book.page(), runPage("restore"));
    EXPECT_FALSE(book.follow(1, a, QStringLiteral("1"), QStringLiteral("x")));
    EXPECT_EQ(book.page(), runPage("restore")) << "still the same profile";
    book.runReported(runPage("a2"));
    EXPECT_EQ(book.page(), runPage("a2"));

    book.showOther(runPage("restore"));
    EXPECT_TRUE(book.follow(2, a, QStringLiteral("2"), QStringLiteral("x"))) << "a opened again";
    EXPECT_EQ(book.page(), runPage("a2")) << "the restore does not count as a's run";
}

} // namespace
