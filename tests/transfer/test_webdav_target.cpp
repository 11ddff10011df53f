// SPDX-License-Identifier: GPL-3.0-or-later
// The WebDAV target against a real Apache httpd with mod_dav on loopback:
// stored files arrive whole (also in pieces), listing, loading and
// deleting; refused logins, certificates, renames and sizes; a cut
// connection continued; a cancel; the run's step with rotation, split
// parts and the leftover of a refused rename; the warning for dav://. And
// the reading of PROPFIND answers on crafted documents.
#include "app/message_service.h"
#include "app/run/remote_upload_step.h"
#include "app/run/split_parts.h"
#include "app/text_helpers.h"
#include "tests/support/temp_dir.h"
#include "tests/transfer/apache_test_server.h"
#include "tests/transfer/recording_messages.h"
#include "tests/transfer/remote_test_support.h"
#include "transfer/detail/webdav_target.h"
#include "transfer/errors.h"
#include "transfer/remote_target.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace {

using transfer_testing::namesIn;
using transfer_testing::patterned;
using transfer_testing::Recorder;

using transfer_testing::RecordingMessages;

// Fixture with one Apache server per test. Files on the server side are reached through
// m_server->served() and put(), not through m_dir.
class WebDavTarget : public ::testing::Test {
protected:
    void SetUp() override
    {
        // missingPrograms returns a text about absent programs. Any non-empty text skips the test
        // and is shown as the reason.
        const std::string missing = transfer_testing::ApacheTestServer::missingPrograms();
        if (!missing.empty())
            GTEST_SKIP() << missing;
        m_server = std::make_unique<transfer_testing::ApacheTestServer>();
    }

    // Port 0 means the server's TLS port, so a test can route the target through a proxy on
    // another port. caFile holds the server's own certificate, so TLS verification passes unless a
    // case removes it.
    [[nodiscard]] transfer::RemoteSettings settings(const std::string& folder = "ablage/", std::uint16_t port = 0) const
    {
        transfer::RemoteSettings s;
        s.url = "davs://127.0.0.1:" + std::to_string(port != 0 ? port : m_server->tlsPort()) + "/" + folder;
        s.user = transfer_testing::ApacheTestServer::user();
        s.password = transfer_testing::ApacheTestServer::password();
        s.caFile = m_server->certificate();
        s.connectTimeout = std::chrono::seconds(20);
        return s;
    }

    // Builds the profile fields that the run's step and the connection test read: the remote
    // option on, plus URL, user, password and CA file, all as QStrings.
    [[nodiscard]] app::ProfileFields profile(const std::string& url) const
    {
        app::ProfileFields p;
        p.ChkRemote = true;
        p.EdtRemoteURL = QString::fromStdString(url);
        p.EdtRemoteUser = QString::fromStdString(transfer_testing::ApacheTestServer::user());
        p.EdtRemotePsw = QString::fromStdString(transfer_testing::ApacheTestServer::password());
        p.EdtRemoteCAFile = QString::fromStdString(m_server->certificate());
        return p;
    }

    testing_support::TempDir m_dir;
    std::unique_ptr<transfer_testing::ApacheTestServer> m_server;
};

} // namespace

