// SPDX-License-Identifier: GPL-3.0-or-later
// The built program as a process without a display: "kastello /P:... /S /X /F"
// writes an archive that peer tools accept, a UTF-16LE report, advances the
// profile's statistics, updates on a second run and exits 1 when a file
// cannot be read. Standard output holds only the result line of a completed
// run; standard error stays empty after a run without errors, and holds the
// report's errors or the failure (a cron line that discards standard output
// still mails them).
#include "app/profile/ini_file.h"
#include "app/run/backup_run.h"
#include "app/run/command_line.h"
#include "platform/file_system.h"
#include "tests/app/app_fixture.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using namespace app_testing;

// Runs the built program in the fixture's temporary folder and reads back its standard output,
// standard error, report and profile statistics.
class KastelloRunTest : public AppFixture {
protected:
    struct Result {
        int status;
        std::string out;
        std::string err;
    };

    Result kastello(const std::string& arguments)
    {
        // The subshell sends standard output and standard error to separate files in the temporary
        // folder, so they can be checked independently. These files are not in src/, so they are
        // never backed up.
        const std::string command =
            "(cd '" + m_dir.path() + "' && env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME='" + m_dir.path() +
            "/cfg' timeout 120 '" KASTELLO_BINARY "' " + arguments + " </dev/null >out.txt 2>err.txt)";
        Result result;
        // The status comes from runCommand, and the output files are read only after the process
        // has finished.
        result.status = testing_support::runCommand(command);
        result.out = fileText(path("out.txt"));
        result.err = fileText(path("err.txt"));
        return result;
    }

    QString report()
    {
        const std::vector<std::uint8_t> bytes = testing_support::readFileBytes(m_dir.file("ziel/sicherung.TXT"));
        EXPECT_GE(bytes.size(), 2U);
        // The report must begin with the bytes FF FE. If it does not, the test fails and an empty
        // string is returned, so the checks that follow fail without reading past the end of the
        // data.
        if (bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != 0xFE) {
            ADD_FAILURE() << "no UTF-16LE byte-order mark";
            return QString();
        }
        QString text;
        // Each pair of bytes is read low byte first, so 5A 00 becomes 'Z'. A single leftover odd
        // byte at the end is ignored.
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
            text += QChar(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
        }
        return text;
    }

    // Reads a value from the profile's [Info] section, where the run keeps its statistics such as
    // LblCount.
    QString statistic(const char* key)
    {
        const app::TvelIniFile profile(path("profil.kst"));
        return profile.readString(QStringLiteral("Info"), QString::fromLatin1(key), QString());
    }

    void writeProfile(const std::string& auswahl)
    {
        // Each call rewrites the whole profile. It sets the target zip, saves a report and checks
        // the archive, has one selection line of src/ plus the given patterns (for example
        // "*.*;rohr"), and resets LblCount to 0.
        write("profil.kst", "[Options]\nBackupDir=" + m_dir.file("ziel/sicherung.zip") +
                                "\nCbxSaveProt=1\nChkCheckArchive=1\n[Backup]\n0=" + m_dir.file("src/") + auswahl +
                                "|Quelle\n[Info]\nLblCount=0\n");
    }

    std::string resultLine(const char* counts, bool withReport = true)
    {
        // The expected standard-output line is the counts, then the archive and, optionally, the
        // report path, ending in a newline.
        return std::string("Sicherung abgeschlossen: ") + counts + " Archiv: " + m_dir.file("ziel/sicherung.zip") +
               "." + (withReport ? " Protokoll: " + m_dir.file("ziel/sicherung.TXT") : std::string()) + "\n";
    }
};

