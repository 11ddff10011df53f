// SPDX-License-Identifier: GPL-3.0-or-later
// Split parts: part names, sizes and count, the join batch and description
// files, the 64-bit stream's copy, and a part that cannot be written
// completely.
#include "app/app_error.h"
#include "app/run/split_parts.h"
#include "platform/file_system.h"
#include "tests/app/app_fixture.h"
#include "tests/app/file_size_limit.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <filesystem>
#include <functional>
#include <map>

namespace {

using namespace app;
using namespace app_testing;

// Part sizes are passed to SplitArchive in KB of 1024 bytes, so a 1000 KB part is 1024000 bytes,
// as the expected sizes below show.
constexpr std::int64_t KB = 1024;

// Each test builds its archive with archiveOf, which also keeps the bytes in m_content, so the
// parts joined back in order can be compared with them byte for byte.
class SplitTest : public AppFixture {
protected:
    // An archive file of size bytes with a recognisable pattern.
    QString archiveOf(const std::string& name, std::int64_t size)
    {
        // The byte depends on its position: i * 7 alone would repeat every 256 bytes, and adding i
        // / 251 shifts that pattern every 251 bytes. A part cut, swapped or shifted by whole
        // blocks therefore rarely matches. For example, i = 251 gives 1757 + 1 = 1758, stored as
        // 1758 mod 256 = 222.
        std::string content(static_cast<std::size_t>(size), '\0');
        for (std::size_t i = 0; i < content.size(); ++i) {
            content[i] = static_cast<char>(i * 7 + i / 251);
        }
        // Only the last archive is kept here, so a test must call archiveOf again before it
        // compares with a new archive.
        m_content = content;
        return write(name, content);
    }
    std::int64_t sizeOf(const QString& file) { return platform::fileSize(file.toStdString()); }
    // Parts are read from 1 up to parts through PartName, so equality with m_content shows there
    // is no gap, overlap or reordering between parts.
    std::string joined(const QString& archive, int parts)
    {
        std::string all;
        for (int n = 1; n <= parts; ++n) {
            all += fileText(PartName(archive, n));
        }
        return all;
    }

