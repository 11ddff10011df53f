// SPDX-License-Identifier: GPL-3.0-or-later
// UploadToFtp against a real FTP server on the loopback interface, and
// against listeners that refuse or never answer.
#include "tests/support/temp_dir.h"
#include "tests/transfer/ftp_test_server.h"
#include "transfer/errors.h"
#include "transfer/ftp_upload.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;
using testing_support::readFileText;
using testing_support::TempDir;
using transfer::EFtpError;
using transfer::FtpErrorKind;
using transfer::FtpUploadSettings;
using transfer::UploadToFtp;
using transfer_testing::FtpServerOptions;
using transfer_testing::FtpTestServer;

// RecordingObserver keeps every status line and each file's announced size, but only the latest
// progress count. It can be made to throw or to ask for a cancel, so tests can check what
// UploadToFtp reported and how it reacts.
struct RecordingObserver final : transfer::UploadObserver {
    void onStatus(const std::string& line) override { statuses.push_back(line); }
    void onWorkBegin(std::uint64_t totalBytes) override
    {
        // This throws a std::logic_error, not an EFtpError, so a test can check that exceptions
        // other than the upload's own pass through UploadToFtp.
        if (throwOnWorkBegin)
            throw std::logic_error("observer failed");
        begins.push_back(totalBytes);
    }
    // Only the latest count is kept. ArchiveThenReportArriveByteForByte expects it to end at the
    // report's 4101 bytes, the last file's size.
    void onWork(std::uint64_t bytesDone) override { lastWork = bytesDone; }
    // With no cancelWhen set, the upload is never canceled.
    bool cancelRequested() override { return cancelWhen && cancelWhen(*this); }

    [[nodiscard]] bool showed(const std::string& line) const
    {
        // showed needs an exact line; anyContains needs only part of one.
        return std::find(statuses.begin(), statuses.end(), line) != statuses.end();
    }
    [[nodiscard]] bool anyContains(const std::string& text) const
    {
        return std::any_of(statuses.begin(), statuses.end(),
                           [&](const std::string& s) { return s.find(text) != std::string::npos; });
    }

    std::vector<std::string> statuses;
    std::vector<std::uint64_t> begins;
    std::uint64_t lastWork = 0;
    bool throwOnWorkBegin = false;
    std::function<bool(const RecordingObserver&)> cancelWhen;
};

// Bytes full of CR and LF in every combination, with all other byte values
// in between: an ASCII-mode transfer anywhere would change them.
std::string lineEndBytes(std::size_t size)
{
    // Each round adds one piece and then the byte i * 7 % 256, e.g. "\r\n" 0x00, then "\n" 0x07,
    // then "\r" 0x0E. A round adds at most 4 bytes, which the reserve of size + 8 covers, and
    // resize cuts the overshoot to exactly size.
    static constexpr const char* Pieces[] = {"\r\n", "\n", "\r", "\n\r", "\r\r\n"};
    std::string out;
    out.reserve(size + 8);
    for (unsigned i = 0; out.size() < size; ++i) {
        out += Pieces[i % 5];
        out += static_cast<char>(i * 7 % 256);
    }
    out.resize(size);
    return out;
}

// Runs the upload and returns its error; a success fails the test.
std::optional<EFtpError> uploadError(const FtpUploadSettings& settings, RecordingObserver& observer)
{
    try {
        // Only EFtpError is caught; any other exception propagates to the test.
        UploadToFtp(settings, observer);
    } catch (const EFtpError& error) {
        return error;
    }
    // A success returns nullopt after marking the test failed, so callers ASSERT_TRUE the result
    // before using it.
    ADD_FAILURE() << "the upload succeeded";
    return std::nullopt;
}

void expectSecretHidden(const std::string& secret, const RecordingObserver& observer, const std::string& message)
{
    EXPECT_FALSE(observer.anyContains(secret));
    EXPECT_EQ(message.find(secret), std::string::npos) << message;
}

// The commands that show the order of the upload: folder, stores,
// permissions, end.
std::vector<std::string> uploadCommands(const std::vector<std::string>& commands)
{
    std::vector<std::string> out;
    for (const std::string& line : commands) {
        // rfind(verb, 0) == 0 is a prefix test, and "QUIT" has no blank because it takes no
        // argument. Lines such as USER, PASS or TYPE are dropped, and each line matches at most
        // one verb.
        for (const char* verb : {"CWD ", "STOR ", "SITE ", "QUIT"}) {
            if (line.rfind(verb, 0) == 0)
                out.push_back(line);
        }
    }
    return out;
}