TEST_F(KastelloRunTest, UnattendedRunsWriteUpdateAndReport)
{
    write("src/a.txt", "erste Datei");
    write("src/ordner/b.txt", std::string(20000, 'b'));
    write("src/ordner/c.bin", std::string(3000, '\x01'));
    write("ziel/.keep", "");
    writeProfile("*.*");
    // The path is quoted in single quotes for the shell command built by kastello().
    const std::string profile = " '/P:" + m_dir.file("profil.kst") + "' /S /X /F";

    Result first = kastello(profile);
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, resultLine("3 Datei(en) hinzugefügt, 0 aktualisiert, 0 Fehler."));
    EXPECT_EQ(first.err, "");
    const std::string archive = m_dir.file("ziel/sicherung.zip");
    // Each checker runs only if it is installed; otherwise this part is skipped quietly.
    if (testing_support::haveProgram("unzip")) {
        EXPECT_EQ(testing_support::runCommand("unzip -tq '" + archive + "' >/dev/null"), 0);
    }
    if (testing_support::haveProgram("7zz")) {
        EXPECT_EQ(testing_support::runCommand("7zz t '" + archive + "' >/dev/null"), 0);
    }
    QString text = report();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Zusammenfassung:\r\n"))) << text.toStdString();
    // 11 + 20000 + 3000 = 23011 bytes, and 23011 / 1024 ≈ 22.5, which the report shows as 22 KB.
    EXPECT_TRUE(text.contains(QStringLiteral("\r\nHinzugefügt: 3 Datei(en), 22 KB\r\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\r\nFehler:\r\nKeine\r\n")));
    EXPECT_TRUE(text.contains(qs(m_dir.file("src/ordner/b.txt")) + QStringLiteral("\r\n")));
    // The count was reset to 0 by writeProfile, so one run raises it to 1.
    EXPECT_EQ(statistic("LblCount"), QStringLiteral("1"));
    EXPECT_FALSE(statistic("LblLastDate").isEmpty());

    write("src/a.txt", "erste Datei, geändert");
    const std::string changed = m_dir.file("src/a.txt");
    // The last-write time is moved forward so the second run sees a.txt as changed, even when both
    // writes fall in the same clock tick.
    ASSERT_TRUE(platform::setFileTime(changed, *platform::lastWriteTime(changed) + 10));
    write("src/d.txt", "neu");
    Result second = kastello(profile);
    EXPECT_EQ(second.status, 0) << second.err;
    // b.txt and c.bin are unchanged and so are not counted. The edited a.txt counts as updated and
    // the new d.txt as added.
    EXPECT_EQ(second.out, resultLine("1 Datei(en) hinzugefügt, 1 aktualisiert, 0 Fehler."));
    text = report();
    // The updated file is only a few bytes long and shows as 0 KB.
    EXPECT_TRUE(text.contains(QStringLiteral("\r\nAktualisiert: 1 Datei(en), 0 KB\r\n"))) << text.toStdString();
    // The saved list names the changed file first and then the new one, each followed by CRLF.
    EXPECT_TRUE(text.contains(QStringLiteral("\r\nGesichert:\r\n") + qs(changed) + QStringLiteral("\r\n") +
                              qs(m_dir.file("src/d.txt")) + QStringLiteral("\r\n")))
        << text.toStdString();
    EXPECT_EQ(statistic("LblCount"), QStringLiteral("2"));
    if (testing_support::haveProgram("unzip")) {
        std::string listing;
        // unzip -p prints the content of the matching entry, which shows that the archive now
        // holds the edited text.
        EXPECT_EQ(testing_support::runCommand("unzip -p '" + archive + "' '*a.txt'", &listing), 0);
        EXPECT_EQ(listing, "erste Datei, geändert");
    }
}

TEST_F(KastelloRunTest, EncryptionWithoutPasswordWritesButExitsWithOne)
{
    write("src/a.txt", "geheim gedacht");
    write("ziel/.keep", "");
    // Encryption is requested, but the password is empty.
    write("profil.kst", "[Options]\nBackupDir=" + m_dir.file("ziel/sicherung.zip") +
                            "\nEncrypt=1\nPsw=\nCbxSaveProt=1\n[Backup]\n0=" + m_dir.file("src/") +
                            "*.*|Quelle\n[Info]\nLblCount=0\n");
    Result result = kastello(" '/P:" + m_dir.file("profil.kst") + "' /S /X /F");
    // The archive is still written, unencrypted. This counts as one error, so the exit status is 1
    // and the error is named on standard error and in the report.
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(result.out, resultLine("1 Datei(en) hinzugefügt, 0 aktualisiert, 1 Fehler."));
    EXPECT_EQ(result.err, "Fehler: " + app::UnencryptedArchiveReportLine().toStdString() + "\n");
    EXPECT_TRUE(report().contains(QStringLiteral("\r\nFehler:\r\nDas Archiv ist nicht verschlüsselt, da kein "
                                                 "Passwort angegeben wurde")))
        << report().toStdString();
    if (testing_support::haveProgram("unzip")) {
        std::string content;
        EXPECT_EQ(testing_support::runCommand("unzip -p '" + m_dir.file("ziel/sicherung.zip") + "'", &content), 0);
        EXPECT_EQ(content, "geheim gedacht") << "written, readable without a password";
    }
}