TEST_F(WebDavTarget, StoresEveryFileWholeListsLoadsAndDeletesThem)
{
    // Parts of a split archive (the first one larger than a piece), an
    // empty file and a name with characters a URL must encode.
    const std::string big = patterned(300 * 1024 + 17);
    const std::vector<std::string> files = {
        m_dir.write("lokal/sicherung.001", big), m_dir.write("lokal/sicherung.002", "Rest"),
        m_dir.write("lokal/sicherung.sh", ""), m_dir.write("lokal/mit Leerzeichen & 100%.zip", "PK")};
    m_server->put("ablage/sicherung.002", "alter Inhalt"); // replaced
    Recorder recorder;
    // Building WebDavTarget directly lets the test choose the piece size. OpenRemoteTarget uses
    // its own default.
    transfer::detail::WebDavTarget target(settings(), 64 * 1024);
    target.uploadFiles(files, recorder);
    const std::string stored = m_server->served("ablage");
    EXPECT_EQ(namesIn(stored), (std::vector<std::string>{"mit Leerzeichen & 100%.zip", "sicherung.001", "sicherung.002",
                                                         "sicherung.sh"}));
    EXPECT_EQ(testing_support::readFileText(stored + "/sicherung.001"), big);
    EXPECT_EQ(testing_support::readFileText(stored + "/sicherung.002"), "Rest");
    EXPECT_EQ(testing_support::readFileText(stored + "/mit Leerzeichen & 100%.zip"), "PK");
    // said looks for text in the recorded lines. This line is the target's report that each file
    // was transferred and checked.
    EXPECT_TRUE(recorder.said("übertragen und geprüft"));

    std::vector<transfer::RemoteEntry> entries = target.list(recorder);
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].name, "mit Leerzeichen & 100%.zip");
    EXPECT_EQ(entries[1].size, big.size());
    EXPECT_EQ(entries[3].size, 0u);

    // Loading: verified, and nothing left behind when it fails.
    fs::create_directories(m_dir.file("geladen"));
    target.download("sicherung.001", m_dir.file("geladen/kopie.001"), recorder);
    EXPECT_EQ(testing_support::readFileText(m_dir.file("geladen/kopie.001")), big);
    try {
        // A missing remote file must fail with kind Store, not Connect or Login.
        target.download("fehlt.zip", m_dir.file("geladen/fehlt.zip"), recorder);
        ADD_FAILURE() << "a missing file was loaded";
    } catch (const transfer::ERemoteError& error) {
        EXPECT_EQ(error.kind(), transfer::RemoteErrorKind::Store) << error.what();
    }
    // Only kopie.001 remains, so the failed download left no partial file behind.
    EXPECT_EQ(namesIn(m_dir.file("geladen")), (std::vector<std::string>{"kopie.001"}));

    target.remove({"sicherung.001", "mit Leerzeichen & 100%.zip"}, recorder);
    EXPECT_EQ(namesIn(stored), (std::vector<std::string>{"sicherung.002", "sicherung.sh"}));

    // A missing target folder is made, with the ones above it.
    auto nested = transfer::OpenRemoteTarget(settings("ablage/neu/tief/"));
    // The display address repeats scheme, host, port and folder, and carries no user or password.
    EXPECT_EQ(nested->displayAddress(),
              "davs://127.0.0.1:" + std::to_string(m_server->tlsPort()) + "/ablage/neu/tief/");
    nested->uploadFiles({files[1]}, recorder);
    EXPECT_EQ(testing_support::readFileText(stored + "/neu/tief/sicherung.002"), "Rest");
}

TEST_F(WebDavTarget, RefusalsSayWhyWithoutTheSecret)
{
    // The first case's wrong password contains the real one, so the secret check also catches that
    // attempted password in the text.
    const std::string secret = transfer_testing::ApacheTestServer::password();
    const std::string local = m_dir.write("lokal/a.zip", patterned(8 * 1024));
    const std::string port = std::to_string(m_server->tlsPort());
    struct Case {
        const char* what;
        std::string url;      // "" = the normal folder
        std::string password; // "" = the right one
        std::string caFile;   // "" = the server's certificate, "-" = none
        transfer::RemoteErrorKind kind;
    };
    // Each case changes one thing. The folders "ohne-move" and "klein" select the server behaviour
    // the case is named after.
    const std::vector<Case> cases = {
        {"wrong password", "", "falsch-" + secret, "", transfer::RemoteErrorKind::Login},
        {"certificate not trusted", "", "", "-", transfer::RemoteErrorKind::Tls},
        {"host name not in the certificate", "davs://localhost:" + port + "/ablage/", "", "",
         transfer::RemoteErrorKind::Tls},
        {"rename refused", "davs://127.0.0.1:" + port + "/ohne-move/", "", "", transfer::RemoteErrorKind::Store},
        {"file too large for the server", "davs://127.0.0.1:" + port + "/klein/", "", "",
         transfer::RemoteErrorKind::Store},
        {"nobody listening", "davs://127.0.0.1:1/ablage/", "", "", transfer::RemoteErrorKind::Connect},
        {"password in address", "davs://u:" + secret + "@127.0.0.1:" + port + "/ablage/", "", "",
         transfer::RemoteErrorKind::Settings},
        {"other scheme", "webdav://127.0.0.1/ablage/", "", "", transfer::RemoteErrorKind::Settings},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        transfer::RemoteSettings s = settings();
        if (!c.url.empty())
            s.url = c.url;
        if (!c.password.empty())
            s.password = c.password;
        if (c.caFile == "-")
            s.caFile.clear();
        transfer_testing::expectRefusedWithoutTheSecret(s, local, c.kind, secret);
        // After every case, refused ones included, no a.zip may exist in "ablage".
        EXPECT_FALSE(fs::exists(m_server->served("ablage/a.zip")));
    }
}