// Sets an environment variable for the lifetime of the guard.
class EnvironmentGuard {
public:
    // The old value, if any, is saved before setenv overwrites it.
    EnvironmentGuard(const char* name, const std::string& value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~EnvironmentGuard()
    {
        // The destructor puts back the saved value, or unsets a variable that did not exist
        // before, so other tests see the environment as it was.
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    EnvironmentGuard(const EnvironmentGuard&) = delete;
    EnvironmentGuard& operator=(const EnvironmentGuard&) = delete;

private:
    // m_name is not owned, so the name must outlive the guard; string literals are passed here.
    const char* m_name;
    std::optional<std::string> m_old;
};

class FtpUploadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (FtpTestServer::pythonWithPyftpdlib().empty())
            GTEST_SKIP() << "python3-pyftpdlib is not installed (scripts/install-deps.sh installs it)";
    }

    // Starts (or restarts) the server on a fresh home folder.
    void startServer(const FtpServerOptions& options = {})
    {
        // The old server is stopped before the new one starts. Each start gets a new home (home1,
        // home2, ...) and its own commands log, so files and commands of an earlier server never
        // mix in.
        m_server.reset();
        m_options = options;
        m_home = m_dir.file("home" + std::to_string(++m_serverCount));
        fs::create_directories(m_home);
        m_server = std::make_unique<FtpTestServer>(
            m_home, m_dir.file("commands" + std::to_string(m_serverCount) + ".log"), options);
    }

    [[nodiscard]] FtpUploadSettings settings(const std::string& archive, const std::string& report = {}) const
    {
        FtpUploadSettings s;
        s.host = "127.0.0.1";
        s.portText = std::to_string(m_server->port());
        s.user = m_options.user;
        s.password = m_options.password;
        s.archivePath = archive;
        s.reportPath = report;
        s.connectTimeout = std::chrono::seconds(10);
        s.stallTimeout = std::chrono::seconds(10);
        return s;
    }

    // The path on disk of a file the server stores at relative within the user's FTP home.
    [[nodiscard]] std::string remote(const std::string& relative) const { return m_home + "/" + relative; }

    TempDir m_dir;
    std::string m_home;
    FtpServerOptions m_options;
    std::unique_ptr<FtpTestServer> m_server;
    int m_serverCount = 0;
};

// Only a whole decimal number from 1 to 65535 counts, with leading zeros and surrounding blanks
// allowed. A sign, an inner blank, 0, or a number past 65535 or too long for any integer gives the
// default 21.
TEST(PortFromText, WholeNumbersInRangeElse21)
{
    const struct {
        const char* text;
        std::uint16_t port;
    } cases[] = {
        {"21", 21},
        {"0021", 21},
        {"2121", 2121},
        {" 990 ", 990},
        {"65535", 65535},
        {"", 21},
        {"abc", 21},
        {"21a", 21},
        {"-21", 21},
        {"+21", 21},
        {"0", 21},
        {"65536", 21},
        {"99999999999999999999", 21},
        {"2 1", 21},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        EXPECT_EQ(transfer::PortFromText(c.text), c.port);
    }
}

