// SPDX-License-Identifier: GPL-3.0-or-later
// The run's transfer step against a real sshd: leftovers of a broken
// transfer cleaned, split sets stored whole, rotation on the target deleting
// only the profile's own archives, local files deleted only after success;
// and the whole program's unattended run with its report and exit status.
#include "app/message_service.h"
#include "app/run/remote_upload_step.h"
#include "app/text_helpers.h"
#include "tests/support/temp_dir.h"
#include "tests/transfer/recording_messages.h"
#include "tests/transfer/remote_test_support.h"
#include "tests/transfer/sshd_test_server.h"
#include "transfer/remote_target.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <algorithm>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace {

using transfer_testing::RecordingMessages;

using transfer_testing::namesIn;

class RemoteUploadStep : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (transfer_testing::SshdTestServer::sshdProgram().empty())
            GTEST_SKIP() << "sshd is not installed (scripts/install-deps.sh installs openssh-server)";
        m_server = transfer_testing::SshdTestServer::startIn(m_dir);
        m_profile.ChkRemote = true;
        m_profile.EdtRemoteURL = QStringLiteral("sftp://127.0.0.1:%1%2/")
                                     .arg(m_server->port())
                                     .arg(QString::fromStdString(m_dir.file("ablage")));
        m_profile.EdtRemoteUser = QString::fromStdString(transfer_testing::SshdTestServer::user());
        m_profile.EdtRemoteKeyFile = QString::fromStdString(m_server->clientKey());
        m_set.prefix = QStringLiteral("sicherung_");
        m_set.stamped = true;
        m_set.extensions = {QStringLiteral(".zip")};
    }

    // Returns an opener that copies the settings the step built and swaps only the known-hosts
    // list for the temp dir's file. The path is captured by value, so the opener stays valid after
    // this call returns.
    [[nodiscard]] app::RemoteOpener opener() const
    {
        const std::string knownHosts = m_dir.file("known_hosts");
        return [knownHosts](const transfer::RemoteSettings& settings) {
            transfer::RemoteSettings s = settings;
            s.knownHostsFiles = {knownHosts};
            return transfer::OpenRemoteTarget(s);
        };
    }

    testing_support::TempDir m_dir;
    std::unique_ptr<transfer_testing::SshdTestServer> m_server;
    app::ProfileFields m_profile;
    app::RotationSet m_set;
};

} // namespace

