// SPDX-License-Identifier: GPL-3.0-or-later
// The S3 target against s3rver on loopback (Signature V4 checked): files
// stored by one PUT or in parts arrive byte for byte and come back by
// download, listing and deleting stay under the prefix, refused keys and a
// missing bucket say why without the secret, a cancel in the middle of a
// multipart upload leaves nothing pending, and the run's transfer step
// rotates only the profile's archives and aborts only its own leftovers.
#include "app/message_service.h"
#include "app/run/remote_upload_step.h"
#include "tests/support/temp_dir.h"
#include "tests/transfer/recording_messages.h"
#include "tests/transfer/s3rver_test_server.h"
#include "transfer/detail/s3_target.h"
#include "transfer/errors.h"
#include "transfer/remote_target.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>

namespace fs = std::filesystem;
using transfer_testing::S3rverTestServer;

namespace {

// Part size given to every S3Target these tests open. It is kept small so that modest files
// already go up in several parts. For example, 3 * 65536 + 17 = 196625 bytes is sent as three full
// parts plus one part of 17 bytes.
constexpr std::uint64_t SmallPart = 64 * 1024;

// Observer passed to every upload, list, download and remove call in these tests. It keeps each
// status line and the largest progress value reported. It asks to cancel once that value reaches
// cancelAfterBytes.
struct Recorder final : transfer::UploadObserver {
    void onStatus(const std::string& line) override { lines.push_back(line); }
    // Taking the maximum keeps lastDone from moving backwards. The upload test expects this peak
    // to equal the largest single file's size, not the sum of all files.
    void onWork(std::uint64_t done) override { lastDone = std::max(lastDone, done); }
    // A threshold of zero never cancels. Otherwise cancelling is requested from the first report
    // at or above the threshold, for example 5 * 65536 = 327680 bytes in the cancel test.
    bool cancelRequested() override { return cancelAfterBytes > 0 && lastDone >= cancelAfterBytes; }
    std::vector<std::string> lines;
    std::uint64_t lastDone = 0;
    std::uint64_t cancelAfterBytes = 0;
};

using transfer_testing::RecordingMessages;

// Repeatable test content. Each byte comes from its position plus the seed, multiplied, shifted
// and cut to a char. Calling again with the same size and seed rebuilds identical bytes to compare
// against, and different seeds give different contents. A size of 0 yields an empty string.
std::string pattern(std::size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(((i + seed) * 2654435761u) >> 13);
    return bytes;
}

// Sorts the names so that comparisons do not depend on the order in which the server lists
// objects.
std::vector<std::string> namesOf(const std::vector<transfer::RemoteEntry>& entries)
{
    std::vector<std::string> names;
    for (const transfer::RemoteEntry& entry : entries)
        names.push_back(entry.name);
    std::sort(names.begin(), names.end());
    return names;
}

// Each test gets its own temporary directory and a fresh server whose storage lives inside it. A
// test is skipped, not failed, when missing() reports a non-empty reason.
class S3Target : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string missing = S3rverTestServer::missing();
        if (!missing.empty())
            GTEST_SKIP() << missing;
        // The server is created only after the check, so m_server stays null in a skipped test.
        // The helpers below dereference it.
        m_server = std::make_unique<S3rverTestServer>(m_dir.file("s3rver"));
    }

    // Settings for the test bucket under the given prefix, with the server's keys and loopback
    // endpoint.
    [[nodiscard]] transfer::RemoteSettings settings(const std::string& prefix = "sicherungen/") const
    {
        transfer::RemoteSettings s;
        s.url = "s3://" + S3rverTestServer::bucket() + "/" + prefix;
        s.accessKey = S3rverTestServer::AccessKey;
        s.password = S3rverTestServer::SecretKey;
        s.endpoint = m_server->endpoint();
        s.connectTimeout = std::chrono::seconds(20);
        return s;
    }

    // Builds S3Target directly, unlike OpenRemoteTarget, so that the part size can be chosen.
    // SmallPart is the default.
    [[nodiscard]] std::unique_ptr<transfer::RemoteTarget> open(const transfer::RemoteSettings& s,
                                                               std::uint64_t partSize = SmallPart) const
    {
        return std::make_unique<transfer::detail::S3Target>(s, partSize);
    }

    // Reads the object's bytes from the server's storage directory, bypassing the target's own
    // download. A matching result therefore checks the upload on its own.
    [[nodiscard]] std::string stored(const std::string& key) const
    {
        return testing_support::readFileText(m_server->objectFile(key));
    }

    testing_support::TempDir m_dir;
    std::unique_ptr<S3rverTestServer> m_server;
};

} // namespace

