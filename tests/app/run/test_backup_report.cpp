// SPDX-License-Identifier: GPL-3.0-or-later
// The report: time texts, the page after a run, the report text
// line by line against an expected text, saving it as UTF-16LE, where it is
// saved, and the two page commands.
#include "app/app_error.h"
#include "app/clipboard_service.h"
#include "app/run/backup_report.h"
#include "tests/app/app_fixture.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

using namespace app;
using namespace app_testing;

constexpr qint64 KB = 1024;

// Whole seconds are cut off, never rounded: 600 ms and 59999 ms give 00:00 and 00:59. Below an
// hour the text is mm:ss; from an hour on it is h:mm:ss, so 3723000 ms is 1 h 2 min 3 s and gives
// "1:02:03". One day plus 61 s gives "01:01", so whole days drop out and no hour field is added. A
// negative duration gives 00:00.
TEST(ReportTexts, FormatDuration)
{
    const struct {
        qint64 ms;
        const char* expected;
    } cases[] = {
        {0, "00:00"},     {600, "00:00"},     {5000, "00:05"},      {45000, "00:45"},
        {59999, "00:59"}, {3599000, "59:59"}, {3723000, "1:02:03"}, {(24 * 3600 + 61) * 1000, "01:01"},
        {-5000, "00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ms);
        EXPECT_EQ(FormatDuration(c.ms), QString::fromUtf8(c.expected));
    }
}

// The German locale writes dd.MM.yyyy. A time of exactly midnight leaves only the date, and a null
// QDateTime gives an empty string rather than a placeholder.
TEST(ReportTexts, DateTimeTextDropsMidnightAndTheZoneName)
{
    const QLocale german = germanLocale();
    EXPECT_EQ(UserDateTimeText(QDateTime(QDate(2010, 3, 15), QTime(10, 20, 30)), german),
              QStringLiteral("15.03.2010 10:20:30"));
    EXPECT_EQ(UserDateTimeText(QDateTime(QDate(2010, 3, 15), QTime(0, 0)), german), QStringLiteral("15.03.2010"));
    EXPECT_EQ(UserDateTimeText(QDateTime(), german), QString());
}

// Figures shared by the report tests: 1000 new and 2 updated files, and 1000 KB of data packed
// into 600 KB, which is the 40 percent of the edge-case table. The fail list holds three entries:
// a locked file, an empty entry, and one entry whose text spans three lines joined by CRLF.
RunFigures sampleFigures()
{
    RunFigures f;
    f.FFileCountNew = 1000;
    f.FFileCountUpdated = 2;
    f.FFileSizeNew = 900 * KB;
    f.FFileSizeUpdated = 100 * KB;
    f.FFileSizeAll = 1000 * KB;
    f.archiveSize = 600 * KB;
    f.durationMs = 45 * 1000 + 400;
    f.BackupStartTime = QDateTime(QDate(2010, 3, 15), QTime(10, 20, 30));
    f.BackupEndTime = QDateTime(QDate(2010, 3, 15), QTime(10, 21, 15));
    f.FFileListOK = {QStringLiteral("/daten/a.txt"), QStringLiteral("/daten/b.txt")};
    f.FFileListFail = {QStringLiteral("/daten/gesperrt.doc - Datei offen/gesperrt"), QString(),
                       QStringLiteral("Ungültige Quellverzeichnisse:\r\n/daten/fehlt/\r\n/daten/auch weg/")};
    return f;
}

// The expected file is split on LF and the report on CRLF, so both must have the same number of
// lines. Because the report ends with CRLF, its last piece is empty, and the expected file must
// therefore end with a newline as well.
TEST(ReportText, MatchesTheExpectedTextLineByLine)
{
    const QString expected = QString::fromUtf8(fileText(QStringLiteral(KASTELLO_APP_TEST_DATA "/report_expected.txt")));
    const QStringList expectedLines = expected.split(QLatin1Char('\n'));
    const QString report = BuildReport(FillReportPage(sampleFigures(), germanLocale()));
    ASSERT_TRUE(report.endsWith(QStringLiteral("\r\n")));
    // Any LF that is not preceded by CR fails here, so every line break the report writes must be
    // CRLF.
    EXPECT_FALSE(report.contains(QRegularExpression(QStringLiteral("[^\r]\n"))));
    const QStringList lines = report.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), expectedLines.size()) << report.toStdString();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(lines[i], expectedLines[i]);
    }
}