TEST_F(WebDavTarget, ACutConnectionIsContinuedOrFailsCleanlyAndTheNextTransferContinues)
{
    // 2 MiB + 5 bytes with 128 KiB pieces is 16 full pieces and a 5-byte seventeenth.
    const std::string content = patterned(2 * 1024 * 1024 + 5);
    const std::string local = m_dir.write("lokal/gross.zip", content);
    const std::string stored = m_server->served("ablage");
    struct Case {
        const char* what;
        bool everyConnection;
        bool succeeds;
    };
    for (const Case c : {Case{"one connection cut", false, true}, Case{"every connection cut", true, false}}) {
        SCOPED_TRACE(c.what);
        // The proxy forwards to the TLS port and cuts traffic. everyConnection separates a single
        // cut, after which a retry succeeds, from cuts on every connection, which end in an error.
        transfer_testing::CutProxy proxy(m_server->tlsPort(), 300 * 1000, c.everyConnection);
        Recorder recorder;
        // The target talks only to the proxy, so every request passes through the cuts.
        transfer::detail::WebDavTarget target(settings("ablage/", proxy.port()), 128 * 1024);
        try {
            target.uploadFiles({local}, recorder);
            EXPECT_TRUE(c.succeeds);
            // Succeeding after a cut requires the target to report that it continued.
            EXPECT_TRUE(recorder.said("fortgesetzt"));
        } catch (const transfer::ERemoteError& error) {
            EXPECT_FALSE(c.succeeds) << error.what();
            EXPECT_EQ(error.kind(), transfer::RemoteErrorKind::Connect) << error.what();
            EXPECT_NE(std::string(error.what()).find("abgebrochen"), std::string::npos) << error.what();
            // Only the temporary name is on the server; the next transfer of
            // the same file continues it.
            EXPECT_EQ(namesIn(stored), (std::vector<std::string>{".gross.zip.kastello-upload"}));
            // The size of the temporary file right after the error is the lowest offset that the
            // next transfer may resume at.
            const std::uintmax_t partial = fs::file_size(stored + "/.gross.zip.kastello-upload");
            EXPECT_GT(partial, 0u);
            Recorder again;
            // This second transfer uses settings() without a port, so it goes straight to the
            // server and not through the proxy.
            transfer::detail::WebDavTarget(settings(), 128 * 1024).uploadFiles({local}, again);
            // The server may still store bytes of the cut request after the
            // error was seen: the transfer continues at least where the
            // temporary file stood then.
            const std::string resumed = "abgebrochene Übertragung von \"gross.zip\" wird bei ";
            std::uint64_t at = 0;
            for (const std::string& line : again.lines) {
                if (const std::size_t found = line.find(resumed); found != std::string::npos)
                    at = std::strtoull(line.c_str() + found + resumed.size(), nullptr, 10);
            }
            EXPECT_GE(at, partial) << again.lines.front();
            // An offset below the full size shows that data was still left to send, not that the
            // file was already complete.
            EXPECT_LT(at, content.size()) << again.lines.front();
        }
        // In both cases the proxy must really have cut, so success cannot come from a connection
        // that was never cut.
        EXPECT_GE(proxy.cuts(), 1);
        EXPECT_EQ(namesIn(stored), (std::vector<std::string>{"gross.zip"}));
        EXPECT_EQ(testing_support::readFileText(stored + "/gross.zip"), content);
        // Clears the stored file so the next case starts from an empty folder; the temporary name
        // is already gone.
        fs::remove(stored + "/gross.zip");
    }
}