TEST_F(S3Target, StoresFilesWholeOrInPartsListsDownloadsAndDeletesThem)
{
    // A file of exactly one part size still goes by a single PUT, while one byte more needs two
    // parts. The part counts add up to 4 + 2 = 6.
    const struct {
        std::string name;
        std::size_t size;
        std::size_t parts; // 0: one PUT
    } cases[] = {
        {"sicherung.zip", 1000, 0},           {"leer.zip", 0, 0},
        {"genau ein Teil.zip", SmallPart, 0}, {"Sicherung März.001", 3 * SmallPart + 17, 4},
        {"zwei-teile.002", SmallPart + 1, 2},
    };
    // Each file is seeded with its index, so no two files share content.
    std::vector<std::string> files;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        files.push_back(m_dir.write("lokal/" + cases[i].name, pattern(cases[i].size, static_cast<unsigned>(i))));
    // Objects beside and below the prefix are not the target folder's.
    m_dir.write("fremd/anderes.zip", "anderes");
    // The sibling prefix and the deeper prefix below the target folder must not show up in the
    // target's listing. The deletes further down must not reach them either.
    Recorder recorder;
    open(settings("anderer-ordner/"))->uploadFiles({m_dir.file("fremd/anderes.zip")}, recorder);
    open(settings("sicherungen/unter/"))->uploadFiles({m_dir.file("fremd/anderes.zip")}, recorder);

    const auto target = open(settings());
    // Cleared so that the status checks below only see lines from the main upload.
    recorder.lines.clear();
    target->uploadFiles(files, recorder);
    EXPECT_EQ(recorder.lastDone, 3 * SmallPart + 17);
    // Every step of an operation says what it does, not only its first request.
    const auto said = [&recorder](const std::string& line) {
        return std::find(recorder.lines.begin(), recorder.lines.end(), line) != recorder.lines.end();
    };
    EXPECT_TRUE(said("Übertrage \"zwei-teile.002\" ..."));
    EXPECT_TRUE(said("\"leer.zip\" übertragen und geprüft (0 Bytes)."));
    // The display address is the bucket URL with the endpoint in parentheses.
    EXPECT_EQ(target->displayAddress(), "s3://kastello-test/sicherungen/ (" + m_server->endpoint() + ")");

    std::vector<std::string> expected;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        expected.push_back(c.name);
        EXPECT_EQ(stored("sicherungen/" + c.name), pattern(c.size, static_cast<unsigned>(i)));
    }
    // Every part its own request; each file in parts one upload started.
    EXPECT_EQ(m_server->requestsContaining("partNumber="), 6u);
    // One request that starts a multipart upload per file sent in parts, which here means two.
    EXPECT_EQ(m_server->requestsContaining("uploads="), 2u);
    // No multipart upload is left open after all uploads completed.
    EXPECT_TRUE(m_server->pendingUploads().empty());
    std::sort(expected.begin(), expected.end());
    const std::vector<transfer::RemoteEntry> entries = target->list(recorder);
    EXPECT_EQ(namesOf(entries), expected);
    // Listed sizes must match the local sizes, including 0 for the empty file.
    for (const transfer::RemoteEntry& entry : entries) {
        const auto c = std::find_if(std::begin(cases), std::end(cases),
                                    [&entry](const auto& known) { return known.name == entry.name; });
        EXPECT_EQ(entry.size, c->size) << entry.name;
    }

    // Back again, byte for byte; a missing name leaves no file.
    for (const auto& c : cases) {
        // The target is given a full file path; the directory is created beforehand.
        const std::string copy = m_dir.file("zurück/" + c.name);
        fs::create_directories(m_dir.file("zurück"));
        target->download(c.name, copy, recorder);
        EXPECT_EQ(testing_support::readFileBytes(copy), testing_support::readFileBytes(m_dir.file("lokal/" + c.name)));
    }
    // A missing object must fail as a Store error whose text names the requested key.
    try {
        target->download("fehlt.zip", m_dir.file("zurück/fehlt.zip"), recorder);
        ADD_FAILURE() << "a missing object was downloaded";
    } catch (const transfer::ERemoteError& error) {
        EXPECT_EQ(error.kind(), transfer::RemoteErrorKind::Store) << error.what();
        EXPECT_NE(std::string(error.what()).find("fehlt.zip"), std::string::npos) << error.what();
    }
    // The download directory must hold exactly the expected names, so the failed download left no
    // file, not even a partial one.
    std::vector<std::string> back;
    for (const auto& entry : fs::directory_iterator(m_dir.file("zurück")))
        back.push_back(entry.path().filename().string());
    std::sort(back.begin(), back.end());
    EXPECT_EQ(back, expected);

    EXPECT_TRUE(said("Lade \"sicherung.zip\" ..."));
    EXPECT_TRUE(said("\"sicherung.zip\" geladen und geprüft (1000 Bytes)."));
    // Removes two real names plus one that climbs out of the prefix with "../". The call is
    // expected to finish without throwing, and the sibling object must still exist afterwards.
    target->remove({"sicherung.zip", "Sicherung März.001", "../anderer-ordner/anderes.zip"}, recorder);
    EXPECT_TRUE(said("Lösche \"Sicherung März.001\" auf dem Ziel ..."));
    EXPECT_EQ(namesOf(target->list(recorder)),
              (std::vector<std::string>{"genau ein Teil.zip", "leer.zip", "zwei-teile.002"}));
    EXPECT_TRUE(fs::exists(m_server->objectFile("anderer-ordner/anderes.zip")));
    // The object under the deeper prefix also survives. It never appeared in the listing above.
    EXPECT_TRUE(fs::exists(m_server->objectFile("sicherungen/unter/anderes.zip")));
}