// Compression is 1 minus archive/data, after the self-extractor's share is taken off the archive.
// Traced: 600/1000 gives 40%, 1050/1000 gives -5%, and no data gives 0%. With a stub, (114-112)/4
// leaves 50%, yet the shown size is the whole 114 KB. Speed is data per second, for example 1000
// KB/45 s = 22 KB/s. Any duration under 1000 ms shows "–". 22 bytes show as "0 KB", and German
// thousands separators give "1.050 KB".
TEST(ReportPage, FiguresOfTheEdgeCases)
{
    struct Case {
        const char* name;
        qint64 sizeAll;
        qint64 archiveSize;
        qint64 stubSize; // the self-extractor's share of archiveSize
        qint64 durationMs;
        const char* compression;
        const char* zipSize;
        const char* stub; // "" when the page shows no self-extractor
        const char* duration;
        const char* speed;
    };
    const Case cases[] = {
        {"40 percent", 1000 * KB, 600 * KB, 0, 45000, "40%", "600 KB", "", "00:45", "22 KB/s"},
        {"archive larger than the data", 1000 * KB, 1050 * KB, 0, 2000, "-5%", "1.050 KB", "", "00:02", "500 KB/s"},
        {"no data", 0, 22, 0, 600, "0%", "0 KB", "", "00:00", "–"},
        {"under a second: no rate", 300 * KB, 100 * KB, 0, 999, "67%", "100 KB", "", "00:00", "–"},
        {"exactly a second", 300 * KB, 100 * KB, 0, 1000, "67%", "100 KB", "", "00:01", "300 KB/s"},
        {"the self-extractor dominates a tiny archive", 4 * KB, 112 * KB + 2 * KB, 112 * KB, 300, "50%", "114 KB",
         "112 KB", "00:00", "–"},
        {"self-extracting archive of real data", 1000 * KB, 600 * KB + 112 * KB, 112 * KB, 4000, "40%", "712 KB",
         "112 KB", "00:04", "250 KB/s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunFigures f;
        // New and total size are given the same value, so the expected figures hold whichever of
        // the two the page reads.
        f.FFileSizeNew = c.sizeAll;
        f.FFileSizeAll = c.sizeAll;
        f.archiveSize = c.archiveSize;
        f.stubSize = c.stubSize;
        f.durationMs = c.durationMs;
        const ReportPage page = FillReportPage(f, germanLocale());
        EXPECT_EQ(page.LblKompFaktor, QString::fromUtf8(c.compression));
        EXPECT_EQ(page.LblZipSize, QString::fromUtf8(c.zipSize));
        EXPECT_EQ(page.LblStubSize, QString::fromUtf8(c.stub));
        EXPECT_EQ(page.LblDauer, QString::fromUtf8(c.duration));
        EXPECT_EQ(page.LblSpeed, QString::fromUtf8(c.speed));
        const QString report = BuildReport(page);
        // The speed line is always in the report, even when it is "–". The self-extractor line
        // appears only when stubSize is above zero.
        EXPECT_TRUE(report.contains(QStringLiteral("\r\nGeschwindigkeit: ") + page.LblSpeed + QStringLiteral("\r\n")));
        EXPECT_EQ(
            report.contains(QStringLiteral("\r\nDavon Selbstentpacker: ") + page.LblStubSize + QStringLiteral("\r\n")),
            c.stubSize > 0)
            << report.toStdString();
    }
}

// The pages that are no ordinary report: their status heads the page and
// the report text; a page without a run has no figures.
TEST(ReportPage, PagesOfCancelledAndFailedRunsAndOfProfilesWithoutRun)
{
    // End is four seconds after start, so the cancelled and failed pages both show 00:04 and an
    // end time with seconds.
    const QDateTime start(QDate(2026, 12, 13), QTime(10, 0, 0));
    const QDateTime end = start.addSecs(4);
    struct Case {
        const char* name;
        ReportPage page;
        const char* status;
        QStringList errors;
        bool hasTimes;
    };
    // The failed page turns the reason's line break into a space in the status, while its error
    // list keeps each line separately. A profile with count "0" gets the no-backup-yet text; any
    // other count names the last date given. Pages of profiles without a run have no times and no
    // errors.
    const Case cases[] = {
        {"cancelled",
         CancelledReportPage(start, end, germanLocale()),
         "Die Sicherung wurde abgebrochen.",
         {QStringLiteral("Die Sicherung wurde abgebrochen.")},
         true},
        {"failed",
         FailedReportPage(start, end, QStringLiteral("Kein Platz auf dem Datenträger.\nZweite Zeile"), germanLocale()),
         "Die Sicherung ist fehlgeschlagen: Kein Platz auf dem Datenträger. Zweite Zeile",
         {QStringLiteral("Kein Platz auf dem Datenträger."), QStringLiteral("Zweite Zeile")},
         true},
        {"new profile",
         NoReportPage(QStringLiteral("0"), QStringLiteral("keine")),
         "Für dieses Profil wurde noch keine Sicherung durchgeführt.",
         {},
         false},
        {"profile that ran in an earlier session",
         NoReportPage(QStringLiteral("3"), QStringLiteral("12.12.2026 09:00:00")),
         "Die letzte Sicherung dieses Profils war am 12.12.2026 09:00:00. Ihr Protokoll stammt aus einer früheren "
         "Sitzung des Programms und liegt hier nicht vor.",
         {},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.page.LblStatus, QString::fromUtf8(c.status));
        EXPECT_EQ(c.page.EdtFilesError, c.errors);
        EXPECT_EQ(c.page.start.isEmpty(), !c.hasTimes);
        if (c.hasTimes) {
            EXPECT_EQ(c.page.LblDauer, QStringLiteral("00:04"));
            EXPECT_EQ(c.page.end, QStringLiteral("13.12.2026 10:00:04"));
        }
        EXPECT_TRUE(c.page.LblFileFail.isEmpty()) << "no count of a run that did not count";
        // A status page's report puts the status first, then a blank line, then the summary. An
        // ordinary report starts directly with "Zusammenfassung:".
        EXPECT_TRUE(BuildReport(c.page).startsWith(QString::fromUtf8(c.status) +
                                                   QStringLiteral("\r\n\r\nZusammenfassung:\r\n")));
    }
}

// The total is new plus updated files, 1000 + 2 = 1002, written with a German separator. The fail
// count counts entries (3, the empty one included). The error lines number 5 because the CRLF
// entry splits into three lines: 1 + 1 + 3.
TEST(ReportPage, CountsListsAndTheNoticeWithoutCopiedFiles)
{
    RunFigures f = sampleFigures();
    ReportPage page = FillReportPage(f, germanLocale());
    EXPECT_EQ(page.LblFileNew, QStringLiteral("1.000"));
    EXPECT_EQ(page.LblFileAll, QStringLiteral("1.002"));
    EXPECT_EQ(page.LblSizeAll, QStringLiteral("1.000 KB"));
    EXPECT_EQ(page.LblFileFail, QStringLiteral("3")); // entries, the empty separator included
    EXPECT_EQ(page.EdtFilesError.size(), 5);          // lines: the folder entry shows as three

    // With logging of copied files off, the OK list becomes the single notice line. With no
    // failures, the error section reads "Keine".
    f.ChkProtForCopiedFiles = false;
    f.FFileListFail.clear();
    page = FillReportPage(f, germanLocale());
    EXPECT_EQ(page.EdtFilesOK, QStringList{CopiedFilesOffNotice()});
    const QString report = BuildReport(page);
    EXPECT_TRUE(report.endsWith(QStringLiteral("\r\nFehler:\r\nKeine\r\n\r\nGesichert:\r\nDie Einstellung "
                                               "\"Auch Dateien ohne Fehler protokollieren\" ist abgeschaltet.\r\n")))
        << report.toStdString();
}

// A default page has empty labels, but the report still writes every heading line with nothing
// after the colon, and "Keine" for each empty list.
TEST(ReportPage, BeforeTheFirstRunEverythingIsEmpty)
{
    const QString report = BuildReport(ReportPage{});
    EXPECT_TRUE(report.startsWith(QStringLiteral("Zusammenfassung:\r\nStart: \r\nEnde: \r\nDauer: \r\n")));
    EXPECT_TRUE(report.contains(QStringLiteral("\r\nHinzugefügt:  Datei(en), \r\n")));
    EXPECT_TRUE(report.endsWith(QStringLiteral("Gesichert:\r\nKeine\r\n")));
}

class ReportFileTest : public AppFixture {};

// The old file is longer than the new text, so the exact byte comparison also proves the file is
// cut to the new length. FF FE is the byte-order mark, and each character follows as two
// little-endian bytes: ö is F6 00, ß is DF 00, € is AC 20.
TEST_F(ReportFileTest, SavedAsUtf16LittleEndianWithByteOrderMark)
{
    const QString file = path("bericht.TXT");
    write("bericht.TXT", "old content that is longer than the new one, to be replaced entirely");
    SaveReport(file, QStringLiteral("Größe\r\n€\r\n"));
    const std::vector<std::uint8_t> bytes = testing_support::readFileBytes(file.toStdString());
    const std::vector<std::uint8_t> expected = {0xFF, 0xFE, 'G', 0,    'r', 0,    0xF6, 0,    0xDF, 0,    'e',
                                                0,    '\r', 0,   '\n', 0,   0xAC, 0x20, '\r', 0,    '\n', 0};
    EXPECT_EQ(bytes, expected);
}

// The parent folders do not exist. SaveReport does not create them; it throws an AppError whose
// text holds the full path. A call that returns normally fails the test.
TEST_F(ReportFileTest, AnUnwritableReportRaisesNamingTheFile)
{
    const QString file = path("fehlt/ordner/bericht.TXT");
    try {
        SaveReport(file, QStringLiteral("x"));
        FAIL() << "no error";
    } catch (const AppError& error) {
        EXPECT_TRUE(error.text().contains(file)) << error.text().toStdString();
    }
}

// With the flag true, the report sits beside the archive and only the last extension becomes .TXT,
// so backup.daily.zip gives backup.daily.TXT. With the flag false, it goes to the given folder,
// with or without a trailing slash, and an empty folder falls back to the archive's folder. An
// .exe name gets .TXT as well.
TEST(ReportFile, PathAndPolicy)
{
    EXPECT_EQ(ReportPath(QStringLiteral("/z/backup.daily.zip"), true, QStringLiteral("/p")),
              QStringLiteral("/z/backup.daily.TXT"));
    EXPECT_EQ(ReportPath(QStringLiteral("/z/Backup.exe"), false, QStringLiteral("/p")),
              QStringLiteral("/p/Backup.TXT"));
    EXPECT_EQ(ReportPath(QStringLiteral("/z/a.zip"), false, QStringLiteral("/p/")), QStringLiteral("/p/a.TXT"));
    EXPECT_EQ(ReportPath(QStringLiteral("/z/a.zip"), false, QString()), QStringLiteral("/z/a.TXT"));

    ReportPage clean;
    ReportPage withErrors;
    withErrors.EdtFilesError = {QStringLiteral("x - Datei offen/gesperrt")};
    // Policy 0 never saves. Policy 1 always saves. Policy 2 saves only a page whose EdtFilesError
    // list is not empty.
    const struct {
        int policy;
        bool clean;
        bool withErrors;
    } cases[] = {{0, false, false}, {1, true, true}, {2, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.policy);
        EXPECT_EQ(ReportIsSaved(c.policy, clean), c.clean);
        EXPECT_EQ(ReportIsSaved(c.policy, withErrors), c.withErrors);
    }
}

// Keeps the last copied text so the test can compare it with the built report.
class RecordingClipboard final : public ClipboardService {
public:
    void setText(const QString& copied) override { text = copied; }
    QString text;
};

// The save dialog proposes the archive path with a lowercase .txt, unlike ReportPath's .TXT, and
// asks before overwriting. The written size is 2 bytes of byte-order mark plus 2 bytes per UTF-16
// unit of the report. The command returns true once saved.
TEST_F(ReportFileTest, PageCommandsSaveAndCopy)
{
    const ReportPage page = FillReportPage(sampleFigures(), germanLocale());
    m_dialogs.choose(path("gewaehlt.txt"));
    EXPECT_TRUE(ActSaveBericht(page, QStringLiteral("/z/sicherung.zip"), m_dialogs));
    ASSERT_EQ(m_dialogs.shown().size(), 1U);
    const FileDialogOptions& options = m_dialogs.shown().front();
    EXPECT_EQ(options.title, QStringLiteral("Protokoll speichern"));
    EXPECT_EQ(options.fileName, QStringLiteral("/z/sicherung.txt"));
    EXPECT_EQ(options.filter, QStringLiteral("Textdateien (*.txt)|*.txt|Alle Dateien (*.*)|*.*"));
    EXPECT_TRUE(options.confirmOverwrite);
    EXPECT_EQ(testing_support::readFileBytes(path("gewaehlt.txt").toStdString()).size(),
              2 + 2 * static_cast<std::size_t>(BuildReport(page).size()));

    // A dialog that returns no path counts as cancelled: the command returns false.
    m_dialogs.choose(std::nullopt);
    EXPECT_FALSE(ActSaveBericht(page, QStringLiteral("/z/sicherung.zip"), m_dialogs));

    // Copying puts exactly the built report text on the clipboard and shows one message with the
    // caption "Protokoll kopiert".
    RecordingClipboard clipboard;
    ActCopyBericht(page, clipboard, m_messages);
    EXPECT_EQ(clipboard.text, BuildReport(page));
    EXPECT_EQ(m_messages.captions(), QStringList{QStringLiteral("Protokoll kopiert")});
}

} // namespace