TEST_F(RemoteUploadStep, RotationDeletesOnlyTheProfilesArchivesAndLeftovers)
{
    // The target folder before the runs holds three stamped archives of the profile, a sicherung_
    // name without a stamp, another prefix, a .bak copy and two .kastello-upload leftovers. One of
    // these leftovers is the profile's own, for the archive about to be uploaded.
    for (const char* name : {"sicherung_2026-01-01.zip", "sicherung_2026-02-01.zip", "sicherung_2026-03-01_10-00.zip",
                             "sicherung_fremd.zip", "anderes_2026-01-01.zip", "sicherung_2026-01-01.zip.bak",
                             ".sicherung_2026-04-01.zip.kastello-upload", ".fremd.zip.kastello-upload"})
        m_dir.write(std::string("ablage/") + name, "alt");
    const QString archive = QString::fromStdString(m_dir.write("lokal/sicherung_2026-04-01.zip", "neues Archiv"));
    // The cases run in order on the same folder, so each starts from what the one before left. The
    // profile's leftover is gone from the first case on, while the foreign one stays. Keep 0
    // deletes no archive, keep 2 leaves the new archive and the two newest older ones, and keep 1
    // leaves the new one and 03-01_10-00. Local deletion comes last because the earlier cases
    // still upload the same local file.
    const struct {
        int keep;
        bool deleteLocal;
        std::vector<std::string> left;
    } cases[] = {
        {0,
         false,
         {".fremd.zip.kastello-upload", "anderes_2026-01-01.zip", "sicherung_2026-01-01.zip",
          "sicherung_2026-01-01.zip.bak", "sicherung_2026-02-01.zip", "sicherung_2026-03-01_10-00.zip",
          "sicherung_2026-04-01.zip", "sicherung_fremd.zip"}},
        {2,
         false,
         {".fremd.zip.kastello-upload", "anderes_2026-01-01.zip", "sicherung_2026-01-01.zip.bak",
          "sicherung_2026-02-01.zip", "sicherung_2026-03-01_10-00.zip", "sicherung_2026-04-01.zip",
          "sicherung_fremd.zip"}},
        {1,
         true,
         {".fremd.zip.kastello-upload", "anderes_2026-01-01.zip", "sicherung_2026-01-01.zip.bak",
          "sicherung_2026-03-01_10-00.zip", "sicherung_2026-04-01.zip", "sicherung_fremd.zip"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keep);
        m_profile.EdtRemoteKeep = c.keep;
        m_profile.ChkRemoteDeleteLocal = c.deleteLocal;
        RecordingMessages messages;
        const app::RemoteUploadResult result =
            app::UploadToRemote(m_profile, {archive}, m_set, messages, nullptr, opener());
        EXPECT_TRUE(result.uploaded()) << result.error.toStdString();
        // A successful upload shows no message box.
        EXPECT_TRUE(messages.boxes.isEmpty());
        EXPECT_EQ(namesIn(m_dir.file("ablage")), c.left);
        // Each run overwrites the remote copy with the local content.
        EXPECT_EQ(testing_support::readFileText(m_dir.file("ablage/sicherung_2026-04-01.zip")), "neues Archiv");
        EXPECT_EQ(QFileInfo::exists(archive), !c.deleteLocal);
    }
}

TEST_F(RemoteUploadStep, SplitSetUploadsEveryPartAndJoinFiles)
{
    // A split set made of two full parts and a one-byte last part, plus four companion files.
    // sicherung.zip itself is never written.
    m_dir.write("lokal/sicherung.001", std::string(5000, 'a'));
    m_dir.write("lokal/sicherung.002", std::string(5000, 'b'));
    m_dir.write("lokal/sicherung.003", "c");
    for (const char* extra : {"sicherung.sh", "sicherung.bat", "sicherung.sha256", "sicherung.wsp"})
        m_dir.write(std::string("lokal/") + extra, extra);
    // Built from the set's zip name. The seven names cover the three parts and the four companion
    // files, as the folder comparison below confirms.
    const QStringList files = app::RemoteUploadFiles(QString::fromStdString(m_dir.file("lokal/sicherung.zip")));
    ASSERT_EQ(files.size(), 7);
    RecordingMessages messages;
    EXPECT_TRUE(app::UploadToRemote(m_profile, files, m_set, messages, nullptr, opener()).uploaded());
    // The remote folder must hold exactly the local names, and each remote file must have the same
    // bytes as its local one.
    EXPECT_EQ(namesIn(m_dir.file("ablage")), namesIn(m_dir.file("lokal")));
    for (const std::string& name : namesIn(m_dir.file("lokal")))
        EXPECT_EQ(testing_support::readFileBytes(m_dir.file("ablage/" + name)),
                  testing_support::readFileBytes(m_dir.file("lokal/" + name)));
}

TEST_F(RemoteUploadStep, FailureShowsTheBoxKeepsTheLocalFilesAndNamesTheTarget)
{
    const QString archive = QString::fromStdString(m_dir.write("lokal/sicherung_2026-04-01.zip", "Archiv"));
    m_profile.ChkRemoteDeleteLocal = true;
    // With no key file, only the wrong password is left to log in with, and the error must report
    // the refusal.
    m_profile.EdtRemoteKeyFile.clear();
    m_profile.EdtRemotePsw = QStringLiteral("Falsch-Geheim-9");
    RecordingMessages messages;
    const app::RemoteUploadResult result =
        app::UploadToRemote(m_profile, {archive}, m_set, messages, nullptr, opener());
    ASSERT_FALSE(result.uploaded());
    // The error names the target URL first and the refusal after it, and never the password.
    EXPECT_TRUE(result.error.startsWith(QStringLiteral("Die Übertragung nach sftp://127.0.0.1:")))
        << result.error.toStdString();
    EXPECT_TRUE(result.error.contains(QStringLiteral("abgelehnt"))) << result.error.toStdString();
    EXPECT_FALSE(result.error.contains(m_profile.EdtRemotePsw));
    // Exactly one box is shown, holding the error behind the prefix Übertragungsfehler: .
    EXPECT_EQ(messages.boxes, QStringList{QStringLiteral("Übertragungsfehler: ") + result.error});
    // ChkRemoteDeleteLocal is set, yet the failed transfer keeps the local archive.
    EXPECT_TRUE(QFileInfo::exists(archive));

    // A password that cannot be decrypted here is not tried.
    m_profile.EdtRemotePsw.clear();
    // Only the sealed field is set now. The step gives up without uploading, and the archive again
    // stays.
    m_profile.EdtRemotePswSealed = QStringLiteral("versiegelt");
    EXPECT_FALSE(app::UploadToRemote(m_profile, {archive}, m_set, messages, nullptr, opener()).uploaded());
    EXPECT_TRUE(QFileInfo::exists(archive));
}

namespace {

// The report file (UTF-16LE with a byte-order mark) as UTF-8.
std::string reportText(const std::string& file)
{
    // Skips the two bytes of the byte-order mark and joins each following pair low byte first; a
    // trailing odd byte is dropped. For example, bytes 41 00 after the mark give the unit 0x0041,
    // 'A'.
    const std::vector<std::uint8_t> bytes = testing_support::readFileBytes(file);
    QString text;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
        text += QChar(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
    return text.toStdString();
}

} // namespace

TEST_F(RemoteUploadStep, UnattendedRunReportAndExitStatus)
{
    m_dir.write("src/brief.txt", "Sehr geehrte Damen und Herren\n");
    m_dir.write("src/daten.bin", std::string(200000, '\x42'));
    const std::string foreignKey = m_dir.file("fremder_schluessel");
    // A second key pair with an empty passphrase, used as the profile's key in the refused case.
    ASSERT_EQ(testing_support::runCommand("ssh-keygen -q -t ed25519 -N '' -f '" + foreignKey + "'"), 0);
    const std::string password = "Nie-Im-Bericht-5";
    // Only the first case trusts the server and uses its client key. The other two fail on the
    // host key or on the foreign key and must exit with status 1.
    const struct {
        const char* name;
        bool trusted;    // the server's key in the program's known-hosts file
        std::string key; // key file of the profile
        int status;
        const char* reason; // part of the report's line; "" for success
    } cases[] = {
        {"stored", true, m_server->clientKey(), 0, ""},
        {"unknown host key", false, m_server->clientKey(), 1, "ist unbekannt"},
        {"key not authorized", true, foreignKey, 1, "abgelehnt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from empty folders, so no file from an earlier case can count.
        for (const char* folder : {"ziel", "ablage", "cfg", "home"}) {
            fs::remove_all(m_dir.file(folder));
            fs::create_directories(m_dir.file(folder));
        }
        if (c.trusted)
            m_dir.write("cfg/Kastello/known_hosts", m_server->knownHostsLine());
        // The profile in INI form: the backup of all files in src goes to ziel/sicherung.zip, and
        // the remote section carries the sftp URL, the user, the case's key file and the scrambled
        // password.
        m_dir.write("profil.kst",
                    "[Options]\nBackupDir=" + m_dir.file("ziel/sicherung.zip") +
                        "\nCbxSaveProt=2\n[Backup]\n0=" + m_dir.file("src/") +
                        "*.*|Quelle\n[Remote]\nChkRemote=1\nEdtRemoteURL=" + m_profile.EdtRemoteURL.toStdString() +
                        "\nEdtRemoteUser=" + m_profile.EdtRemoteUser.toStdString() + "\nEdtRemoteKeyFile=" + c.key +
                        "\nEdtRemotePsw=" + app::ScrambleText(QString::fromStdString(password)).toStdString() +
                        "\n[Info]\nLblCount=0\n");
        std::string out;
        const int status = transfer_testing::runUnattended(m_dir, out);
        EXPECT_EQ(status, c.status) << out;
        // The password must appear in no output, whatever the outcome.
        EXPECT_EQ(out.find(password), std::string::npos) << out;
        // The local backup is made in every case; only the transfer can fail.
        EXPECT_TRUE(fs::exists(m_dir.file("ziel/sicherung.zip")));
        if (c.status == 0) {
            EXPECT_EQ(testing_support::readFileBytes(m_dir.file("ablage/sicherung.zip")),
                      testing_support::readFileBytes(m_dir.file("ziel/sicherung.zip")));
            // The remote folder then holds only the archive, with the same bytes as the local one.
            EXPECT_EQ(namesIn(m_dir.file("ablage")), std::vector<std::string>{"sicherung.zip"});
        } else {
            EXPECT_NE(out.find("Übertragungsfehler"), std::string::npos) << out;
            // The report lies beside the archive as sicherung.TXT. The reason is searched from the
            // start of the transfer line onward, so it must come after that line's opening.
            const std::string report = reportText(m_dir.file("ziel/sicherung.TXT"));
            const auto line = report.find("Die Übertragung nach sftp://127.0.0.1:");
            ASSERT_NE(line, std::string::npos) << report;
            EXPECT_NE(report.find(c.reason, line), std::string::npos) << report;
            EXPECT_EQ(report.find(password), std::string::npos);
            // A failed transfer leaves no archive in the target folder.
            EXPECT_FALSE(fs::exists(m_dir.file("ablage/sicherung.zip")));
        }
    }
}

TEST_F(RemoteUploadStep, ConnectionTestOffersToTrustAnUnknownKeyAfterShowingItsFingerprint)
{
    // A known-hosts path in a folder that does not exist yet. The test expects the file to exist
    // only after a key was trusted.
    const std::string own = m_dir.file("eigene/known_hosts");
    const app::RemoteOpener withOwnFile = [own](const transfer::RemoteSettings& settings) {
        transfer::RemoteSettings s = settings;
        s.knownHostsFiles = {own};
        return transfer::OpenRemoteTarget(s);
    };
    const QString fingerprint = QString::fromStdString(m_server->fingerprint());
    // The cases run in order and share the file. Declining leaves it absent, and accepting writes
    // it with two boxes, the question and then success. The next run connects with one box. After
    // the host key changes, the connection is refused with one box and no question.
    const struct {
        const char* name;
        app::MessageResult answer;
        bool changeKeyFirst;
        bool connected;
        int boxes;
        const char* lastBoxHas;
    } cases[] = {
        {"unknown, not trusted", app::MessageResult::No, false, false, 1, "Diesem Server vertrauen?"},
        {"unknown, trusted", app::MessageResult::Yes, false, true, 2, "hergestellt"},
        {"known now", app::MessageResult::Yes, false, true, 1, "hergestellt"},
        {"changed key: refused, nothing asked", app::MessageResult::Yes, true, false, 1, "geändert"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.changeKeyFirst)
            m_server->changeHostKey();
        RecordingMessages messages;
        messages.answer = c.answer;
        EXPECT_EQ(app::TestRemoteConnection(m_profile, messages, own, withOwnFile), c.connected);
        ASSERT_EQ(messages.boxes.size(), c.boxes) << messages.boxes.join(QStringLiteral("\n")).toStdString();
        EXPECT_TRUE(messages.boxes.constLast().contains(QString::fromUtf8(c.lastBoxHas)))
            << messages.boxes.constLast().toStdString();
        // The question box must show the server's fingerprint. It is the first box when trust was
        // accepted and the only box when it was declined.
        if (c.boxes == 2 || std::string(c.name) == "unknown, not trusted") {
            EXPECT_TRUE(messages.boxes.constFirst().contains(fingerprint)) << messages.boxes.constFirst().toStdString();
        }
        // The file exists exactly when the answer was Yes. In the last case it is still there from
        // the trusted run.
        EXPECT_EQ(fs::exists(own), c.answer == app::MessageResult::Yes);
    }
}