TEST_F(WebDavTarget, ALeftoverOfAnotherFileIsNotContinued)
{
    const std::string local = m_dir.write("lokal/a.zip", patterned(200 * 1024));
    // 100 KiB of 'x' does not match the start of the patterned file, so the target must replace
    // the leftover rather than append to it.
    m_server->put("ablage/.a.zip.kastello-upload", std::string(100 * 1024, 'x'));
    Recorder recorder;
    transfer::OpenRemoteTarget(settings())->uploadFiles({local}, recorder);
    EXPECT_FALSE(recorder.said("fortgesetzt"));
    // The leftover's temporary name is gone, and only the finished file remains.
    EXPECT_EQ(namesIn(m_server->served("ablage")), (std::vector<std::string>{"a.zip"}));
    EXPECT_EQ(testing_support::readFileText(m_server->served("ablage/a.zip")), patterned(200 * 1024));
}

TEST_F(WebDavTarget, CancelStopsAndLeavesAtMostATemporaryName)
{
    // Apache's own file of the broken request (".davfs.tmp...") is its to
    // remove; of ours, at most the temporary name.
    transfer_testing::expectCancelLeavesAtMostTheTemporaryName(transfer::OpenRemoteTarget(settings()), m_dir,
                                                               m_server->served("ablage"), ".davfs.tmp");
}

TEST_F(WebDavTarget, TheRunsStepRotatesOnlyItsNamesStoresPartsAndCleansARefusedRename)
{
    const std::string davs = "davs://127.0.0.1:" + std::to_string(m_server->tlsPort());
    // Only names with this prefix, a stamp and ".zip" count as the run's own. The checks below
    // show that an unstamped name, another prefix and a foreign temporary name survive rotation.
    app::RotationSet set;
    set.prefix = QStringLiteral("sicherung_");
    set.stamped = true;
    set.extensions = {QStringLiteral(".zip")};

    // A rename the server refuses: a run error, the local file kept, the
    // temporary file left for the next run.
    const QString first = QString::fromStdString(m_dir.write("lokal/sicherung_2026-03-01.zip", "erstes Archiv"));
    RecordingMessages messages;
    // The "ohne-move" folder makes the server refuse the final rename, so the step fails after the
    // data has been sent.
    app::RemoteUploadResult result =
        app::UploadToRemote(profile(davs + "/ohne-move/"), {first}, set, messages, nullptr);
    EXPECT_FALSE(result.uploaded());
    // The run's error carries the server's HTTP status for the refused rename.
    EXPECT_TRUE(result.error.contains(QStringLiteral("HTTP 403"))) << result.error.toStdString();
    EXPECT_EQ(messages.boxes.size(), 1);
    EXPECT_TRUE(QFileInfo::exists(first));
    // The temporary name shows up under "ablage" although the URL named "ohne-move", so the server
    // stores both folders in one directory.
    EXPECT_EQ(namesIn(m_server->served("ablage")),
              (std::vector<std::string>{".sicherung_2026-03-01.zip.kastello-upload"}));

    for (const char* name : {"sicherung_2026-01-01.zip", "sicherung_2026-02-01.zip", "sicherung_fremd.zip",
                             "anderes_2026-01-01.zip", ".fremd.zip.kastello-upload"})
        m_server->put(std::string("ablage/") + name, "alt");
    // A leftover of the archive stored now stays for the target, which
    // continues it: one byte marked in its middle stays marked.
    const std::string content = patterned(200 * 1024);
    std::string leftover = content.substr(0, 150 * 1024);
    leftover[75 * 1024] = static_cast<char>(leftover[75 * 1024] ^ 0x55);
    // A leftover that is the first 150 KiB of the new archive, with the byte at 75 KiB flipped.
    // Because the mark survives, the result shows that the upload resumed.
    m_server->put("ablage/.sicherung_2026-04-01.zip.kastello-upload", leftover);
    std::string continued = content;
    continued[75 * 1024] = leftover[75 * 1024];
    const QString archive = QString::fromStdString(m_dir.write("lokal/sicherung_2026-04-01.zip", content));
    app::ProfileFields p = profile(davs + "/ablage/");
    // Keep 1 together with deleting the local file after a successful upload.
    p.EdtRemoteKeep = 1;
    p.ChkRemoteDeleteLocal = true;
    result = app::UploadToRemote(p, {archive}, set, messages, nullptr);
    EXPECT_TRUE(result.uploaded()) << result.error.toStdString();
    // Of the stamped archives, only the newest older one stays beside the new archive, and the
    // oldest is removed. The leftover of the earlier refused rename is also gone, while the
    // foreign names are untouched.
    EXPECT_EQ(
        namesIn(m_server->served("ablage")),
        (std::vector<std::string>{".fremd.zip.kastello-upload", "anderes_2026-01-01.zip", "sicherung_2026-02-01.zip",
                                  "sicherung_2026-04-01.zip", "sicherung_fremd.zip"}));
    EXPECT_TRUE(testing_support::readFileText(m_server->served("ablage/sicherung_2026-04-01.zip")) == continued);
    // The local archive was deleted only because the upload succeeded and ChkRemoteDeleteLocal is
    // set.
    EXPECT_FALSE(QFileInfo::exists(archive));

    // A split archive: every part and the join file.
    const QString split = QString::fromStdString(m_dir.file("lokal/sicherung_2026-05-01.zip"));
    const std::string part1 = patterned(70 * 1024);
    // Part files are named by PartName from the archive path, so the test writes them under
    // exactly those names.
    m_dir.write("lokal/" + QFileInfo(app::PartName(split, 1)).fileName().toStdString(), part1);
    m_dir.write("lokal/" + QFileInfo(app::PartName(split, 2)).fileName().toStdString(), "Ende");
    m_dir.write("lokal/sicherung_2026-05-01.sh", "#!/bin/sh\n");
    // RemoteUploadFiles gathers both parts and the ".sh" join file for the split archive, three in
    // all.
    const QStringList parts = app::RemoteUploadFiles(split);
    ASSERT_EQ(parts.size(), 3);
    p.EdtRemoteKeep = 0;
    result = app::UploadToRemote(p, parts, set, messages, nullptr);
    EXPECT_TRUE(result.uploaded()) << result.error.toStdString();
    EXPECT_EQ(testing_support::readFileText(m_server->served("ablage/") +
                                            QFileInfo(app::PartName(split, 1)).fileName().toStdString()),
              part1);
    EXPECT_TRUE(fs::exists(m_server->served("ablage/sicherung_2026-05-01.sh")));
}

