// SPDX-License-Identifier: GPL-3.0-or-later
// Listing and downloading through the SFTP target (a real OpenSSH sshd) and
// the FTP target (a real FTP server), both on loopback: copies arrive byte
// for byte, and a missing name, a cancel or a file whose size changes while
// it is fetched leave nothing behind in the local folder.
#include "tests/support/temp_dir.h"
#include "tests/transfer/ftp_test_server.h"
#include "tests/transfer/remote_test_support.h"
#include "tests/transfer/sshd_test_server.h"
#include "transfer/errors.h"
#include "transfer/remote_target.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

namespace fs = std::filesystem;

namespace {

using transfer_testing::namesIn;
using transfer_testing::Recorder;

// Every byte value, in an order that no short pattern repeats.
std::string mixedBytes(std::size_t size)
{
    std::string out(size, '\0');
    // The product term alone repeats every 256 bytes, because i × 7919 modulo 256 depends only on
    // i modulo 256. The i >> 11 term adds one every 2048 bytes, so each 2048-byte stretch is
    // shifted against the one before.
    for (std::size_t i = 0; i < size; ++i)
        out[i] = static_cast<char>((i * 7919 + (i >> 11)) & 0xFF);
    return out;
}

// One kind of target with its server: the folder the server stores in and
// the target that reaches it.
class RemoteDownload : public ::testing::TestWithParam<const char*> {
protected:
    // Both kinds get the two folders. The SFTP server serves ablage directly, while the FTP server
    // is rooted at ftp_home and its ablage subfolder is the target folder. A missing sshd or
    // pyftpdlib skips the test instead of failing it, and then neither server pointer is set.
    void SetUp() override
    {
        fs::create_directories(m_dir.file("ablage"));
        fs::create_directories(m_dir.file("lokal"));
        if (std::string(GetParam()) == "sftp") {
            if (transfer_testing::SshdTestServer::sshdProgram().empty())
                GTEST_SKIP() << "sshd is not installed (scripts/install-deps.sh installs openssh-server)";
            m_sshd = transfer_testing::SshdTestServer::startIn(m_dir);
        } else {
            if (transfer_testing::FtpTestServer::pythonWithPyftpdlib().empty())
                GTEST_SKIP() << "python3-pyftpdlib is not installed (scripts/install-deps.sh installs it)";
            fs::create_directories(m_dir.file("ftp_home/ablage"));
            m_ftp = std::make_unique<transfer_testing::FtpTestServer>(m_dir.file("ftp_home"), m_dir.file("ftp.log"),
                                                                      m_ftpOptions);
        }
    }

    // The folder the target's files lie in.
    [[nodiscard]] std::string stored(const std::string& name) const
    {
        // Whether m_sshd is set decides the layout. With FTP, stored("a.zip") gives
        // <temp>/ftp_home/ablage/a.zip, which is the file the target reaches as ablage/a.zip.
        return (m_sshd ? m_dir.file("ablage") : m_dir.file("ftp_home") + "/ablage") + "/" + name;
    }