// Each case changes one field of the working settings. The upload must then throw an ERemoteError
// of the expected kind, whose text contains the expected phrase. The planted secret, put into the
// password or the URL, must appear nowhere in that text.
TEST_F(S3Target, RefusedKeysMissingBucketAndBadSettingsSayWhyWithoutTheSecret)
{
    const std::string secret = "geheim-Schluessel-4711";
    const struct {
        const char* label;
        std::function<void(transfer::RemoteSettings&)> change;
        transfer::RemoteErrorKind kind;
        std::string says;
    } cases[] = {
        {"falscher geheimer Schlüssel", [&](auto& s) { s.password = secret; }, transfer::RemoteErrorKind::Login,
         "Anmeldung"},
        {"unbekannter Zugriffsschlüssel", [&](auto& s) { s.accessKey = "NIEMAND"; }, transfer::RemoteErrorKind::Login,
         "NIEMAND"},
        {"fehlender Bucket", [](auto& s) { s.url = "s3://gibt-es-nicht/ordner/"; }, transfer::RemoteErrorKind::Settings,
         "Den Bucket \"gibt-es-nicht\""},
        {"Schlüssel in der Adresse", [&](auto& s) { s.url = "s3://S3RVER:" + secret + "@kastello-test/"; },
         transfer::RemoteErrorKind::Settings, "nicht in die Adresse"},
        {"ungültiger Bucket-Name", [](auto& s) { s.url = "s3://Gross_Buchstaben/"; },
         transfer::RemoteErrorKind::Settings, "Bucket-Name"},
        {"Endpunkt mit falschem Schema", [](auto& s) { s.endpoint = "ftp://127.0.0.1:21"; },
         transfer::RemoteErrorKind::Settings, "https://"},
        {"fehlender geheimer Schlüssel", [](auto& s) { s.password.clear(); }, transfer::RemoteErrorKind::Settings,
         "geheimer Schlüssel"},
        {"niemand am Port",
         [this](auto& s) { s.endpoint = "http://127.0.0.1:" + std::to_string(m_server->port() ^ 1); },
         transfer::RemoteErrorKind::Connect, "Keine Verbindung"},
        {"TLS zu einem Server ohne TLS",
         [this](auto& s) { s.endpoint = "https://127.0.0.1:" + std::to_string(m_server->port()); },
         transfer::RemoteErrorKind::Tls, "sichere Verbindung"},
    };
    // Flipping the lowest bit of the server port gives a neighbouring port that is expected to
    // have no listener. For example, 4568 becomes 4569.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        transfer::RemoteSettings s = settings();
        c.change(s);
        // The local file is rewritten on each pass; it is the same small file every time.
        m_dir.write("lokal/sicherung.zip", "Inhalt");
        try {
            Recorder recorder;
            // The target is opened inside the try, so errors raised while checking the settings
            // are caught and checked the same way as errors raised during the upload.
            const auto target = transfer::OpenRemoteTarget(s);
            target->uploadFiles({m_dir.file("lokal/sicherung.zip")}, recorder);
            ADD_FAILURE() << "no error";
        } catch (const transfer::ERemoteError& error) {
            const std::string text = error.what();
            EXPECT_EQ(error.kind(), c.kind) << text;
            EXPECT_NE(text.find(c.says), std::string::npos) << text;
            EXPECT_EQ(text.find(secret), std::string::npos) << text;
        }
    }
    // None of the cases may have stored the object.
    EXPECT_FALSE(fs::exists(m_server->objectFile("sicherungen/sicherung.zip")));
}