TEST_F(WebDavTarget, PlainHttpWorksButIsWarnedAbout)
{
    const std::string dav = "dav://127.0.0.1:" + std::to_string(m_server->plainPort()) + "/ablage/";
    RecordingMessages messages;
    EXPECT_TRUE(app::TestRemoteConnection(profile(dav), messages));
    ASSERT_EQ(messages.boxes.size(), 1);
    EXPECT_TRUE(messages.boxes[0].contains(QStringLiteral("unverschlüsselt"))) << messages.boxes[0].toStdString();
    EXPECT_EQ(messages.kinds[0], app::MessageKind::Warning);

    messages.boxes.clear();
    EXPECT_TRUE(app::TestRemoteConnection(
        profile("davs://127.0.0.1:" + std::to_string(m_server->tlsPort()) + "/ablage/"), messages));
    ASSERT_EQ(messages.boxes.size(), 1);
    EXPECT_FALSE(messages.boxes[0].contains(QStringLiteral("unverschlüsselt")));

    EXPECT_TRUE(app::RemoteUnencryptedWarning(QString::fromStdString(dav)).contains(QStringLiteral("dav://")));
    EXPECT_TRUE(app::RemoteUnencryptedWarning(QStringLiteral("davs://host/")).isEmpty());
    const QString local = QString::fromStdString(m_dir.write("lokal/sicherung_2026-04-01.zip", "Inhalt"));
    app::RotationSet set;
    set.prefix = QStringLiteral("sicherung_");
    set.extensions = {QStringLiteral(".zip")};
    // An upload over plain HTTP is not refused; the warning is the only difference.
    EXPECT_TRUE(app::UploadToRemote(profile(dav), {local}, set, messages, nullptr).uploaded());
    EXPECT_EQ(testing_support::readFileText(m_server->served("ablage/sicherung_2026-04-01.zip")), "Inhalt");
}

