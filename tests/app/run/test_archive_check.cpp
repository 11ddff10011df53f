// SPDX-License-Identifier: GPL-3.0-or-later
// What the run says about the archive it wrote: the integrity test of the
// file on the disk (an archive without its central directory is damaged),
// and the warning for names with control characters, which reach the report
// escaped like every other name.
#include "app/run/archive_check.h"
#include "tests/app/run_fixture.h"
#include "tests/support/craft_zip.h"

#include <gtest/gtest.h>

namespace {

using namespace app;
using namespace app_testing;
using testing_support::craftEntry;
using testing_support::craftSpec;

TEST(ArchiveCheck, AnArchiveReadFromItsLocalHeadersIsDamaged)
{
    const std::string missing = "Das zentrale Verzeichnis fehlt; das Archiv wurde aus den lokalen Kopfdaten gelesen "
                                "und ist für andere Programme unlesbar.";
    const std::string failed = "Die Integritätsprüfung hat einen Fehler in der Sicherungsdatei festgestellt!";
    const std::vector<std::string> entries = {craftEntry("a.txt", "eins"),
                                              craftEntry("b.txt", std::string(3000, 'b'), "\"deflate\": true")};
    std::vector<std::string> withBadCrc = entries;
    withBadCrc.push_back(craftEntry("c.txt", "", "\"crc\": 7"));
    struct Case {
        const char* what;
        std::string spec;
        std::string line; // "" for a sound archive
    };
    const Case cases[] = {
        {"sound", craftSpec(entries), ""},
        {"CRC wrong", craftSpec(withBadCrc), failed},
        {"cut off after the data", craftSpec(entries, "\"no_directory\": true"), failed + " " + missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::TempDir dir;
        archive::writer::TDADEve zip;
        zip.SetZipName(testing_support::craftZip(dir, "a.zip", c.spec));
        EXPECT_EQ(TestWrittenArchive(zip).toStdString(), c.line);
        EXPECT_EQ(zip.IncompleteZipMode, archive::reader::izAssumeMulti); // the writer's setting comes back
    }
}

class ControlCharacterRunTest : public RunFixture {};

// A file whose name holds a control character is backed up; the report warns
// that a restore replaces the character, and shows every name escaped.
TEST_F(ControlCharacterRunTest, TheReportWarnsAndShowsNamesEscaped)
{
    source("a\x01"
           "b.txt",
           "eins");
    source("ok.txt", "zwei");
    select("src");
    target("sicherung.zip");
    fields().ChkCheckArchive = true;
    EXPECT_EQ(run(), RunOutcome::CompletedWithErrors);
    EXPECT_EQ(entryNames(path("sicherung.zip")).size(), 2u);
    const ReportPage& page = m_runner.reportPage();
    const QString warning = QStringLiteral("Name enthält Steuerzeichen: ");
    QStringList warnings;
    for (const QString& line : page.EdtFilesError) {
        if (line.startsWith(warning)) {
            warnings.append(line);
        }
    }
    ASSERT_EQ(warnings.size(), 1) << page.EdtFilesError.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(warnings[0].endsWith(QStringLiteral("a\\x01b.txt wird beim Wiederherstellen ersetzt")))
        << warnings[0].toStdString();
    const QString all = page.EdtFilesOK.join(QLatin1Char('|')) + page.EdtFilesError.join(QLatin1Char('|'));
    EXPECT_FALSE(all.contains(QChar(1))) << all.toStdString();
    EXPECT_TRUE(page.EdtFilesOK.join(QLatin1Char('|')).contains(QStringLiteral("a\\x01b.txt")))
        << page.EdtFilesOK.join(QLatin1Char('|')).toStdString();
}

} // namespace