// A second server speaks TLS. The profile's CA file must be trusted, a missing CA must fail, and a
// host name the certificate is expected not to match must fail. Every failure must be of kind Tls.
TEST_F(S3Target, HttpsChecksTheCertificateAndItsNameAndTrustsTheProfilesCaFile)
{
    if (!testing_support::haveProgram("openssl"))
        GTEST_SKIP() << "openssl is not installed (scripts/install-deps.sh installs it)";
    S3rverTestServer secure(m_dir.file("s3rver-tls"), true);
    const std::string port = std::to_string(secure.port());
    const struct {
        const char* label;
        std::string endpoint;
        bool withCaFile;
        bool works;
    } cases[] = {
        {"eigenes Zertifikat im Profil", "https://127.0.0.1:" + port, true, true},
        {"Zertifikat nicht vertraut", "https://127.0.0.1:" + port, false, false},
        {"Name passt nicht", "https://localhost:" + port, true, false},
    };
    // SmallPart + 3 bytes, so each successful upload sends two parts.
    const std::string file = m_dir.write("lokal/sicherung.zip", pattern(SmallPart + 3, 5));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        transfer::RemoteSettings s = settings();
        s.endpoint = c.endpoint;
        if (c.withCaFile)
            s.caFile = secure.caFile();
        Recorder recorder;
        try {
            open(s)->uploadFiles({file}, recorder);
            EXPECT_TRUE(c.works);
        } catch (const transfer::ERemoteError& error) {
            EXPECT_FALSE(c.works) << error.what();
            EXPECT_EQ(error.kind(), transfer::RemoteErrorKind::Tls) << error.what();
        }
    }
    // Exactly two part PUTs reach the TLS server, which is one successful two-part upload. The two
    // refused cases sent no parts.
    EXPECT_EQ(secure.requestsContaining("PUT /kastello-test/sicherungen/sicherung.zip?partNumber="), 2u);
}

