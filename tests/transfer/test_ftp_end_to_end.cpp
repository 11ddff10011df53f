// SPDX-License-Identifier: GPL-3.0-or-later
// The whole program without a display: "kastello /P:... /S /X /F" with the
// FTP upload switched on sends archive and report to a real FTP server and
// exits 0; the password shows up nowhere. A failed upload is a run error:
// a line in the report and exit status 1.
#include "app/message_service.h"
#include "app/run/ftp_upload_step.h"
#include "app/text_helpers.h"
#include "tests/support/temp_dir.h"
#include "tests/transfer/ftp_test_server.h"
#include "tests/transfer/recording_messages.h"
#include "transfer/ftp_upload.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <filesystem>

namespace fs = std::filesystem;

TEST(FtpEndToEnd, UnattendedBackupUploadsArchiveAndReport)
{
    // The test is skipped, not failed, where the FTP server cannot run.
    if (transfer_testing::FtpTestServer::pythonWithPyftpdlib().empty()) {
        GTEST_SKIP() << "pyftpdlib is not installed (scripts/install-deps.sh installs python3-pyftpdlib)";
    }
    testing_support::TempDir dir;
    // server is the FTP home, and ablage is the folder the profile's EdtFTPPath names.
    fs::create_directories(dir.file("server/ablage"));
    transfer_testing::FtpServerOptions options;
    transfer_testing::FtpTestServer server(dir.file("server"), dir.file("ftp.log"), options);

    dir.write("src/brief.txt", "Sehr geehrte Damen und Herren\n");
    dir.write("src/daten.bin", std::string(20000, '\x42'));
    // The profile holds the password scrambled, as the program reads it, so the plain password
    // appears only in options.
    const std::string scrambled = app::ScrambleText(QString::fromStdString(options.password)).toStdString();
    // With CbxSaveProt=1 the run is expected to keep a report sicherung.TXT beside the archive and
    // upload it too. With ChkFTPNoAccess=1 it is expected to send the SITE CHMOD checked below.
    dir.write("profil.kst", "[Options]\nBackupDir=" + dir.file("ziel/sicherung.zip") +
                                "\nCbxSaveProt=1\n[Backup]\n0=" + dir.file("src/") +
                                "*.*|Quelle\n[FTP]\nChkFTP=1\n"
                                "EdtFTPHost=127.0.0.1\nEdtFTPPort=" +
                                std::to_string(server.port()) + "\nEdtFTPUser=" + options.user + "\nEdtFTPPsw=" +
                                scrambled + "\nEdtFTPPath=ablage\nChkFTPNoAccess=1\n[Info]\nLblCount=0\n");
    fs::create_directories(dir.file("ziel"));
    std::string out;
    // Unsetting DISPLAY and WAYLAND_DISPLAY runs the program without a display, and
    // XDG_CONFIG_HOME keeps its settings inside the temporary folder. timeout ends a hung run
    // after 120 seconds, and stdin from /dev/null leaves nothing to wait for. Only standard output
    // is captured here.
    const int status = testing_support::runCommand(
        "cd '" + dir.path() + "' && env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME='" + dir.file("cfg") +
            "' timeout 120 '" KASTELLO_BINARY "' '/P:" + dir.file("profil.kst") + "' /S /X /F </dev/null",
        &out);
    EXPECT_EQ(status, 0) << out;
    // The uploaded archive and report must equal the local ones byte for byte.
    EXPECT_EQ(testing_support::readFileBytes(dir.file("server/ablage/sicherung.zip")),
              testing_support::readFileBytes(dir.file("ziel/sicherung.zip")));
    EXPECT_EQ(testing_support::readFileBytes(dir.file("server/ablage/sicherung.TXT")),
              testing_support::readFileBytes(dir.file("ziel/sicherung.TXT")));
    bool chmodSent = false;
    for (const std::string& line : server.commands()) {
        chmodSent = chmodSent || line.find("SITE CHMOD 640 sicherung.zip") != std::string::npos;
    }
    EXPECT_TRUE(chmodSent);
    EXPECT_EQ(out.find(options.password), std::string::npos) << out;
    // The next save of the profile stores the password protected, never in the clear.
    EXPECT_EQ(testing_support::readFileText(dir.file("profil.kst")).find(options.password), std::string::npos);
}