TEST_F(WebDavTarget, UnattendedRunOfTheProgramStoresTheArchiveOrEndsWithStatusOne)
{
    m_dir.write("src/brief.txt", "Sehr geehrte Damen und Herren\n");
    m_dir.write("src/daten.bin", patterned(200000));
    const std::string secret = transfer_testing::ApacheTestServer::password();
    const struct {
        const char* name;
        std::string password;
        bool caFile;
        int status;
        const char* reason; // part of the error line; "" for success
    } cases[] = {
        {"stored", secret, true, 0, ""},
        {"wrong password", "falsch-" + secret, true, 1, "abgelehnt"},
        {"certificate not trusted", secret, false, 1, "Zertifikat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with an empty local target and no remote archive, so a failing case
        // cannot see the previous case's file.
        fs::remove_all(m_dir.file("ziel"));
        fs::create_directories(m_dir.file("ziel"));
        fs::remove_all(m_server->served("ablage/sicherung.zip"));
        // The profile is INI text. The password is stored in the form ScrambleText produces, which
        // is the form the program reads from a profile.
        m_dir.write("profil.kst",
                    "[Options]\nBackupDir=" + m_dir.file("ziel/sicherung.zip") + "\nCbxSaveProt=2\n[Backup]\n0=" +
                        m_dir.file("src/") + "*.*|Quelle\n[Remote]\nChkRemote=1\nEdtRemoteURL=davs://127.0.0.1:" +
                        std::to_string(m_server->tlsPort()) +
                        "/ablage/\nEdtRemoteUser=" + transfer_testing::ApacheTestServer::user() +
                        "\nEdtRemotePsw=" + app::ScrambleText(QString::fromStdString(c.password)).toStdString() +
                        (c.caFile ? "\nEdtRemoteCAFile=" + m_server->certificate() : std::string()) +
                        "\n[Info]\nLblCount=0\n");
        std::string out;
        // Runs the program unattended with the profile in m_dir and captures its output in out.
        const int status = transfer_testing::runUnattended(m_dir, out);
        EXPECT_EQ(status, c.status) << out;
        // No case may print the real password. In the wrong-password case it is part of the
        // attempted password too.
        EXPECT_EQ(out.find(secret), std::string::npos) << out;
        // The local archive exists in every case, so a refused upload does not remove it.
        EXPECT_TRUE(fs::exists(m_dir.file("ziel/sicherung.zip")));
        if (c.status == 0) {
            EXPECT_EQ(testing_support::readFileBytes(m_server->served("ablage/sicherung.zip")),
                      testing_support::readFileBytes(m_dir.file("ziel/sicherung.zip")));
        } else {
            const auto line = out.find("Die Übertragung nach davs://127.0.0.1:");
            ASSERT_NE(line, std::string::npos) << out;
            // The reason is looked for only from the error line onwards, so a word that appears
            // earlier in the output does not count.
            EXPECT_NE(out.find(c.reason, line), std::string::npos) << out;
            EXPECT_FALSE(fs::exists(m_server->served("ablage/sicherung.zip")));
        }
    }
}

TEST(DavListing, ReadsFilesOfTheFolderOnly)
{
    // The folder contains "ä" and a blank. The document's hrefs encode them with upper-case and
    // lower-case hex, and one href is a full URL, yet all must match this decoded folder.
    const std::string folder = "/ablage/ä b/";
    // The document contains tag-like text inside a comment, the folder itself, a nested href
    // inside lockdiscovery, an &amp; entity, a CDATA length, a subfolder, a file from another
    // folder and a non-numeric length.
    const std::string xml = R"(<?xml version="1.0" encoding="utf-8"?>
<!-- a comment <D:response> -->
<d:multistatus xmlns:d="DAV:" xmlns:x="urn:other">
 <d:response><d:href>/ablage/%C3%A4%20b/</d:href>
  <d:propstat><d:prop><d:resourcetype><d:collection/></d:resourcetype></d:prop></d:propstat></d:response>
 <d:response><d:href>https://server.example:8443/ablage/%c3%a4%20b/eins.zip</d:href>
  <d:propstat><d:prop><d:resourcetype/><d:getcontentlength>1234</d:getcontentlength>
  <d:lockdiscovery><d:activelock><d:lockroot><d:href>/anders/</d:href></d:lockroot></d:activelock></d:lockdiscovery>
  </d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>
 <d:response><d:href>/ablage/%C3%A4%20b/a&amp;b.zip</d:href>
  <d:propstat><d:prop><d:getcontentlength><![CDATA[7]]></d:getcontentlength><d:resourcetype></d:resourcetype></d:prop>
  </d:propstat></d:response>
 <d:response><d:href>/ablage/%C3%A4%20b/unter/</d:href><d:propstat><d:prop><d:resourcetype>
  <d:collection/></d:resourcetype></d:prop></d:propstat></d:response>
 <d:response><d:href>/anderer-ordner/zwei.zip</d:href><d:propstat><d:prop>
  <d:getcontentlength>9</d:getcontentlength></d:prop></d:propstat></d:response>
 <d:response><d:href>/ablage/%C3%A4%20b/ohne-laenge.zip</d:href><d:propstat><d:prop>
  <d:getcontentlength>viel</d:getcontentlength><x:other a="&gt;"/></d:prop></d:propstat></d:response>
</d:multistatus>)";
    const std::vector<transfer::RemoteEntry> entries = transfer::detail::ParseDavListing(xml, folder);
    // Three entries remain in document order. The folder itself, the subfolder and the file from
    // another folder are dropped, and the nested lockroot href does not replace eins.zip's own
    // href.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "eins.zip");
    EXPECT_EQ(entries[0].size, 1234u);
    EXPECT_EQ(entries[1].name, "a&b.zip");
    EXPECT_EQ(entries[1].size, 7u);
    EXPECT_EQ(entries[2].name, "ohne-laenge.zip");
    // A length that is not a number gives 0 instead of an error.
    EXPECT_EQ(entries[2].size, 0u);

    // An unclosed element, a stray end tag, a DOCTYPE with an entity, an unfinished tag and an
    // unfinished comment must each throw ERemoteError.
    for (const char* broken :
         {"<d:multistatus><d:response>", "<d:multistatus></d:response></d:multistatus>",
          "<!DOCTYPE x [<!ENTITY a 'b'>]><d:multistatus/>", "<d:multistatus><d:href", "<d:multistatus><!-- open"}) {
        SCOPED_TRACE(broken);
        EXPECT_THROW((void)transfer::detail::ParseDavListing(broken, folder), transfer::ERemoteError);
    }
    // An endless name is not collected.
    const std::string longHref = "<d:multistatus><d:response><d:href>/ablage/%C3%A4%20b/" + std::string(100000, 'n') +
                                 "</d:href></d:response></d:multistatus>";
    // A 100000-character name yields an empty list, neither an entry nor an exception.
    EXPECT_TRUE(transfer::detail::ParseDavListing(longHref, folder).empty());
}

TEST(DavAddress, AcceptsDavAndDavsAndRefusesTheRest)
{
    // davs without a port defaults to 443, and the folder gains a trailing slash.
    const transfer::detail::DavAddress secure = transfer::detail::ParseDavAddress("davs://nas.local/Sicherung/neu");
    EXPECT_TRUE(secure.tls);
    EXPECT_EQ(secure.port, 443);
    EXPECT_EQ(secure.folder, "/Sicherung/neu/");
    // dav with an explicit port keeps that port, and %20 in the path is decoded to a blank.
    const transfer::detail::DavAddress plain = transfer::detail::ParseDavAddress("dav://nas.local:8080/a%20b/");
    EXPECT_FALSE(plain.tls);
    EXPECT_EQ(plain.port, 8080);
    EXPECT_EQ(plain.folder, "/a b/");
    // Refused: no host, a scheme other than dav and davs, a user in the authority, a query, and a
    // percent-encoded ".." segment.
    for (const char* bad :
         {"davs://", "https://nas/x/", "davs://nutzer@nas/x/", "davs://nas/x/?a=b", "davs://nas/%2e%2e/x/"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW((void)transfer::detail::ParseDavAddress(bad), transfer::ERemoteError);
    }
}