// A 20-part upload asks to cancel after 5 parts' worth of progress. It must fail as Canceled after
// some but not all of the parts. The multipart upload must be aborted, no object may exist, and
// the listing must be empty, with no leftover entries.
TEST_F(S3Target, CancelInTheMiddleOfPartsLeavesNoPendingUpload)
{
    const std::string file = m_dir.write("lokal/gross.zip", pattern(20 * SmallPart, 3));
    Recorder recorder;
    recorder.cancelAfterBytes = 5 * SmallPart;
    try {
        open(settings())->uploadFiles({file}, recorder);
        ADD_FAILURE() << "the cancel was not seen";
    } catch (const transfer::ERemoteError& error) {
        EXPECT_EQ(error.kind(), transfer::RemoteErrorKind::Canceled) << error.what();
    }
    EXPECT_GE(m_server->requestsContaining("partNumber="), 1u);
    EXPECT_LT(m_server->requestsContaining("partNumber="), 20u);
    EXPECT_TRUE(m_server->pendingUploads().empty());
    EXPECT_FALSE(fs::exists(m_server->objectFile("sicherungen/gross.zip")));
    Recorder quiet;
    EXPECT_TRUE(open(settings())->list(quiet).empty());
}

// The server drops connections at part 3 of a 6-part file. The error must be of kind Protocol and
// name both the file and the part. The multipart upload must also be aborted.
TEST_F(S3Target, ConnectionCutInTheMiddleOfPartsFailsCleanly)
{
    const std::string file = m_dir.write("lokal/gross.zip", pattern(6 * SmallPart, 6));
    m_server->cutConnectionsAtPart(3);
    Recorder recorder;
    try {
        open(settings())->uploadFiles({file}, recorder);
        ADD_FAILURE() << "the cut connection was not seen";
    } catch (const transfer::ERemoteError& error) {
        EXPECT_EQ(error.kind(), transfer::RemoteErrorKind::Protocol) << error.what();
        EXPECT_NE(std::string(error.what()).find("gross.zip\" (Teil 3)"), std::string::npos) << error.what();
    }
    EXPECT_TRUE(m_server->pendingUploads().empty());
    EXPECT_FALSE(fs::exists(m_server->objectFile("sicherungen/gross.zip")));
    // The same file arrives whole once the connection holds.
    m_server->cutConnectionsAtPart(0);
    open(settings())->uploadFiles({file}, recorder);
    EXPECT_EQ(stored("sicherungen/gross.zip"), pattern(6 * SmallPart, 6));
}

