// SPDX-License-Identifier: GPL-3.0-or-later
// The SFTP target against a real OpenSSH sshd on loopback: stored files
// arrive whole under their names (no temporary file left), listing and
// deleting, host keys unknown, trusted and changed, refused logins, a
// cancel, and no secret in any text.
#include "tests/support/temp_dir.h"
#include "tests/transfer/remote_test_support.h"
#include "tests/transfer/sshd_test_server.h"
#include "transfer/errors.h"
#include "transfer/remote_target.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace {

using transfer_testing::namesIn;
using transfer_testing::Recorder;

// Fixture that starts one sshd per test inside a temporary directory. The target folder "ablage"
// lies in that same directory, so the tests check stored files straight on the local file system.
class SftpTarget : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An empty program path means no sshd was found. The test is then skipped rather than
        // failed; a skip in SetUp also keeps the test body from running with a null m_server.
        if (transfer_testing::SshdTestServer::sshdProgram().empty())
            GTEST_SKIP() << "sshd is not installed (scripts/install-deps.sh installs openssh-server)";
        m_server = transfer_testing::SshdTestServer::startIn(m_dir);
    }

    // The URL path is the absolute local path of "ablage" plus a trailing slash, so the remote
    // folder and m_dir.file("ablage") name one directory. The port is whatever the server picked.
    [[nodiscard]] transfer::RemoteSettings settings() const
    {
        transfer::RemoteSettings s;
        s.url = "sftp://127.0.0.1:" + std::to_string(m_server->port()) + m_dir.file("ablage") + "/";
        s.user = transfer_testing::SshdTestServer::user();
        s.keyFile = m_server->clientKey();
        // The other tests upload with these settings, so these files must let the server's key
        // through. The host-key test swaps the second file to see an unknown key.
        s.knownHostsFiles = {m_dir.file("leer_known_hosts"), m_dir.file("known_hosts")};
        s.connectTimeout = std::chrono::seconds(20);
        return s;
    }

    testing_support::TempDir m_dir;
    // Members are destroyed in reverse order, so the server stops before m_dir, the directory it
    // runs in, is removed.
    std::unique_ptr<transfer_testing::SshdTestServer> m_server;
};

} // namespace

// Covers the normal path on one target object: upload, then list, then delete.
TEST_F(SftpTarget, StoresEveryFileWholeAndListsAndDeletesThem)
{
    // Parts of a split archive, an empty file and a name with a blank.
    std::string big(3 * 1024 * 1024 + 17, '\0');
    // The length is 3 MiB + 17, an odd number, so whatever power-of-two piece size the target
    // uses, its last piece is short. The byte pattern comes from the index, so a shifted, dropped
    // or repeated block breaks the byte comparison below.
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>((i * 7919) >> 3);
    // write returns the full path of each local file. Their order here is the upload order, and
    // the progress check below depends on it.
    const std::vector<std::string> files = {
        m_dir.write("lokal/sicherung.001", big), m_dir.write("lokal/sicherung.002", "Rest"),
        m_dir.write("lokal/sicherung.sh", ""), m_dir.write("lokal/mit Leerzeichen.zip", "PK")};
    // An older file of a stored name is replaced.
    m_dir.write("ablage/sicherung.002", "alter Inhalt");
    Recorder recorder;
    auto target = transfer::OpenRemoteTarget(settings());
    target->uploadFiles(files, recorder);
    // The list must match exactly, so besides the four names no temporary upload name may remain
    // in the folder.
    EXPECT_EQ(namesIn(m_dir.file("ablage")),
              (std::vector<std::string>{"mit Leerzeichen.zip", "sicherung.001", "sicherung.002", "sicherung.sh"}));
    EXPECT_EQ(testing_support::readFileBytes(m_dir.file("ablage/sicherung.001")),
              testing_support::readFileBytes(files[0]));
    EXPECT_EQ(testing_support::readFileText(m_dir.file("ablage/sicherung.002")), "Rest");
    // The last file uploaded is "mit Leerzeichen.zip" with the two bytes "PK". Progress therefore
    // ends at 2, not at the sum of all four sizes.
    EXPECT_EQ(recorder.lastDone, 2u); // the last file's size
    // There are four files, so more than four calls means the target also reports progress inside
    // a file, not only once per file.
    EXPECT_GT(recorder.workCalls, 4);

    std::vector<transfer::RemoteEntry> entries = target->list(recorder);
    // The test does not rely on the listing's order, so it sorts by name. Index 1 is then
    // sicherung.001 and index 3 is sicherung.sh, the empty file.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].name, "mit Leerzeichen.zip");
    EXPECT_EQ(entries[1].size, big.size());
    EXPECT_EQ(entries[3].size, 0u);

    // remove takes bare names relative to the target folder. A name containing a blank is passed
    // as it stands.
    target->remove({"sicherung.001", "mit Leerzeichen.zip"}, recorder);
    EXPECT_EQ(namesIn(m_dir.file("ablage")), (std::vector<std::string>{"sicherung.002", "sicherung.sh"}));
}