TEST_F(FtpUploadTest, ArchiveThenReportArriveByteForByte)
{
    startServer();
    fs::create_directories(remote("ablage"));
    const std::string archive = m_dir.write("local/Sicherung_2024-05-01.zip", lineEndBytes(300000));
    const std::string report =
        m_dir.write("local/Sicherung_2024-05-01.TXT", std::string("\xFF\xFE", 2) + lineEndBytes(4099));
    FtpUploadSettings s = settings(archive, report);
    // "00" before the port, e.g. "002121", checks that leading zeros are accepted.
    s.portText = "00" + s.portText;
    s.remoteFolder = "ablage";
    // A proxy named in the environment is not used.
    const std::string deadProxy = "http://127.0.0.1:" + std::to_string(transfer_testing::unusedPort());
    EnvironmentGuard proxies[] = {{"ftp_proxy", deadProxy}, {"all_proxy", deadProxy}, {"ALL_PROXY", deadProxy}};

    RecordingObserver observer;
    UploadToFtp(s, observer);

    EXPECT_EQ(readFileText(remote("ablage/Sicherung_2024-05-01.zip")), readFileText(archive));
    EXPECT_EQ(readFileText(remote("ablage/Sicherung_2024-05-01.TXT")), readFileText(report));
    EXPECT_TRUE(fs::exists(archive) && fs::exists(report));
    // The folder change comes first, then the archive before the report, then QUIT. Commands such
    // as USER or TYPE are filtered out by uploadCommands.
    const std::vector<std::string> expectedCommands = {"CWD ablage", "STOR Sicherung_2024-05-01.zip",
                                                       "STOR Sicherung_2024-05-01.TXT", "QUIT"};
    EXPECT_EQ(uploadCommands(m_server->commands()), expectedCommands);
    EXPECT_EQ(observer.begins, (std::vector<std::uint64_t>{300000, 4101}));
    EXPECT_EQ(observer.lastWork, 4101u);

    const std::string at = "127.0.0.1:" + std::to_string(m_server->port());
    const std::vector<std::string> expectedStatuses = {
        "Hostname 127.0.0.1 wird aufgelöst ...",
        "Verbindung mit " + at + " wird hergestellt ...",
        "Verbunden mit " + at + ".",
        "Anmeldung als \"sicherung\" ...",
        "Angemeldet.",
        "Wechsel in das Verzeichnis \"ablage\" ...",
        "Datei \"Sicherung_2024-05-01.zip\" wird übertragen ...",
        "Datei \"Sicherung_2024-05-01.zip\" übertragen.",
        "Datei \"Sicherung_2024-05-01.TXT\" wird übertragen ...",
        "Datei \"Sicherung_2024-05-01.TXT\" übertragen.",
        "Verbindung wird getrennt ...",
        "Verbindung getrennt.",
    };
    EXPECT_EQ(observer.statuses, expectedStatuses);
    expectSecretHidden(s.password, observer, {});
}

TEST_F(FtpUploadTest, RemoteFolderFormsAndArchiveAlone)
{
    startServer();
    // An empty folder stores in the home itself. A leading or trailing slash, blanks and an umlaut
    // all must reach the folder under the home, with the same file name archiv.zip there.
    const struct {
        const char* folder;
        const char* landsIn; // relative to the user's home
    } cases[] = {
        {"", ""},
        {"ablage", "ablage/"},
        {"/ablage/tief", "ablage/tief/"},
        {"ablage/tief/", "ablage/tief/"},
        {"Ablage März 2024", "Ablage März 2024/"},
    };
    fs::create_directories(remote("ablage/tief"));
    fs::create_directories(remote("Ablage März 2024"));
    const std::string archive = m_dir.write("local/archiv.zip", lineEndBytes(5000));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        // The file is removed before each case, so the comparison shows this case's upload.
        fs::remove(remote(std::string(c.landsIn) + "archiv.zip"));
        FtpUploadSettings s = settings(archive);
        s.remoteFolder = c.folder;
        RecordingObserver observer;
        UploadToFtp(s, observer);
        EXPECT_EQ(readFileText(remote(std::string(c.landsIn) + "archiv.zip")), readFileText(archive));
        // No report path is set, so only the archive is announced.
        EXPECT_EQ(observer.begins.size(), 1u);
    }
    const auto commands = uploadCommands(m_server->commands());
    // Exactly one STOR per case, five in all.
    EXPECT_EQ(std::count_if(commands.begin(), commands.end(),
                            [](const std::string& line) { return line.rfind("STOR ", 0) == 0; }),
              std::ssize(cases));
}

TEST_F(FtpUploadTest, SiteChmodAfterTheStoresReplyIgnored)
{
    // A refused SITE CHMOD only adds a status line with the server's 550 reply; the upload still
    // succeeds and the archive arrives.
    const struct {
        const char* name;
        bool refuse;
        const char* archiveStatus;
    } cases[] = {
        {"server supports it", false, "Zugriffsrechte von \"a.zip\" gesetzt."},
        {"server refuses it", true, "Zugriffsrechte von \"a.zip\" nicht geändert. Antwort des Servers: 550"},
    };
    const std::string archive = m_dir.write("local/a.zip", "PK archive");
    const std::string report = m_dir.write("local/a.TXT", "report\r\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FtpServerOptions options;
        options.refuseChmod = c.refuse;
        startServer(options);
        FtpUploadSettings s = settings(archive, report);
        s.restrictAccess = true;
        RecordingObserver observer;
        UploadToFtp(s, observer);

        const auto commands = uploadCommands(m_server->commands());
        // Both files are stored before either is chmod-ed. No CWD appears, since the remote folder
        // is empty.
        const std::vector<std::string> expected = {"STOR a.zip", "STOR a.TXT", "SITE CHMOD 640 a.zip",
                                                   "SITE CHMOD 640 a.TXT"};
        // Five commands are expected: the four listed, then QUIT last.
        ASSERT_EQ(commands.size(), expected.size() + 1);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), commands.begin()));
        EXPECT_EQ(commands.back(), "QUIT");
        EXPECT_TRUE(observer.anyContains(c.archiveStatus));
        EXPECT_EQ(readFileText(remote("a.zip")), "PK archive");
        if (!c.refuse) {
            struct stat info {};
            ASSERT_EQ(::stat(remote("a.TXT").c_str(), &info), 0);
            // 07777 masks off the file type, leaving permission and special bits; 0640 is the mode
            // the SITE CHMOD set.
            EXPECT_EQ(info.st_mode & 07777, 0640u);
        }
    }
}