// The setup leaves six finished objects and two pending multipart uploads. The listing shows each
// pending upload as a dot-prefixed name with an upload suffix.
TEST_F(S3Target, RunStepRotatesOnlyTheProfilesArchivesAndAbortsOnlyItsLeftovers)
{
    const auto seed = open(settings());
    Recorder recorder;
    std::vector<std::string> old;
    for (const char* name : {"sicherung_2026-01-01.zip", "sicherung_2026-02-01.zip", "sicherung_2026-03-01_10-00.zip",
                             "sicherung_fremd.zip", "anderes_2026-01-01.zip", "sicherung_2026-01-01.zip.bak"})
        old.push_back(m_dir.write(std::string("alt/") + name, "alt"));
    seed->uploadFiles(old, recorder);
    // What broken runs left pending: one of this profile's archives, one
    // foreign.
    m_server->addPendingUpload("sicherungen/sicherung_2026-03-15.zip", "abgebrochen1");
    m_server->addPendingUpload("sicherungen/fremd.zip", "abgebrochen2");
    EXPECT_EQ(namesOf(seed->list(recorder)),
              (std::vector<std::string>{".fremd.zip.kastello-upload", ".sicherung_2026-03-15.zip.kastello-upload",
                                        "anderes_2026-01-01.zip", "sicherung_2026-01-01.zip",
                                        "sicherung_2026-01-01.zip.bak", "sicherung_2026-02-01.zip",
                                        "sicherung_2026-03-01_10-00.zip", "sicherung_fremd.zip"}));

    // The profile points at the same prefix, keeps 1 archive, and deletes the local archive after
    // a successful transfer.
    app::ProfileFields profile;
    profile.ChkRemote = true;
    profile.EdtRemoteURL = QStringLiteral("s3://kastello-test/sicherungen/");
    profile.EdtRemoteEndpoint = QString::fromStdString(m_server->endpoint());
    profile.EdtRemoteAccessKey = QString::fromLatin1(S3rverTestServer::AccessKey);
    profile.EdtRemotePsw = QString::fromLatin1(S3rverTestServer::SecretKey);
    profile.EdtRemoteKeep = 1;
    profile.ChkRemoteDeleteLocal = true;
    // Rotation only considers names that start with the prefix, carry a stamp, and end in .zip.
    // This is why the other prefix, the .bak file and the unstamped "sicherung_fremd.zip" are
    // expected to survive.
    app::RotationSet set;
    set.prefix = QStringLiteral("sicherung_");
    set.stamped = true;
    set.extensions = {QStringLiteral(".zip")};
    const QString archive =
        QString::fromStdString(m_dir.write("lokal/sicherung_2026-04-01.zip", pattern(3 * SmallPart, 9)));
    RecordingMessages messages;
    // The opener gives the run step a target with the small part size, so the new three-part
    // archive goes up as a multipart upload.
    const app::RemoteOpener opener = [](const transfer::RemoteSettings& s) {
        return std::make_unique<transfer::detail::S3Target>(s, SmallPart);
    };
    const app::RemoteUploadResult result = app::UploadToRemote(profile, {archive}, set, messages, nullptr, opener);
    EXPECT_TRUE(result.uploaded()) << result.error.toStdString();
    EXPECT_TRUE(messages.boxes.isEmpty()) << messages.boxes.join(QLatin1Char('\n')).toStdString();
    // Afterwards the two older day-stamped archives are gone, while the one with a time suffix and
    // the new archive remain. The pending upload matching the rotation set was aborted; the
    // foreign one is still pending.
    EXPECT_EQ(namesOf(seed->list(recorder)),
              (std::vector<std::string>{".fremd.zip.kastello-upload", "anderes_2026-01-01.zip",
                                        "sicherung_2026-01-01.zip.bak", "sicherung_2026-03-01_10-00.zip",
                                        "sicherung_2026-04-01.zip", "sicherung_fremd.zip"}));
    EXPECT_EQ(m_server->pendingUploads(), std::vector<std::string>{"sicherungen/fremd.zip"});
    EXPECT_EQ(stored("sicherungen/sicherung_2026-04-01.zip"), pattern(3 * SmallPart, 9));
    // The local archive is deleted only because the transfer succeeded and ChkRemoteDeleteLocal is
    // set.
    EXPECT_FALSE(QFileInfo::exists(archive));
}

// Given the .zip path of a split archive, RemoteUploadFiles must return its two numbered parts and
// its .sh and .sha256 files. That makes four files, even though no .zip exists locally.
TEST_F(S3Target, RunStepStoresEveryPartAndJoinFileOfASplitArchive)
{
    m_dir.write("lokal/sicherung.001", pattern(2 * SmallPart + 5, 1));
    m_dir.write("lokal/sicherung.002", pattern(SmallPart / 2, 2));
    for (const char* extra : {"sicherung.sh", "sicherung.sha256"})
        m_dir.write(std::string("lokal/") + extra, extra);
    const QStringList files = app::RemoteUploadFiles(QString::fromStdString(m_dir.file("lokal/sicherung.zip")));
    ASSERT_EQ(files.size(), 4);
    app::ProfileFields profile;
    profile.ChkRemote = true;
    // No trailing slash here; the objects are still expected under "geteilt/", because address
    // parsing adds the slash.
    profile.EdtRemoteURL = QStringLiteral("s3://kastello-test/geteilt");
    profile.EdtRemoteEndpoint = QString::fromStdString(m_server->endpoint());
    profile.EdtRemoteAccessKey = QString::fromLatin1(S3rverTestServer::AccessKey);
    profile.EdtRemotePsw = QString::fromLatin1(S3rverTestServer::SecretKey);
    RecordingMessages messages;
    const app::RemoteOpener opener = [](const transfer::RemoteSettings& s) {
        return std::make_unique<transfer::detail::S3Target>(s, SmallPart);
    };
    // An empty rotation set and no local delete are used, so nothing is rotated and the local
    // files stay.
    EXPECT_TRUE(app::UploadToRemote(profile, files, {}, messages, nullptr, opener).uploaded());
    for (const char* name : {"sicherung.001", "sicherung.002", "sicherung.sh", "sicherung.sha256"})
        EXPECT_EQ(stored(std::string("geteilt/") + name), testing_support::readFileText(m_dir.file("lokal/") + name))
            << name;
    EXPECT_TRUE(QFileInfo::exists(files.front()));
}

