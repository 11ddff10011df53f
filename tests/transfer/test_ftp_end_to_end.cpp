// SPDX-License-Identifier: GPL-3.0-or-later
// The whole program without a display: "kastello /P:... /S /X /F" with the
// FTP upload switched on sends archive and report to a real FTP server and
// exits 0; the password shows up nowhere.
#include "app/text_helpers.h"
#include "tests/support/temp_dir.h"
#include "tests/transfer/ftp_test_server.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

TEST(FtpEndToEnd, UnattendedBackupUploadsArchiveAndReport)
{
    if (transfer_testing::FtpTestServer::pythonWithPyftpdlib().empty()) {
        GTEST_SKIP() << "pyftpdlib is not installed (scripts/install-deps.sh installs python3-pyftpdlib)";
    }
    testing_support::TempDir dir;
    fs::create_directories(dir.file("server/ablage"));
    transfer_testing::FtpServerOptions options;
    transfer_testing::FtpTestServer server(dir.file("server"), dir.file("ftp.log"), options);

    dir.write("src/brief.txt", "Sehr geehrte Damen und Herren\n");
    dir.write("src/daten.bin", std::string(20000, '\x42'));
    const std::string scrambled = app::ScrambleText(QString::fromStdString(options.password)).toStdString();
    dir.write("profil.kst", "[Options]\nBackupDir=" + dir.file("ziel/sicherung.zip") +
                                "\nCbxSaveProt=1\n[Backup]\n0=" + dir.file("src/") + "*.*|Quelle\n[FTP]\nChkFTP=1\n"
                                "EdtFTPHost=127.0.0.1\nEdtFTPPort=" + std::to_string(server.port()) +
                                "\nEdtFTPUser=" + options.user + "\nEdtFTPPsw=" + scrambled +
                                "\nEdtFTPPath=ablage\nChkFTPNoAccess=1\n[Info]\nLblCount=0\n");
    fs::create_directories(dir.file("ziel"));
    std::string out;
    const int status = testing_support::runCommand(
        "cd '" + dir.path() + "' && env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME='" + dir.file("cfg") +
            "' timeout 120 '" KASTELLO_BINARY "' '/P:" + dir.file("profil.kst") + "' /S /X /F </dev/null",
        &out);
    EXPECT_EQ(status, 0) << out;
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