TEST_F(FtpUploadTest, RefusedStepsEndInAnErrorAfterDisconnecting)
{
    // Each case breaks one step: the folder change, the login, or reading the local report.
    // archiveStored says whether the archive was already on the server when the error came; it is
    // true only where the report fails after the archive's STOR.
    const struct {
        const char* name;
        const char* folder;
        const char* password; // nullptr: the right one
        bool reportMissing;
        FtpErrorKind kind;
        const char* messagePart;
        bool archiveStored;
    } cases[] = {
        {"missing remote folder", "fehlt/noch", nullptr, false, FtpErrorKind::Folder,
         "Das Verzeichnis \"fehlt/noch\" auf dem FTP-Server lässt sich nicht öffnen", false},
        {"refused login", "", "Falsches-Passwort-7", false, FtpErrorKind::Login,
         "Der FTP-Server hat die Anmeldung als \"sicherung\" abgelehnt. Antwort des Servers: 530", false},
        {"report file missing", "", nullptr, true, FtpErrorKind::LocalFile, "kann nicht gelesen werden", true},
    };
    startServer();
    const std::string archive = m_dir.write("local/b.zip", "archive bytes");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(remote("b.zip"));
        // A report path that does not exist is used for the failing case; an empty path means no
        // report.
        FtpUploadSettings s = settings(archive, c.reportMissing ? m_dir.file("local/fehlt.TXT") : "");
        s.remoteFolder = c.folder;
        if (c.password)
            s.password = c.password;
        RecordingObserver observer;
        const auto error = uploadError(s, observer);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), c.kind);
        EXPECT_NE(std::string(error->what()).find(c.messagePart), std::string::npos) << error->what();
        EXPECT_EQ(fs::exists(remote("b.zip")), c.archiveStored);
        EXPECT_TRUE(fs::exists(archive));
        // Whatever step failed, the connection was closed before the error came out.
        EXPECT_EQ(observer.statuses.back(), "Verbindung getrennt.");
        expectSecretHidden(s.password, observer, error->what());
    }
}

// A self-signed certificate and key in one PEM file, for the given
// subjectAltName; empty when openssl cannot make one.
std::string makeCertificate(const TempDir& dir, const std::string& name, const std::string& altName)
{
    const std::string pem = dir.file(name + ".pem");
    // openssl writes the key into the .pem and the certificate into the .crt, whose text is then
    // appended to the .pem so it holds both. Output is discarded, and any non-zero status from
    // std::system makes the result empty.
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=kastello-test "
                                "-addext subjectAltName=" +
                                altName + " -keyout '" + pem + "' -out '" + dir.file(name + ".crt") +
                                "' >/dev/null 2>&1 && cat '" + dir.file(name + ".crt") + "' >> '" + pem + "'";
    return std::system(command.c_str()) == 0 ? pem : std::string();
}