TEST_F(KastelloRunTest, AnUnreadableFileExitsWithOneAndIsNamed)
{
    write("src/a.txt", "lesbar");
    // A named pipe that nothing writes to. The run reports it as an open or locked file.
    ASSERT_EQ(::mkfifo(m_dir.file("src/rohr").c_str(), 0600), 0);
    write("ziel/.keep", "");
    writeProfile("*.*;rohr");
    Result result = kastello(" '/P:" + m_dir.file("profil.kst") + "' /S /X /F");
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(result.out, resultLine("1 Datei(en) hinzugefügt, 0 aktualisiert, 1 Fehler."));
    EXPECT_EQ(result.err, "Fehler: " + m_dir.file("src/rohr") + " - Datei offen/gesperrt\n");
    EXPECT_TRUE(report().contains(QStringLiteral("\r\nFehler:\r\n") + qs(m_dir.file("src/rohr")) +
                                  QStringLiteral(" - Datei offen/gesperrt\r\n")))
        << report().toStdString();
    // A run with an error still counts as a run.
    EXPECT_EQ(statistic("LblCount"), QStringLiteral("1"));
}

TEST_F(KastelloRunTest, AMisspeltSwitchIsRefusedWithoutABackup)
{
    write("src/a.txt", "x");
    write("ziel/.keep", "");
    writeProfile("*.*");
    // "/P" without a colon is treated as an unknown switch, just like "-S" and "/Z".
    for (const char* misspelt : {"-S", "/Z", "/P" /* no ":" */}) {
        SCOPED_TRACE(misspelt);
        // The misspelt switch comes after /S, so the whole command line must be rejected before
        // any backup begins. No archive is written and LblCount stays 0.
        Result result = kastello(" '/P:" + m_dir.file("profil.kst") + "' /S '" + misspelt + "' /X /F");
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "Fehler: " + app::UnknownSwitchText(QString::fromUtf8(misspelt)).toStdString() + "\n");
        EXPECT_FALSE(platform::fileExists(m_dir.file("ziel/sicherung.zip")));
        EXPECT_EQ(statistic("LblCount"), QStringLiteral("0"));
    }
}

TEST_F(KastelloRunTest, ARefusedRunExitsWithTwo)
{
    write("src/a.txt", "x");
    // Because standard input is /dev/null, the console gives its default answer, No, to the
    // question about creating the folder.
    writeProfile("*.*"); // the target folder "ziel" does not exist: the question's default answer is No
    Result result = kastello(" '/P:" + m_dir.file("profil.kst") + "' /S /X /F");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("Zielverzeichnis erstellen: Das Zielverzeichnis"), std::string::npos) << result.err;
    // The question is printed first and the failure line last. The target folder is not created.
    EXPECT_TRUE(result.err.ends_with("\nSicherung fehlgeschlagen.\n")) << result.err;
    EXPECT_FALSE(platform::directoryExists(m_dir.file("ziel")));
    EXPECT_EQ(statistic("LblCount"), QStringLiteral("0"));
}

} // namespace

// /Q: a run that succeeds prints nothing; one with errors still names them
// on standard error. A relative /P: path is found in the current folder.
TEST_F(KastelloRunTest, QuietRunPrintsOnlyWhatWentWrong)
{
    write("src/a.txt", "lesbar");
    write("ziel/.keep", "");
    writeProfile("*.*");
    struct Case {
        const char* what;
        bool unreadable; // a named pipe the run cannot read
        int status;
        bool errors; // standard error names the pipe
    };
    // The second case builds on the first: the archive from the success case is already there, and
    // the pipe and the new profile are added on top of it.
    for (const Case& c : {Case{"success", false, 0, false}, Case{"an unreadable file", true, 1, true}}) {
        SCOPED_TRACE(c.what);
        if (c.unreadable) {
            ASSERT_EQ(::mkfifo(m_dir.file("src/rohr").c_str(), 0600), 0);
            writeProfile("*.*;rohr");
        }
        // The relative profile name is resolved against the working directory, which kastello()
        // sets to the temporary folder.
        Result result = kastello(" /P:profil.kst /S /X /F /Q");
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_EQ(result.out, "");
        if (c.errors) {
            EXPECT_EQ(result.err, "Fehler: " + m_dir.file("src/rohr") + " - Datei offen/gesperrt\n");
        } else {
            EXPECT_EQ(result.err, "");
        }
    }
}

TEST_F(KastelloRunTest, VersionNamesTheProgramAndItsLibraries)
{
    Result result = kastello("--version");
    EXPECT_EQ(result.status, 0) << result.err;
    // rfind with start position 0 can only match at the beginning, so this checks that the output
    // starts with the program name.
    EXPECT_EQ(result.out.rfind("kastello (Kastello) ", 0), 0u) << result.out;
    // Each library name must start a line of its own in the version output.
    for (const char* library : {"\nQt 6.", "\nzlib 1.", "\nlibdeflate 1.", "\nOpenSSL ", "\nlibcurl "}) {
        EXPECT_NE(result.out.find(library), std::string::npos) << library << "\n" << result.out;
    }
}