// A wrong secret through the default opener must produce a run error. Its text starts with the
// target address and gives a hint, without revealing the wrong secret. Exactly one message box
// with the error caption must appear. The local archive must be kept despite ChkRemoteDeleteLocal.
TEST_F(S3Target, RunStepFailureIsARunErrorAndKeepsTheLocalArchive)
{
    const QString archive = QString::fromStdString(m_dir.write("lokal/sicherung.zip", pattern(3 * SmallPart, 4)));
    app::ProfileFields profile;
    profile.ChkRemote = true;
    profile.EdtRemoteURL = QStringLiteral("s3://kastello-test/sicherungen/");
    profile.EdtRemoteEndpoint = QString::fromStdString(m_server->endpoint());
    profile.EdtRemoteAccessKey = QString::fromLatin1(S3rverTestServer::AccessKey);
    profile.EdtRemotePsw = QStringLiteral("falsch-geheim");
    profile.ChkRemoteDeleteLocal = true;
    RecordingMessages messages;
    const app::RemoteUploadResult result = app::UploadToRemote(profile, {archive}, {}, messages, nullptr);
    EXPECT_FALSE(result.uploaded());
    EXPECT_TRUE(result.error.startsWith(QStringLiteral("Die Übertragung nach s3://kastello-test/sicherungen/")))
        << result.error.toStdString();
    EXPECT_TRUE(result.error.contains(QStringLiteral("geheimer Schlüssel falsch?"))) << result.error.toStdString();
    EXPECT_FALSE(result.error.contains(QStringLiteral("falsch-geheim"))) << result.error.toStdString();
    ASSERT_EQ(messages.boxes.size(), 1);
    EXPECT_TRUE(messages.boxes.front().startsWith(app::RemoteErrorCaption()));
    EXPECT_TRUE(QFileInfo::exists(archive));
    EXPECT_FALSE(fs::exists(m_server->objectFile("sicherungen/sicherung.zip")));
}

// Only the secret changes between the cases. Each connection test shows exactly one message box:
// success names the address and endpoint, and refusal says it was refused.
TEST_F(S3Target, ConnectionTestListsTheTargetOrSaysWhy)
{
    app::ProfileFields profile;
    profile.ChkRemote = true;
    profile.EdtRemoteURL = QStringLiteral("s3://kastello-test/sicherungen/");
    profile.EdtRemoteEndpoint = QString::fromStdString(m_server->endpoint());
    profile.EdtRemoteAccessKey = QString::fromLatin1(S3rverTestServer::AccessKey);
    const struct {
        QString secret;
        bool works;
        QString says;
    } cases[] = {
        {QString::fromLatin1(S3rverTestServer::SecretKey), true,
         QStringLiteral("Verbindung zu s3://kastello-test/sicherungen/ (%1) hergestellt")
             .arg(QString::fromStdString(m_server->endpoint()))},
        {QStringLiteral("falsch"), false, QStringLiteral("abgelehnt")},
    };
    for (const auto& c : cases) {
        profile.EdtRemotePsw = c.secret;
        RecordingMessages messages;
        EXPECT_EQ(app::TestRemoteConnection(profile, messages), c.works);
        ASSERT_EQ(messages.boxes.size(), 1);
        EXPECT_TRUE(messages.boxes.front().contains(c.says)) << messages.boxes.front().toStdString();
    }
}