TEST_F(SftpTarget, HostKeysUnknownTrustedAndChanged)
{
    m_dir.write("lokal/a.zip", "Inhalt");
    Recorder recorder;
    transfer::RemoteSettings unknown = settings();
    // The second file is now one this test has not written yet, so no listed file trusts the
    // server and the key is unknown.
    unknown.knownHostsFiles = {m_dir.file("leer_known_hosts"), m_dir.file("eigene_known_hosts")};
    try {
        // The open or the upload must throw. The check after the catch confirms that no file
        // reached the folder before the refusal.
        transfer::OpenRemoteTarget(unknown)->uploadFiles({m_dir.file("lokal/a.zip")}, recorder);
        FAIL() << "an unknown host key was accepted";
    } catch (const transfer::ERemoteError& error) {
        EXPECT_EQ(error.kind(), transfer::RemoteErrorKind::UnknownHostKey);
        EXPECT_NE(std::string(error.what()).find(m_server->fingerprint()), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("unbekannt"), std::string::npos) << error.what();
    }
    EXPECT_FALSE(fs::exists(m_dir.file("ablage/a.zip")));

    // The key fetched and trusted in the program's own file lets it in.
    const transfer::HostKey key = transfer::FetchHostKey(unknown);
    EXPECT_EQ(key.fingerprint, m_server->fingerprint());
    EXPECT_EQ(key.type, "ssh-ed25519");
    // The key is written to the second entry of unknown.knownHostsFiles, so reopening with the
    // same settings now succeeds.
    transfer::TrustHostKey(key, m_dir.file("eigene_known_hosts"));
    transfer::OpenRemoteTarget(unknown)->uploadFiles({m_dir.file("lokal/a.zip")}, recorder);
    EXPECT_EQ(testing_support::readFileText(m_dir.file("ablage/a.zip")), "Inhalt");

    // A new key of the server is refused in both files' cases.
    m_server->changeHostKey();
    for (const transfer::RemoteSettings& s : {settings(), unknown}) {
        try {
            (void)transfer::OpenRemoteTarget(s)->list(recorder);
            FAIL() << "a changed host key was accepted";
        } catch (const transfer::ERemoteError& error) {
            EXPECT_EQ(error.kind(), transfer::RemoteErrorKind::ChangedHostKey);
            EXPECT_NE(std::string(error.what()).find("geändert"), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find(m_server->fingerprint()), std::string::npos) << error.what();
        }
    }
}

TEST_F(SftpTarget, RefusedLoginsAndBadAddressesSayWhyWithoutTheSecret)
{
    m_dir.write("lokal/a.zip", "Inhalt");
    // A fresh key pair that the server has never seen, for the "key not authorized" case. If
    // ssh-keygen fails, the test stops, because that case would prove nothing.
    ASSERT_EQ(
        testing_support::runCommand("ssh-keygen -q -t ed25519 -N '' -f '" + m_dir.file("fremder_schluessel") + "'"), 0);
    // Every case sets this password, key logins too, so each refusal text can be searched for it.
    const std::string secret = "Streng-Geheim-7";
    struct Case {
        const char* what;
        std::string url; // "" = the server's
        std::string key; // "-" = none (password login)
        transfer::RemoteErrorKind kind;
    };
    const std::string good = settings().url;
    const std::vector<Case> cases = {
        {"wrong password", "", "-", transfer::RemoteErrorKind::Login},
        {"key not authorized", "", m_dir.file("fremder_schluessel"), transfer::RemoteErrorKind::Login},
        {"missing key file", "", m_dir.file("gibt_es_nicht"), transfer::RemoteErrorKind::Login},
        {"password in address", "sftp://u:" + secret + "@127.0.0.1/x/", "-", transfer::RemoteErrorKind::Settings},
        {"other scheme", "gopher://127.0.0.1/", "-", transfer::RemoteErrorKind::Settings},
        {"nobody listening", "sftp://127.0.0.1:1/x/", "-", transfer::RemoteErrorKind::Connect},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        transfer::RemoteSettings s = settings();
        if (!c.url.empty())
            s.url = c.url;
        s.keyFile = c.key == "-" ? std::string() : c.key;
        s.password = secret;
        // The helper gets the secret as well as the expected kind, so it can check both the kind
        // and that the secret is absent from the refusal.
        transfer_testing::expectRefusedWithoutTheSecret(s, m_dir.file("lokal/a.zip"), c.kind, secret);
    }
    // After all six refusals the file must not be in the folder.
    EXPECT_FALSE(fs::exists(m_dir.file("ablage/a.zip")));
}