    std::string m_content;
};

// PartSuffix pads to three digits and grows past 999 without cutting, so part 1000 ends in "1000".
// PartName replaces only the last extension, so dots in the folder or earlier in the file name
// stay.
TEST(PartNames, SuffixesAndNames)
{
    const struct {
        int n;
        const char* suffix;
    } cases[] = {{1, "001"}, {12, "012"}, {123, "123"}, {999, "999"}, {1000, "1000"}, {12345, "12345"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(PartSuffix(c.n), QString::fromUtf8(c.suffix));
    }
    EXPECT_EQ(PartName(QStringLiteral("/z/Backup.exe"), 2), QStringLiteral("/z/Backup.002"));
    EXPECT_EQ(PartName(QStringLiteral("/z/Backup.run"), 3), QStringLiteral("/z/Backup.003"));
    EXPECT_EQ(PartName(QStringLiteral("/z.d/backup.daily.zip"), 1), QStringLiteral("/z.d/backup.daily.001"));
}

// Each case splits a fresh archive, then checks the part sizes, that there is no part after the
// last, that the archive is gone, the joined content and the description file.
TEST_F(SplitTest, PartSizesCountsAndTheRemovedArchive)
{
    struct Case {
        const char* name;
        std::int64_t archiveSize;
        qint64 partKb;
        std::vector<std::int64_t> partSizes;
    };
    // 2500 KB is 2560000 bytes: two parts of 1024000 and a rest of 512000. 2000 KB is exactly two
    // parts, so no empty third part follows. An empty archive still gives one part, of 0 bytes.
    const Case cases[] = {
        {"2500 KB at 1000 KB", 2500 * KB, 1000, {1024000, 1024000, 512000}},
        {"an exact multiple gives no empty last part", 2000 * KB, 1000, {1024000, 1024000}},
        {"an empty archive gives one empty part", 0, 1000, {0}},
        {"smaller than one part", 10, 1, {10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString archive = archiveOf("s/Backup.zip", c.archiveSize);
        const SplitResult result = SplitArchive(archive, c.partKb);
        EXPECT_TRUE(result.error.isEmpty()) << result.error.toStdString();
        ASSERT_EQ(result.parts, static_cast<int>(c.partSizes.size()));
        EXPECT_EQ(result.archiveSize, c.archiveSize);
        for (int n = 1; n <= result.parts; ++n) {
            EXPECT_EQ(sizeOf(PartName(archive, n)), c.partSizes[static_cast<std::size_t>(n - 1)]) << n;
        }
        // The name one past the last part must not exist, so the set holds no empty or stray
        // trailing part.
        EXPECT_FALSE(platform::fileExists(PartName(archive, result.parts + 1).toStdString()));
        EXPECT_FALSE(platform::fileExists(archive.toStdString()));
        EXPECT_EQ(joined(archive, result.parts), m_content);
        // The description holds the extension, the part count, the archive size and the names of
        // the batch and the shell script, each ended by CRLF.
        EXPECT_EQ(fileText(path("s/Backup.wsp")), "zip\r\n" + std::to_string(result.parts) + "\r\n" +
                                                      std::to_string(c.archiveSize) +
                                                      "\r\nBackup.bat\r\nBackup.sh\r\n");
        // Removing the folder keeps one case's set from becoming an earlier set that the next
        // split would find beside its archive.
        std::filesystem::remove_all(m_dir.file("s"));
    }
}

TEST_F(SplitTest, MoreThan999PartsGetTheSuffix1000)
{
    // 999 KB + 1 is 1022977 bytes. At 1 KB per part that is 999 full parts of 1024 bytes and a
    // thousandth part of 1 byte, named with the four-digit suffix.
    const QString archive = archiveOf("Backup.zip", 999 * KB + 1);
    const SplitResult result = SplitArchive(archive, 1);
    EXPECT_EQ(result.parts, 1000);
    EXPECT_EQ(sizeOf(path("Backup.999")), 1024);
    EXPECT_EQ(sizeOf(path("Backup.1000")), 1);
    EXPECT_EQ(joined(archive, 1000), m_content);
}

TEST_F(SplitTest, JoinBatchOfASelfExtractingArchive)
{
    const QString archive = archiveOf("Backup.exe", 2500 * KB);
    // The third argument is the web address that the batch echoes. The parts drop ".exe", and the
    // batch's last line joins them in order with copy /b under the archive's own name.
    const SplitResult result = SplitArchive(archive, 1000, QStringLiteral("https://kastello.example/"));
    ASSERT_EQ(result.parts, 3);
    EXPECT_TRUE(platform::fileExists(path("Backup.001").toStdString()));
    const std::string expected = "echo off\r\n"
                                 "cls\r\n"
                                 "echo .\r\n"
                                 "echo    Diese Datei wurde mit\r\n"
                                 "echo          Kastello\r\n"
                                 "echo    erstellt und geteilt.\r\n"
                                 "echo .\r\n"
                                 "echo  Aktuelle Versionen finden Sie auf\r\n"
                                 "echo  https://kastello.example/\r\n"
                                 "echo .\r\n"
                                 "echo .\r\n"
                                 "pause\r\n"
                                 "copy /b \"Backup.001\" + \"Backup.002\" + \"Backup.003\" \"Backup.exe\"\r\n";
    EXPECT_EQ(fileText(path("Backup.bat")), expected);
    // 2500 * 1024 = 2560000 is the archive size recorded in the description.
    EXPECT_EQ(fileText(path("Backup.wsp")), "exe\r\n3\r\n2560000\r\nBackup.bat\r\nBackup.sh\r\n");
}

TEST_F(SplitTest, BatchNamesInWindows1252)
{
    // Called directly for a set of one part. The batch stores the name in Windows-1252, so "ä" is
    // the single byte 0xE4 in the expected line. The default web address appears on the echo line.
    WriteJoinBatch(path("Sicherung März.zip"), 1, QString(DefaultMakerWebAddress));
    const std::string batch = fileText(path("Sicherung März.bat"));
    EXPECT_NE(batch.find("copy /b \"Sicherung M\xE4rz.001\" \"Sicherung M\xE4rz.zip\"\r\n"), std::string::npos);
    EXPECT_NE(batch.find("echo  https://www.example.org/kastello\r\n"), std::string::npos);
}

// A source that cannot be opened throws AppError, with the system's reason appended to the text,
// before any part file is created.
TEST_F(SplitTest, AnArchiveThatCannotBeOpenedFailsAndLeavesNoPart)
{
    try {
        (void)SplitArchive(path("fehlt.zip"), 10);
        FAIL() << "no error";
    } catch (const AppError& error) {
        EXPECT_EQ(error.text(), QStringLiteral("Die Datei „%1“ kann nicht geöffnet werden: Datei oder Ordner nicht "
                                               "vorhanden")
                                    .arg(path("fehlt.zip")));
    }
    EXPECT_FALSE(platform::fileExists(path("fehlt.001").toStdString()));
}

TEST_F(SplitTest, APartThatCannotBeWrittenCompletelyKeepsTheWholeArchive)
{
    const QString archive = archiveOf("Backup.zip", 2500 * KB);
    SplitResult result;
    {
        // Every 1000 KB part is cut off at 600 KB. The limit is scoped so it is lifted again
        // before the checks below read files.
        const FileSizeLimit full(600 * KB); // every part stops short
        result = SplitArchive(archive, 1000);
    }
    // No part counts as written. The error names the part by its final name, says the archive is
    // kept and gives the German reason.
    EXPECT_EQ(result.parts, 0);
    EXPECT_TRUE(result.error.contains(QStringLiteral("Backup.001"))) << result.error.toStdString();
    EXPECT_TRUE(result.error.contains(QStringLiteral("bleibt erhalten")));
    // The part is named, never the unique name it is written under; the reason is German.
    EXPECT_FALSE(result.error.contains(QStringLiteral(".kastello-teil"))) << result.error.toStdString();
    EXPECT_TRUE(result.error.contains(QStringLiteral("Datei zu groß"))) << result.error.toStdString();
    EXPECT_EQ(fileText(archive), m_content);
    // Counting the folder's entries shows that the partial part, written under a temporary name,
    // was removed along with everything else.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir.path()), {}), 1)
        << "only the archive: no part, no temporary file, no join file";
}

// For each name the set would use, including a part name with four digits, a symbolic link to a
// file outside the set makes SplitArchive throw ForeignSplitFileText. The link's target, the
// archive and the link itself stay unchanged.
TEST_F(SplitTest, ALinkAtANameOfTheSetIsNeverFollowed)
{
    const std::string outside = m_dir.file("anderswo.txt");
    for (const char* name :
         {"Backup.002", "Backup.001", "Backup.sh", "Backup.bat", "Backup.sha256", "Backup.wsp", "Backup.0007"}) {
        SCOPED_TRACE(name);
        write("anderswo.txt", "fremde Daten");
        const QString archive = archiveOf("Backup.zip", 2500 * KB);
        m_dir.link(name, outside);
        try {
            (void)SplitArchive(archive, 1000);
            FAIL() << "no error";
        } catch (const AppError& error) {
            EXPECT_EQ(error.text(), ForeignSplitFileText(path(name)));
        }
        EXPECT_EQ(fileText(qs(outside)), "fremde Daten");
        EXPECT_EQ(fileText(archive), m_content);
        EXPECT_TRUE(std::filesystem::is_symlink(m_dir.file(name)));
        // Three entries: the outside file, the archive and the link, so the split created nothing.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir.path()), {}), 3) << "nothing new";
        std::filesystem::remove(m_dir.file(name));
    }
    // A dangling link, and a folder of a part's name, are not parts either.
    const QString archive = archiveOf("Backup.zip", 10);
    // A link with no target and a folder under a part's name are both reported by ForeignSplitFile
    // as foreign, so neither can be replaced.
    m_dir.link("Backup.001", m_dir.file("gibt-es-nicht"));
    EXPECT_EQ(ForeignSplitFile(archive), path("Backup.001"));
    std::filesystem::remove(m_dir.file("Backup.001"));
    std::filesystem::create_directory(m_dir.file("Backup.001"));
    EXPECT_EQ(ForeignSplitFile(archive), path("Backup.001"));
}

// Each case fills the empty folder through plant. foreign names the file the refusal must name;
// nullptr means the split goes ahead and replaces an earlier set of deploy.zip.
TEST_F(SplitTest, OnlyFilesOfAnEarlierSplitOfTheArchiveAreReplaced)
{
    struct Case {
        const char* name;
        std::function<void()> plant; // files beside deploy.zip before splitting
        const char* foreign;         // the file named in the refusal; nullptr: the split goes ahead
    };
    // The returned lambda captures the name and content by value, so it can run later inside the
    // loop, after the table has been built.
    const auto plantFile = [this](const char* name, const std::string& content) {
        return [this, name, content] { write(name, content); };
    };
    const Case cases[] = {
        {"an unrelated deploy.sh", plantFile("deploy.sh", "#!/bin/sh\nrsync -a . server:\n"), "deploy.sh"},
        {"an unrelated deploy.bat", plantFile("deploy.bat", "@echo off\r\nxcopy a b\r\n"), "deploy.bat"},
        {"a part without an earlier set", plantFile("deploy.001", "Teil?"), "deploy.001"},
        {"a description file of another kind", plantFile("deploy.wsp", "Arbeitsbereich\n"), "deploy.wsp"},
        {"a checksum list of other files", plantFile("deploy.sha256", std::string(64, 'a') + "  deploy.tar\n"),
         "deploy.sha256"},
        {"a part beyond what the earlier set describes",
         [this] {
             // 3000 bytes at 1 KB gives three parts, so the description counts 3. deploy.004 is
             // outside that set, and removing the checksum list leaves the description as the only
             // record of the set.
             const QString earlier = write("deploy.zip", std::string(3000, 'e'));
             (void)SplitArchive(earlier, 1); // deploy.001 .. deploy.003 and the files beside
             std::filesystem::remove(m_dir.file("deploy.sha256"));
             write("deploy.004", "fremd");
         },
         "deploy.004"},
        {"an earlier set of the archive",
         [this] { (void)SplitArchive(write("deploy.zip", std::string(5000, 'e')), 1); }, nullptr},
        {"an earlier set described only by its old three-line description",
         [this] {
             (void)SplitArchive(write("deploy.zip", std::string(2000, 'e')), 1);
             // Without the scripts and the checksum list, the folder holds only the parts and a
             // description of extension, count and size. That older form must still be recognised
             // as the archive's earlier set.
             for (const char* beside : {"deploy.sh", "deploy.bat", "deploy.sha256"}) {
                 std::filesystem::remove(m_dir.file(beside));
             }
             write("deploy.wsp", "zip\r\n2\r\n2000\r\n");
         },
         nullptr},
        {"other archives' files", plantFile("deployment.001", "anderes Archiv"), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty folder, so files planted by one case cannot affect the
        // next.
        for (const auto& entry : std::filesystem::directory_iterator(m_dir.path())) {
            std::filesystem::remove_all(entry.path());
        }
        c.plant();
        // A snapshot taken before the split, used to show that a refused split changes none of the
        // planted files.
        std::map<std::string, std::string> before;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir.path())) {
            before[entry.path().filename().string()] = fileText(qs(entry.path().string()));
        }
        // 2 * 1024 + 5 = 2053 bytes at 1 KB per part gives parts of 1024, 1024 and 5 bytes.
        const QString archive = archiveOf("deploy.zip", 2 * KB + 5); // three parts of 1 KB
        if (c.foreign != nullptr) {
            try {
                (void)SplitArchive(archive, 1);
                FAIL() << "no error";
            } catch (const AppError& error) {
                EXPECT_EQ(error.text(), ForeignSplitFileText(path(c.foreign)));
                EXPECT_TRUE(error.text().contains(QStringLiteral("wird nicht überschrieben")));
            }
            EXPECT_EQ(fileText(archive), m_content);
            for (const auto& [name, content] : before) {
                if (name != "deploy.zip") {
                    EXPECT_EQ(fileText(path(name)), content) << name;
                }
            }
            continue;
        }
        const SplitResult result = SplitArchive(archive, 1);
        ASSERT_EQ(result.parts, 3);
        EXPECT_EQ(joined(archive, 3), m_content);
        // The earlier 5000-byte set had five parts (four of 1024 bytes and one of 904). Its fourth
        // and fifth parts must go, because the new set has only three.
        EXPECT_FALSE(std::filesystem::exists(m_dir.file("deploy.004"))) << "a part of the longer earlier set";
        EXPECT_FALSE(std::filesystem::exists(m_dir.file("deploy.005")));
        EXPECT_EQ(fileText(path("deploy.wsp")), "zip\r\n3\r\n2053\r\ndeploy.bat\r\ndeploy.sh\r\n");
        // deployment.001 shares the prefix "deploy" but belongs to another archive, so the split
        // must leave it as it was.
        if (before.contains("deployment.001")) {
            EXPECT_EQ(fileText(path("deployment.001")), "anderes Archiv");
        }
    }
}

// The join script, run by /bin/sh as a user would, in another folder.
class JoinScriptTest : public SplitTest {
protected:
    // Runs "sh <script>" from the test's folder; the exit status and what it printed.
    std::pair<int, std::string> runScript(const QString& script)
    {
        // Runs from the test folder, with standard output and error merged into one text. A run
        // that does not end normally is reported with status -1.
        QProcess sh;
        sh.setWorkingDirectory(qs(m_dir.path()));
        sh.setProcessChannelMode(QProcess::MergedChannels);
        sh.start(QStringLiteral("sh"), {script});
        sh.waitForFinished(60000);
        return {sh.exitStatus() == QProcess::NormalExit ? sh.exitCode() : -1, sh.readAll().toStdString()};
    }
};

TEST_F(JoinScriptTest, JoinsThePartsByteForByteAndChecksThemFirst)
{
    std::filesystem::create_directory(m_dir.file("teile"));
    // A name with a blank, a quote and a dollar sign stays one word.
    const QString archive = archiveOf("teile/Sich'erung $1 März.zip", 2500 * KB + 17);
    const SplitResult result = SplitArchive(archive, 1000);
    ASSERT_EQ(result.parts, 3);
    const QString script = path("teile/Sich'erung $1 März.sh");
    // The script is written with the owner's execute permission.
    EXPECT_NE(std::filesystem::status(m_dir.file("teile/Sich'erung $1 März.sh")).permissions() &
                  std::filesystem::perms::owner_exec,
              std::filesystem::perms::none);
    // The checksum list uses the form of a hash, two blanks and the part's name.
    EXPECT_NE(fileText(path("teile/Sich'erung $1 März.sha256")).find("  Sich'erung $1 März.002\n"), std::string::npos);

    // Each failure damages the set, expects exit status 1, the German message and no joined
    // archive, then repairs the set. This leaves the set whole for the next failure and for the
    // final run.
    const struct {
        const char* what;
        std::function<void()> damage;
        std::function<void()> repair;
        const char* expected;
    } failures[] = {
        {"a byte changed",
         [&] {
             std::string p = fileText(PartName(archive, 2));
             // Flipping one bit keeps the part's size, so only the checksum can reveal the change.
             p[100] ^= 1;
             write("teile/Sich'erung $1 März.002", p);
         },
         [&] { write("teile/Sich'erung $1 März.002", m_content.substr(1000 * KB, 1000 * KB)); },
         "Teil beschädigt: Sich'erung $1 März.002 (Prüfsumme"},
        {"a part cut short", [&] { std::filesystem::resize_file(m_dir.file("teile/Sich'erung $1 März.003"), 10); },
         [&] { write("teile/Sich'erung $1 März.003", m_content.substr(2000 * KB)); },
         "Teil beschädigt: Sich'erung $1 März.003 (Größe 10 statt"},
        {"a part missing",
         [&] { std::filesystem::rename(m_dir.file("teile/Sich'erung $1 März.001"), m_dir.file("weg")); },
         [&] { std::filesystem::rename(m_dir.file("weg"), m_dir.file("teile/Sich'erung $1 März.001")); },
         "Teil fehlt: Sich'erung $1 März.001"},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.what);
        c.damage();
        const auto [status, output] = runScript(script);
        EXPECT_EQ(status, 1) << output;
        EXPECT_NE(output.find(c.expected), std::string::npos) << output;
        EXPECT_NE(output.find("Es wurde nichts geschrieben."), std::string::npos) << output;
        EXPECT_FALSE(std::filesystem::exists(m_dir.file("teile/Sich'erung $1 März.zip")));
        c.repair();
    }

    const auto [status, output] = runScript(script);
    ASSERT_EQ(status, 0) << output;
    EXPECT_EQ(fileText(archive), m_content);
    // Eight entries: three parts, the joined archive, the batch, the script, the checksum list and
    // the description. This shows the script left no temporary file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir.file("teile")), {}), 8)
        << "three parts, archive, .bat, .sh, .sha256, .wsp and no temporary file";

    // A second run refuses to replace the archive, also one the user changed.
    write("teile/Sich'erung $1 März.zip", "neuer Inhalt");
    // With the archive already present, the script stops with status 1 and leaves the user's
    // content in place.
    const auto [again, againOutput] = runScript(script);
    EXPECT_EQ(again, 1);
    EXPECT_NE(againOutput.find("wird nicht überschrieben"), std::string::npos) << againOutput;
    EXPECT_EQ(fileText(archive), "neuer Inhalt");
}

TEST_F(JoinScriptTest, ASelfExtractingArchiveIsJoinedUnderItsNameAndRunsAgain)
{
    const QString archive = archiveOf("Backup.run", 2500 * KB);
    // A ".run" archive keeps its extension in the description and as the batch's target. After
    // joining, the script must make it executable again.
    ASSERT_EQ(SplitArchive(archive, 1000).parts, 3);
    for (const char* part : {"Backup.001", "Backup.002", "Backup.003"}) {
        EXPECT_TRUE(platform::fileExists(m_dir.file(part))) << part;
    }
    EXPECT_EQ(fileText(path("Backup.wsp")), "run\r\n3\r\n2560000\r\nBackup.bat\r\nBackup.sh\r\n");
    EXPECT_NE(fileText(path("Backup.bat")).find("\"Backup.003\" \"Backup.run\"\r\n"), std::string::npos);
    const auto [status, output] = runScript(path("Backup.sh"));
    ASSERT_EQ(status, 0) << output;
    EXPECT_EQ(fileText(archive), m_content);
    EXPECT_NE(std::filesystem::status(m_dir.file("Backup.run")).permissions() & std::filesystem::perms::owner_exec,
              std::filesystem::perms::none);
}

TEST_F(JoinScriptTest, NamesStartingWithADashAndBatchSpecialCharacters)
{
    // The script joins parts whose names look like options.
    const QString archive = archiveOf("-n Sicherung.zip", 2500 * KB);
    // A name beginning with "-n" could be read as an option. The script still joins the parts, and
    // its usage line calls it with "./" in front.
    ASSERT_EQ(SplitArchive(archive, 1000).parts, 3);
    const auto [status, output] = runScript(path("-n Sicherung.sh"));
    ASSERT_EQ(status, 0) << output;
    EXPECT_EQ(fileText(archive), m_content);
    EXPECT_NE(fileText(path("-n Sicherung.sh")).find("# Aufruf: sh ./'-n Sicherung.sh'\n"), std::string::npos);

    // "%" is doubled in the batch, where it would start a variable.
    WriteJoinBatch(path("100%ig.zip"), 2, QStringLiteral("https://example.org/a%20b"));
    const std::string batch = fileText(path("100%ig.bat"));
    EXPECT_NE(batch.find("copy /b \"100%%ig.001\" + \"100%%ig.002\" \"100%%ig.zip\"\r\n"), std::string::npos);
    EXPECT_NE(batch.find("echo  https://example.org/a%%20b\r\n"), std::string::npos);
}

// Names are rejected for reserved characters, control characters, a trailing dot or blank, and
// device names in any case, with or without an extension. COM0, CONSOLE and a leading dash are
// accepted.
TEST(WindowsNames, WhatAWindowsFileSystemCanHold)
{
    const struct {
        const char* name;
        bool holds;
    } cases[] = {
        {"Sicherung 2024.zip", true},
        {"März%.zip", true},
        {"a:b.zip", false},
        {"a?.zip", false},
        {"a*.zip", false},
        {"a\\b.zip", false},
        {"a\"b.zip", false},
        {"a<b>.zip", false},
        {"a|b.zip", false},
        {"tab\t.zip", false},
        {"punkt.", false},
        {"blank ", false},
        {"CON.zip", false},
        {"nul.zip", false},
        {"com1.zip", false},
        {"LPT9", false},
        {"COM0.zip", true},
        {"CONSOLE.zip", true},
        {"-a.zip", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WindowsCanHoldName(QString::fromUtf8(c.name)), c.holds);
    }
}

TEST_F(SplitTest, ANameWindowsCannotHoldGetsNoBatchButAReportLine)
{
    // The colon makes the name one Windows cannot hold. The split still succeeds and writes the
    // shell script, but it writes no batch and reports this in the error text instead.
    const QString archive = archiveOf("Sicherung 10:30.zip", 2500 * KB);
    const SplitResult result = SplitArchive(archive, 1000);
    ASSERT_EQ(result.parts, 3);
    EXPECT_TRUE(result.error.contains(QStringLiteral("Windows-Dateisystem"))) << result.error.toStdString();
    EXPECT_FALSE(std::filesystem::exists(m_dir.file("Sicherung 10:30.bat")));
    EXPECT_TRUE(std::filesystem::exists(m_dir.file("Sicherung 10:30.sh")));
    EXPECT_EQ(joined(archive, 3), m_content);
    // The batch's line in the description stays empty.
    EXPECT_EQ(fileText(path("Sicherung 10:30.wsp")), "zip\r\n3\r\n2560000\r\n\r\nSicherung 10:30.sh\r\n");
    // Asked directly for such a name, WriteJoinBatch throws instead of writing a batch.
    EXPECT_THROW(WriteJoinBatch(archive, 3, QString(DefaultMakerWebAddress)), AppError);
}

TEST_F(SplitTest, CopyFromCounts)
{
    archiveOf("quelle.bin", 300000);
    struct Case {
        const char* name;
        std::int64_t startAt;
        std::int64_t count;
        std::int64_t copied;
    };
    // A count of 0 copies the whole source from its start, even though the position was set to
    // 1000. A count beyond what remains is cut: 300000 - 299990 leaves 10 bytes.
    const Case cases[] = {
        {"0 copies the whole source from its start", 1000, 0, 300000},
        {"a part", 10, 262145, 262145},
        {"more than remains is cut", 299990, 50, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no target file, so the target's size shows only what this copy
        // wrote.
        std::filesystem::remove(m_dir.file("ziel.bin"));
        TFileStream64 source(path("quelle.bin"), TFileStream64::Mode::OpenRead);
        TFileStream64 target(path("ziel.bin"), TFileStream64::Mode::CreateNew);
        source.setPosition(c.startAt);
        EXPECT_EQ(target.CopyFrom(source, c.count), c.copied);
        EXPECT_EQ(target.size(), c.copied);
    }
    std::filesystem::remove(m_dir.file("ziel.bin"));
    TFileStream64 source(path("quelle.bin"), TFileStream64::Mode::OpenRead);
    TFileStream64 target(path("ziel.bin"), TFileStream64::Mode::CreateNew);
    try {
        // A negative count throws AppError, with the count in the text.
        target.CopyFrom(source, -1);
        FAIL() << "no error";
    } catch (const AppError& error) {
        EXPECT_EQ(error.text(), QStringLiteral("Ungültige Anzahl zu kopierender Bytes (-1)."));
    }
}

} // namespace