TEST_F(FtpUploadTest, TlsIsRequiredAndTheCertificateChecked)
{
    // stranger has the right address but is signed by a key not trusted below. otherHost is
    // trusted in its case but names another host.
    const std::string certificate = makeCertificate(m_dir, "server", "IP:127.0.0.1");
    const std::string stranger = makeCertificate(m_dir, "stranger", "IP:127.0.0.1");
    const std::string otherHost = makeCertificate(m_dir, "other-host", "DNS:ftp.example.org");
    if (certificate.empty() || stranger.empty() || otherHost.empty())
        GTEST_SKIP() << "openssl cannot make a test certificate (scripts/install-deps.sh installs it)";
    const std::string archive = m_dir.write("local/b.zip", "archive bytes over TLS");

    // Trusted: the login and the data travel encrypted and arrive.
    FtpServerOptions tls;
    tls.tlsCertificate = certificate;
    startServer(tls);
    FtpUploadSettings s = settings(archive);
    s.requireTls = true;
    s.trustedCertificates = m_dir.file("server.crt");
    RecordingObserver observer;
    ASSERT_NO_THROW(UploadToFtp(s, observer));
    EXPECT_EQ(readFileText(remote("b.zip")), "archive bytes over TLS");
    const std::vector<std::string> commands = m_server->commands();
    // AUTH TLS must be the very first command, and PROT P shows that the data connection is
    // protected too.
    EXPECT_EQ(commands.front(), "AUTH TLS") << "nothing, not even the user name, before TLS";
    EXPECT_NE(std::find(commands.begin(), commands.end(), "PROT P"), commands.end());

    // A plain server, a certificate from an unknown issuer, and a trusted certificate for the
    // wrong name must all end in a Tls error before any login.
    const struct {
        const char* name;
        bool serverTls;
        std::string serverCertificate;
        std::string trusted;
        const char* messagePart;
    } refused[] = {
        {"server without TLS", false, "", m_dir.file("server.crt"), "bietet keine verschlüsselte Verbindung (TLS) an"},
        {"certificate of an unknown issuer", true, stranger, m_dir.file("server.crt"),
         "Dem Zertifikat des FTP-Servers \"127.0.0.1\" wird nicht vertraut"},
        {"certificate for another host", true, otherHost, m_dir.file("other-host.crt"),
         "Dem Zertifikat des FTP-Servers \"127.0.0.1\" wird nicht vertraut"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        FtpServerOptions options;
        options.tlsCertificate = c.serverCertificate;
        startServer(options);
        FtpUploadSettings t = settings(archive);
        t.requireTls = true;
        t.trustedCertificates = c.trusted;
        RecordingObserver refusedObserver;
        const auto error = uploadError(t, refusedObserver);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), FtpErrorKind::Tls);
        EXPECT_NE(std::string(error->what()).find(c.messagePart), std::string::npos) << error->what();
        EXPECT_FALSE(fs::exists(remote("b.zip")));
        // No USER command may reach the server in any refused case.
        for (const std::string& command : m_server->commands())
            EXPECT_NE(command.rfind("USER", 0), 0u) << "no login without TLS: " << command;
        expectSecretHidden(t.password, refusedObserver, error->what());
    }
}

TEST_F(FtpUploadTest, CancelEndsTheUpload)
{
    // Canceling before the connection gives the short message. Canceling once bytes of the archive
    // have gone also names the file cut short.
    const struct {
        const char* name;
        std::function<bool(const RecordingObserver&)> cancelWhen;
        const char* message;
    } cases[] = {
        {"before connecting", [](const RecordingObserver&) { return true; }, "Der FTP-Upload wurde abgebrochen."},
        {"during the archive", [](const RecordingObserver& o) { return o.lastWork > 0; },
         "Der FTP-Upload wurde abgebrochen; die Datei \"gross.zip\" wurde nicht vollständig übertragen."},
    };
    startServer();
    // 16u << 20 is 16777216 bytes.
    const std::string archive = m_dir.write("local/gross.zip", lineEndBytes(16u << 20));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingObserver observer;
        observer.cancelWhen = c.cancelWhen;
        const auto error = uploadError(settings(archive), observer);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), FtpErrorKind::Canceled);
        EXPECT_STREQ(error->what(), c.message);
        // The remote file may be missing or partial, never complete; the local archive keeps its
        // full 16777216 bytes.
        EXPECT_TRUE(!fs::exists(remote("gross.zip")) || fs::file_size(remote("gross.zip")) < (16u << 20));
        EXPECT_EQ(fs::file_size(archive), 16u << 20);
    }
}

TEST_F(FtpUploadTest, StalledDataConnectionIsGivenUp)
{
    FtpServerOptions options;
    options.stallData = true;
    startServer(options);
    // More than the socket buffers of both ends take in.
    const std::string archive = m_dir.write("local/stau.zip", lineEndBytes(24u << 20));
    FtpUploadSettings s = settings(archive);
    // With one second of stall allowed, the message reads "1 Sekunde", as checked below.
    s.stallTimeout = std::chrono::seconds(1);
    RecordingObserver observer;
    const auto error = uploadError(s, observer);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), FtpErrorKind::Timeout);
    EXPECT_STREQ(error->what(), "Der FTP-Server hat 1 Sekunde lang weder geantwortet noch Daten angenommen; "
                                "die Übertragung wurde abgebrochen.");
    // The connection is closed before the time-out error is thrown.
    EXPECT_EQ(observer.statuses.back(), "Verbindung getrennt.");
}