// The return value tells whether the XML is a listing at all. The first case checks entity
// decoding (named, hex, decimal into UTF-8), a size with surrounding spaces, and a decoded
// continuation token. Common prefixes do not count as items.
TEST(S3ListPage, ReadsListingsAndSkipsWhatIsMalformed)
{
    const struct {
        const char* xml;
        bool listing;
        std::vector<std::pair<std::string, std::uint64_t>> items;
        bool truncated;
        std::string next;
    } cases[] = {
        {"<?xml version=\"1.0\"?><ListBucketResult xmlns=\"x\"><IsTruncated>true</IsTruncated>"
         "<Contents><Key>a/b &amp; c.zip</Key><Size>12</Size></Contents>"
         "<Contents><Key>a/&#x4D;&#228;rz.zip</Key><Size> 3 </Size></Contents>"
         "<CommonPrefixes><Prefix>a/unter/</Prefix></CommonPrefixes>"
         "<NextContinuationToken>t&lt;1</NextContinuationToken><KeyCount>2</KeyCount></ListBucketResult>",
         true,
         {{"a/b & c.zip", 12}, {"a/M\xC3\xA4rz.zip", 3}},
         true,
         "t<1"},
        // Sizes that are no number or too large, keys missing or empty, an
        // element never closed: skipped, never trusted.
        {"<ListBucketResult><Contents><Key>x</Key><Size>-1</Size></Contents>"
         "<Contents><Key>y</Key><Size>99999999999999999999999</Size></Contents>"
         "<Contents><Size>5</Size></Contents><Contents><Key/><Size>5</Size></Contents>"
         "<Contents><Key>z &#xD800; &bogus; &#;</Key><Size>7</Size></Contents>"
         "<Contents><Key>offen</Key><Size>1",
         true,
         {{"z &#xD800; &bogus; &#;", 7}},
         false,
         ""},
        {"<ListMultipartUploadsResult><IsTruncated>false</IsTruncated><UploadIdMarker></UploadIdMarker>"
         "<Upload><Key>p/a.zip</Key><UploadId>id1</UploadId></Upload><Upload><Key>p/b.zip</Key></Upload>"
         "</ListMultipartUploadsResult>",
         true,
         {{"p/a.zip", 0}},
         false,
         ""},
        {"<Error><Code>NoSuchBucket</Code></Error>", false, {}, false, ""},
        {"", false, {}, false, ""},
    };
    // A document that is not a listing, such as an error reply or empty text, returns false. Its
    // page contents are not checked.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        transfer::detail::S3ListPage page;
        ASSERT_EQ(transfer::detail::ParseS3ListPage(c.xml, page), c.listing);
        if (!c.listing)
            continue;
        std::vector<std::pair<std::string, std::uint64_t>> items;
        for (const auto& item : page.items)
            items.emplace_back(item.key, item.size);
        EXPECT_EQ(items, c.items);
        EXPECT_EQ(page.truncated, c.truncated);
        EXPECT_EQ(page.nextToken, c.next);
    }
}

// A bucket with no path or just "/" gives an empty prefix. Any other path gains a trailing slash,
// and spaces and non-ASCII letters are kept.
TEST(S3Address, BucketAndPrefix)
{
    const struct {
        const char* url;
        const char* bucket;
        const char* prefix;
    } cases[] = {
        {"s3://kastello", "kastello", ""},
        {"s3://kastello/", "kastello", ""},
        {"s3://kastello/a/b", "kastello", "a/b/"},
        {"s3://my.bucket-1/Sicherungen März/", "my.bucket-1", "Sicherungen März/"},
    };
    for (const auto& c : cases) {
        const transfer::detail::S3Address address = transfer::detail::ParseS3Address(c.url);
        EXPECT_EQ(address.bucket, c.bucket) << c.url;
        EXPECT_EQ(address.prefix, c.prefix) << c.url;
    }
    // An empty bucket, a two-letter bucket, an empty path segment, a query, or a scheme other than
    // s3 must each throw ERemoteError.
    for (const char* bad : {"s3://", "s3://ab", "s3://kastello//a", "s3://kastello/a?b", "sftp://kastello/"})
        EXPECT_THROW((void)transfer::detail::ParseS3Address(bad), transfer::ERemoteError) << bad;
}