namespace {

using transfer_testing::RecordingMessages;

// Unlike the first test, this profile sets CbxSaveProt=2 and ChkFTPDeleteLocal=1. The user is
// fixed to sicherung, and the password is scrambled the same way.
std::string profileWithFtp(const testing_support::TempDir& dir, const std::string& port, const std::string& password,
                           const std::string& folder)
{
    return "[Options]\nBackupDir=" + dir.file("ziel/sicherung.zip") +
           "\nCbxSaveProt=2\n[Backup]\n0=" + dir.file("src/") +
           "*.*|Quelle\n[FTP]\nChkFTP=1\nEdtFTPHost=127.0.0.1\nEdtFTPPort=" + port +
           "\nEdtFTPUser=sicherung\nEdtFTPPsw=" + app::ScrambleText(QString::fromStdString(password)).toStdString() +
           "\nEdtFTPPath=" + folder + "\nChkFTPDeleteLocal=1\n[Info]\nLblCount=0\n";
}

// The report file (UTF-16LE with a byte-order mark) as UTF-8.
std::string reportText(const std::string& file)
{
    const std::vector<std::uint8_t> bytes = testing_support::readFileBytes(file);
    QString text;
    // Starting at 2 skips the byte-order mark. Each pair is low byte then high byte, e.g. 0x41
    // 0x00 gives 'A', and an odd last byte is dropped by i + 1 < size. A file of two bytes or
    // fewer gives "".
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        text += QChar(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
    }
    return text.toStdString();
}

} // namespace