TEST_F(FtpUploadTest, ObserverExceptionPassesThroughAfterDisconnecting)
{
    startServer();
    RecordingObserver observer;
    // The observer throws at the first onWorkBegin. The upload still disconnects, and the
    // std::logic_error reaches the test unchanged.
    observer.throwOnWorkBegin = true;
    EXPECT_THROW(UploadToFtp(settings(m_dir.write("local/c.zip", "c")), observer), std::logic_error);
    EXPECT_EQ(observer.statuses.back(), "Verbindung getrennt.");
}

TEST(FtpUploadWithoutServer, UnreachableAndSilentServers)
{
    transfer_testing::SilentListener silent;
    // Nothing listens on a port from unusedPort, so connecting is refused at once, while the
    // silent listener accepts but never greets. Their errors are Connect and Timeout.
    const std::uint16_t closedPort = transfer_testing::unusedPort();
    const struct {
        const char* name;
        std::uint16_t port;
        FtpErrorKind kind;
        std::string message;
    } cases[] = {
        {"nothing listens", closedPort, FtpErrorKind::Connect,
         "Keine Verbindung zum FTP-Server 127.0.0.1:" + std::to_string(closedPort) + " möglich: Verbindung abgelehnt."},
        {"connection accepted, no greeting", silent.port(), FtpErrorKind::Timeout,
         "Der FTP-Server 127.0.0.1:" + std::to_string(silent.port()) +
             " hat sich nicht innerhalb von 1 Sekunde gemeldet; der Verbindungsaufbau wurde abgebrochen."},
    };
    TempDir dir;
    const std::string archive = dir.write("a.zip", "a");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FtpUploadSettings s;
        s.host = "127.0.0.1";
        s.portText = std::to_string(c.port);
        s.user = "u";
        s.password = "Geheim-Passwort-42";
        s.archivePath = archive;
        // Both timeouts are one second, which the "1 Sekunde" of the expected message reflects.
        s.connectTimeout = std::chrono::seconds(1);
        s.stallTimeout = std::chrono::seconds(1);
        RecordingObserver observer;
        const auto error = uploadError(s, observer);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), c.kind);
        EXPECT_EQ(error->what(), c.message);
        EXPECT_TRUE(fs::exists(archive));
        expectSecretHidden(s.password, observer, error->what());
    }
}

TEST(FtpUploadWithoutServer, UnusableSettingsAreRefusedBeforeConnecting)
{
    TempDir dir;
    const std::string archive = dir.write("a.zip", "a");
    const struct {
        const char* name;
        std::function<void(FtpUploadSettings&)> change;
        std::string message;
    } cases[] = {
        {"no host", [](FtpUploadSettings& s) { s.host.clear(); }, "Es ist kein FTP-Server angegeben."},
        {"blank in host", [](FtpUploadSettings& s) { s.host = "ftp server"; },
         "Der Name des FTP-Servers \"ftp server\" ist ungültig."},
        {"line break in user", [](FtpUploadSettings& s) { s.user = "u\r\nDELE x"; },
         "Der Benutzername enthält Steuerzeichen und kann nicht an den FTP-Server gesendet werden."},
        {"line break in password", [](FtpUploadSettings& s) { s.password = "Geheim\nPasswort"; },
         "Das Passwort enthält Steuerzeichen und kann nicht an den FTP-Server gesendet werden."},
        {"line break in folder", [](FtpUploadSettings& s) { s.remoteFolder = "a\rb"; },
         "Der Zielpfad enthält Steuerzeichen und kann nicht an den FTP-Server gesendet werden."},
        {"folder instead of file", [&](FtpUploadSettings& s) { s.archivePath = dir.path() + "/"; },
         "Der Pfad \"" + dir.path() + "/\" nennt keine Datei."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FtpUploadSettings s;
        s.host = "127.0.0.1";
        s.user = "u";
        s.password = "Geheim-Passwort-42";
        s.archivePath = archive;
        // Each case changes one field of otherwise usable settings, so that field alone causes the
        // Settings error.
        c.change(s);
        RecordingObserver observer;
        const auto error = uploadError(s, observer);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), FtpErrorKind::Settings);
        EXPECT_EQ(error->what(), c.message);
        // No status line at all shows the settings were refused before any connection was
        // attempted.
        EXPECT_TRUE(observer.statuses.empty());
    }
}

} // namespace