    // Opens with truncation, so storing the same name again replaces the old content. The ASSERT
    // only returns from this helper, so the calling test goes on after a bad write.
    void store(const std::string& name, const std::string& content) const
    {
        std::ofstream out(stored(name), std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        ASSERT_TRUE(out.good()) << stored(name);
    }

    // Each call builds a fresh target from settings, so a test that needs another connection
    // simply calls it again. The SFTP URL carries the absolute folder path after the port and ends
    // in a slash, and its known-hosts list names only the temp dir's known_hosts file. The FTP
    // target gets its folder relative to the server's root.
    [[nodiscard]] std::unique_ptr<transfer::RemoteTarget> open() const
    {
        if (m_sshd) {
            transfer::RemoteSettings s;
            s.url = "sftp://127.0.0.1:" + std::to_string(m_sshd->port()) + m_dir.file("ablage") + "/";
            s.user = transfer_testing::SshdTestServer::user();
            s.keyFile = m_sshd->clientKey();
            s.knownHostsFiles = {m_dir.file("known_hosts")};
            s.connectTimeout = std::chrono::seconds(20);
            return transfer::OpenRemoteTarget(s);
        }
        transfer::FtpUploadSettings s;
        s.host = "127.0.0.1";
        s.portText = std::to_string(m_ftp->port());
        s.user = m_ftpOptions.user;
        s.password = m_ftpOptions.password;
        s.remoteFolder = "ablage";
        s.connectTimeout = std::chrono::seconds(10);
        s.stallTimeout = std::chrono::seconds(10);
        return std::make_unique<transfer::FtpTarget>(s);
    }

    [[nodiscard]] std::string local(const std::string& name) const { return m_dir.file("lokal/" + name); }

    // The error of a download that must fail.
    transfer::RemoteErrorKind failedDownload(const std::string& name, Recorder& recorder,
                                             transfer::RemoteErrorKind expected)
    {
        try {
            open()->download(name, local(name), recorder);
        } catch (const transfer::ERemoteError& error) {
            for (const std::string& line : recorder.lines)
                EXPECT_EQ(line.find(m_ftpOptions.password), std::string::npos) << line;
            EXPECT_EQ(std::string(error.what()).find(m_ftpOptions.password), std::string::npos);
            if (error.kind() != expected)
                ADD_FAILURE() << error.what();
            return error.kind();
        }
        ADD_FAILURE() << "the download of " << name << " succeeded";
        return transfer::RemoteErrorKind::Protocol;
    }

    // Declared first, so it is destroyed last, after both server objects are gone.
    testing_support::TempDir m_dir;
    // Used both when the FTP server starts and in open(), so the target logs in with the same user
    // and password the server was started with.
    transfer_testing::FtpServerOptions m_ftpOptions;
    // Once SetUp has not skipped, exactly one of these two is set. A non-null m_sshd chooses SFTP
    // in stored() and open().
    std::unique_ptr<transfer_testing::SshdTestServer> m_sshd;
    std::unique_ptr<transfer_testing::FtpTestServer> m_ftp;
};

} // namespace

TEST_P(RemoteDownload, ListsPlainFilesAndCopiesThemByteForByte)
{
    // An odd size, so it is no multiple of any power-of-two block size above one.
    const std::string big = mixedBytes(3 * 1024 * 1024 + 17);
    store("sicherung_2026-12-01.zip", big);
    store("leer.zip", "");
    store("mit Leerzeichen.zip", "PK\r\n\n");
    // The target folder holds a subfolder that the listing must leave out, which is why only three
    // entries are expected.
    fs::create_directories(stored("unterordner"));
    // A local file of the same name, which the download of the empty file must replace, leaving
    // zero bytes.
    m_dir.write("lokal/leer.zip", "eine ältere Datei gleichen Namens");

    Recorder recorder;
    auto target = open();
    std::vector<transfer::RemoteEntry> entries = target->list(recorder);
    // Sorted by name, so the test does not depend on the order the listing returns.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "leer.zip");
    EXPECT_EQ(entries[0].size, 0u);
    EXPECT_EQ(entries[1].name, "mit Leerzeichen.zip");
    EXPECT_EQ(entries[2].name, "sicherung_2026-12-01.zip");
    EXPECT_EQ(entries[2].size, big.size());

    // The sorted order makes the large file the last download, and the recorder checks below rely
    // on that.
    for (const auto& entry : entries)
        target->download(entry.name, local(entry.name), recorder);
    EXPECT_EQ(testing_support::readFileText(local("sicherung_2026-12-01.zip")), big);
    EXPECT_EQ(testing_support::readFileText(local("mit Leerzeichen.zip")), "PK\r\n\n");
    EXPECT_EQ(testing_support::readFileText(local("leer.zip")), "");
    EXPECT_EQ(namesIn(m_dir.file("lokal")),
              (std::vector<std::string>{"leer.zip", "mit Leerzeichen.zip", "sicherung_2026-12-01.zip"}));
    // The last copy's progress: announced and done.
    EXPECT_EQ(recorder.begun, big.size());
    EXPECT_EQ(recorder.lastDone, big.size());
    // Only the user may read the copies.
    EXPECT_EQ(fs::status(local("sicherung_2026-12-01.zip")).permissions() &
                  (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none);
}

TEST_P(RemoteDownload, FailuresLeaveNothingInTheLocalFolder)
{
    const std::size_t size = 24 * 1024 * 1024;
    // The missing name never exists on the server. The two resize cases change the stored file
    // after its size was listed, growing it by 4096 bytes or cutting it to 1000 bytes, and expect
    // a Verify error.
    const struct Case {
        const char* what;
        const char* name;
        std::uint64_t cancelAfterBytes;
        // Runs when the transfer starts, after the size was listed.
        std::function<void(const std::string& storedPath)> meanwhile;
        transfer::RemoteErrorKind kind;
    } cases[] = {
        {"missing name", "fehlt.zip", 0, nullptr, transfer::RemoteErrorKind::Missing},
        {"cancel", "gross.zip", 1, nullptr, transfer::RemoteErrorKind::Canceled},
        {"grown on the server", "gross.zip", 0,
         [](const std::string& path) { fs::resize_file(path, fs::file_size(path) + 4096); },
         transfer::RemoteErrorKind::Verify},
        {"shrunk on the server", "gross.zip", 0, [](const std::string& path) { fs::resize_file(path, 1000); },
         transfer::RemoteErrorKind::Verify},
    };
    // Every case uses the same folder, so gross.zip is stored anew each time to undo the previous
    // case's resize.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store("gross.zip", mixedBytes(size));
        Recorder recorder;
        recorder.cancelAfterBytes = c.cancelAfterBytes;
        if (c.meanwhile)
            recorder.onBegin = [&] { c.meanwhile(stored(c.name)); };
        EXPECT_EQ(failedDownload(c.name, recorder, c.kind), c.kind);
        // After each failure the local folder must be empty, so no partial copy or temporary file
        // may stay behind.
        EXPECT_EQ(namesIn(m_dir.file("lokal")), std::vector<std::string>{});
    }
}

// Only for FTP targets.
class FtpRemoteDownload : public RemoteDownload {};

TEST_P(FtpRemoteDownload, AServerWithoutMlsdIsListedThroughList)
{
    // Stops the server from SetUp before starting one with noMlsd on the same ftp_home, which logs
    // to a second file.
    m_ftp.reset();
    m_ftpOptions.noMlsd = true;
    m_ftp =
        std::make_unique<transfer_testing::FtpTestServer>(m_dir.file("ftp_home"), m_dir.file("ftp2.log"), m_ftpOptions);
    store("sicherung_2026-12-01.zip", "Inhalt");
    store("mit Leerzeichen.zip", "PK");
    fs::create_directories(stored("unterordner"));
    Recorder recorder;
    auto target = open();
    std::vector<transfer::RemoteEntry> entries = target->list(recorder);
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    // The subfolder is left out here too, and the sizes of 2 and 6 bytes must still be right
    // without MLSD.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "mit Leerzeichen.zip");
    EXPECT_EQ(entries[0].size, 2u);
    EXPECT_EQ(entries[1].name, "sicherung_2026-12-01.zip");
    EXPECT_EQ(entries[1].size, 6u);
    target->download("sicherung_2026-12-01.zip", local("a.zip"), recorder);
    EXPECT_EQ(testing_support::readFileText(local("a.zip")), "Inhalt");
    const std::vector<std::string> commands = m_ftp->commands();
    // True when any recorded command line starts with verb. rfind at position 0 tests for a
    // prefix.
    const auto sent = [&commands](const std::string& verb) {
        return std::any_of(commands.begin(), commands.end(),
                           [&verb](const std::string& line) { return line.rfind(verb, 0) == 0; });
    };
    // Both verbs must have been sent: MLSD was tried, and LIST was used for the listing.
    EXPECT_TRUE(sent("MLSD"));
    EXPECT_TRUE(sent("LIST"));
}

// The name generator turns the parameter into the test-name suffix, giving names such as
// Targets/RemoteDownload.ListsPlainFilesAndCopiesThemByteForByte/sftp.
INSTANTIATE_TEST_SUITE_P(Targets, RemoteDownload, ::testing::Values("sftp", "ftp"),
                         [](const ::testing::TestParamInfo<const char*>& param) { return std::string(param.param); });
// Runs only with ftp, because its test restarts m_ftp.
INSTANTIATE_TEST_SUITE_P(Targets, FtpRemoteDownload, ::testing::Values("ftp"),
                         [](const ::testing::TestParamInfo<const char*>& param) { return std::string(param.param); });