TEST(FtpEndToEnd, FailedUploadIsARunErrorOfTheUnattendedRun)
{
    if (transfer_testing::FtpTestServer::pythonWithPyftpdlib().empty()) {
        GTEST_SKIP() << "pyftpdlib is not installed (scripts/install-deps.sh installs python3-pyftpdlib)";
    }
    testing_support::TempDir dir;
    fs::create_directories(dir.file("server/ablage"));
    // A folder where the archive should go: the server refuses the STOR.
    fs::create_directories(dir.file("server/besetzt/sicherung.zip"));
    transfer_testing::FtpServerOptions options;
    transfer_testing::FtpTestServer server(dir.file("server"), dir.file("ftp.log"), options);
    const std::string port = std::to_string(server.port());
    // A port with nothing listening, for the case whose connection is refused.
    const std::string closedPort = std::to_string(transfer_testing::unusedPort());
    dir.write("src/brief.txt", "Sehr geehrte Damen und Herren\n");

    // Each case fails one step: the login with a wrong password, the store onto a name that is a
    // directory, or the connection itself.
    const struct {
        const char* name;
        std::string port;
        std::string password;
        const char* folder;
        const char* reason; // part of the report line
    } cases[] = {
        {"refused login", port, "Falsches-Passwort", "ablage", "Anmeldung als \"sicherung\" abgelehnt"},
        {"refused STOR", port, options.password, "besetzt", "konnte nicht auf dem FTP-Server gespeichert werden"},
        {"nothing listens", closedPort, options.password, "ablage", "Keine Verbindung zum FTP-Server"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The target folder is emptied for each case, so the archive checked below is this run's.
        fs::remove_all(dir.file("ziel"));
        fs::create_directories(dir.file("ziel"));
        dir.write("profil.kst", profileWithFtp(dir, c.port, c.password, c.folder));
        std::string out;
        // Here stderr is merged with 2>&1, since the run's error lines are looked for in out. Exit
        // status 1 marks a run error.
        const int status = testing_support::runCommand(
            "cd '" + dir.path() + "' && env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME='" + dir.file("cfg") +
                "' timeout 120 '" KASTELLO_BINARY "' '/P:" + dir.file("profil.kst") + "' /S /X /F </dev/null 2>&1",
            &out);
        EXPECT_EQ(status, 1) << out;
        EXPECT_NE(out.find("FTP-Fehler"), std::string::npos) << out;
        // The summary must count exactly this one error and name the kept archive.
        EXPECT_NE(out.find(" 1 Fehler. Archiv: " + dir.file("ziel/sicherung.zip")), std::string::npos) << out;
        // Saved because of the failure ("only with errors"), kept beside the
        // kept archive although ChkFTPDeleteLocal is set.
        EXPECT_TRUE(fs::exists(dir.file("ziel/sicherung.zip")));
        const std::string report = reportText(dir.file("ziel/sicherung.TXT"));
        const auto line = report.find("Der Upload auf den FTP-Server ist fehlgeschlagen: ");
        ASSERT_NE(line, std::string::npos) << report;
        // The reason is searched for only after the heading, so it must be in the failure line or
        // follow it.
        EXPECT_NE(report.find(c.reason, line), std::string::npos) << report;
        // Neither the wrong nor the right password may show in the report.
        EXPECT_EQ(report.find(c.password), std::string::npos);
    }
}

TEST(FtpEndToEnd, UploadStepReturnsTimeOutAndStallOfARealServer)
{
    if (transfer_testing::FtpTestServer::pythonWithPyftpdlib().empty()) {
        GTEST_SKIP() << "pyftpdlib is not installed (scripts/install-deps.sh installs python3-pyftpdlib)";
    }
    testing_support::TempDir dir;
    transfer_testing::FtpServerOptions options;
    options.stallData = true;
    fs::create_directories(dir.file("server"));
    transfer_testing::FtpTestServer stalling(dir.file("server"), dir.file("ftp.log"), options);
    // The silent listener serves the case without a greeting, and the stalling server serves the
    // stalled transfer.
    transfer_testing::SilentListener silent;
    // More than the socket buffers of both ends take in.
    const QString archive = QString::fromStdString(dir.write("stau.zip", std::string(24u << 20, '\x42')));
    const struct {
        const char* name;
        std::uint16_t port;
        const char* reason;
    } cases[] = {
        {"no greeting: time-out", silent.port(), "nicht innerhalb von 1 Sekunde gemeldet"},
        {"stalled transfer", stalling.port(), "1 Sekunde lang weder geantwortet noch Daten angenommen"},
    };
    // quickly runs the real transfer with both timeouts cut to one second, so each case fails
    // within about a second.
    const app::FtpTransfer quickly = [](const transfer::FtpUploadSettings& settings,
                                        transfer::UploadObserver& observer) {
        transfer::FtpUploadSettings quick = settings;
        quick.connectTimeout = std::chrono::seconds(1);
        quick.stallTimeout = std::chrono::seconds(1);
        transfer::UploadToFtp(quick, observer);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app::ProfileFields profile;
        profile.EdtFTPHost = QStringLiteral("127.0.0.1");
        profile.EdtFTPPort = QString::number(c.port);
        profile.EdtFTPUser = QString::fromStdString(options.user);
        profile.EdtFTPPsw = QString::fromStdString(options.password);
        // ChkFTPDeleteLocal is set, yet the archive must remain after the failed upload.
        profile.ChkFTPDeleteLocal = true;
        RecordingMessages messages;
        const app::FtpUploadResult result = app::UploadToFtp(profile, archive, QString(), messages, nullptr, quickly);
        EXPECT_FALSE(result.uploaded());
        EXPECT_TRUE(result.error.contains(QString::fromUtf8(c.reason))) << result.error.toStdString();
        // Exactly one message box is expected: the error with the prefix "FTP-Fehler: ".
        EXPECT_EQ(messages.boxes, QStringList{QStringLiteral("FTP-Fehler: ") + result.error});
        EXPECT_TRUE(QFileInfo::exists(archive));
    }
}