TEST_F(SftpTarget, CancelStopsAndLeavesOnlyATemporaryNameTheNextRunRecognises)
{
    transfer_testing::expectCancelLeavesAtMostTheTemporaryName(transfer::OpenRemoteTarget(settings()), m_dir,
                                                               m_dir.file("ablage"));
}

// 300 KiB is 307200 bytes, the offset that the resume line searched for below must name.
TEST_F(SftpTarget, ALeftoverOfTheSameFileIsContinuedAnotherOneReplaced)
{
    std::string content(400 * 1024, '\0');
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>((i * 7919) >> 3);
    const std::string local = m_dir.write("lokal/gross.zip", content);
    // The leftover of this file: its first 300 KiB, with one byte in the
    // middle marked. Continued, the mark stays (those bytes are not sent
    // again); a leftover of another file (other first bytes) is replaced.
    std::string ours = content.substr(0, 300 * 1024);
    // XOR with 0x55 always changes the byte, since x ^ 0x55 never equals x.
    ours[150 * 1024] = static_cast<char>(ours[150 * 1024] ^ 0x55);
    std::string continued = content;
    // If the upload resumes, the result is the whole file except this one byte. The stored prefix
    // up to 307200 stays as the leftover had it.
    continued[150 * 1024] = ours[150 * 1024];
    const struct {
        const char* what;
        std::string leftover;
        bool resumed;
        std::string result;
    } cases[] = {
        {"leftover of this file", ours, true, continued},
        {"leftover of another file", std::string(300 * 1024, 'x'), false, content},
        {"leftover larger than the file", content + "mehr", false, content},
    };
    // The third case is 400 KiB + 4 bytes, longer than the file, so it cannot be a prefix of it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The leftover goes straight into the folder under the temporary name that belongs to
        // gross.zip. Each case also starts with the previous case's gross.zip present.
        m_dir.write("ablage/.gross.zip.kastello-upload", c.leftover);
        Recorder recorder;
        transfer::OpenRemoteTarget(settings())->uploadFiles({local}, recorder);
        // Resumption is detected only through a progress line that names offset 307200.
        const bool resumed = std::any_of(recorder.lines.begin(), recorder.lines.end(), [](const std::string& line) {
            return line.find("wird bei 307200 Bytes fortgesetzt") != std::string::npos;
        });
        EXPECT_EQ(resumed, c.resumed);
        // Progress ends at the full size even when the upload resumed, so bytes already on the
        // server count as done.
        EXPECT_EQ(recorder.lastDone, content.size());
        EXPECT_EQ(namesIn(m_dir.file("ablage")), (std::vector<std::string>{"gross.zip"}));
        // Comparing with == inside EXPECT_TRUE keeps a failure from printing both 400 KiB strings.
        EXPECT_TRUE(testing_support::readFileText(m_dir.file("ablage/gross.zip")) == c.result);
    }
}

TEST(TemporaryUploadNames, RoundTripAndOtherNames)
{
    EXPECT_EQ(transfer::TemporaryUploadName("a.zip"), ".a.zip.kastello-upload");
    EXPECT_EQ(transfer::NameOfTemporaryUpload(".a.zip.kastello-upload"), "a.zip");
    // "..kastello-upload" is a dot, an empty name and the suffix, so the empty inner name gives
    // "". The other inputs lack the leading dot, the suffix, or both.
    for (const char* other : {"a.zip", ".kastello-upload", "..kastello-upload", "a.zip.kastello-upload", ".a.zip"})
        EXPECT_EQ(transfer::NameOfTemporaryUpload(other), "") << other;
}
