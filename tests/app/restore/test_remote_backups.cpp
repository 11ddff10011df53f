// SPDX-License-Identifier: GPL-3.0-or-later
// The profile's backups on its targets, with stand-in targets: only the
// profile's archive names are listed, per target with its address; a target
// that cannot be reached gives a German line; a chosen backup is copied into
// a private folder and checked by size, and a failed or cancelled copy
// leaves nothing.
#include "app/restore/remote_backups.h"

#include "tests/support/temp_dir.h"
#include "transfer/errors.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <map>

namespace {

using namespace app;

// A target folder held in memory.
struct Folder {
    // Returned by displayAddress; the catalog shows it as where a backup lies and names it in
    // problem and error lines, so it must match the expected texts exactly.
    std::string address;
    std::map<std::string, std::string> files;
    // Makes list throw a Connect error whose message ends up, after the target's address, in the
    // catalog's problem line.
    bool unreachable = false;
    // Bytes the download writes instead of the stored ones (a file that
    // changed since the listing).
    std::map<std::string, std::string> changed;
    // Counts every call to download, including a cancelled one, because it is incremented before
    // the cancel check; the copy test uses it to show that choosing a backup again reuses the
    // copies.
    int downloads = 0;
};

// Stands in for an sftp or ftp target. Upload and remove do nothing because the catalog only lists
// and downloads here. It keeps a reference to a Folder owned by the fixture, so a test can change
// files, changed or unreachable after the catalog exists and the next call sees it.
class FakeTarget final : public transfer::RemoteTarget {
public:
    explicit FakeTarget(Folder& folder) : m_folder(folder) {}
    [[nodiscard]] std::string displayAddress() const override { return m_folder.address; }
    void uploadFiles(const std::vector<std::string>&, transfer::UploadObserver&) override {}
    std::vector<transfer::RemoteEntry> list(transfer::UploadObserver& observer) override
    {
        // Unreachable is checked before cancel, so an unreachable folder reports Connect even
        // while a cancel is requested.
        if (m_folder.unreachable)
            throw transfer::ERemoteError(transfer::RemoteErrorKind::Connect,
                                         "Keine Verbindung zu example.org möglich.");
        if (observer.cancelRequested())
            throw transfer::ERemoteError(transfer::RemoteErrorKind::Canceled, "abgebrochen");
        std::vector<transfer::RemoteEntry> entries;
        // std::map yields names in sorted order, and the size is the byte count of the stored
        // text, e.g. "12345" is listed as 5.
        for (const auto& [name, bytes] : m_folder.files)
            entries.push_back({name, bytes.size()});
        return entries;
    }
    void remove(const std::vector<std::string>&, transfer::UploadObserver&) override {}
    // Reports the listed size to onWorkBegin before looking at cancel, so a cancel is seen only
    // after the work began. at() throws std::out_of_range for a name not in files.
    void download(const std::string& name, const std::string& localPath, transfer::UploadObserver& observer) override
    {
        ++m_folder.downloads;
        observer.onWorkBegin(m_folder.files.at(name).size());
        if (observer.cancelRequested())
            throw transfer::ERemoteError(transfer::RemoteErrorKind::Canceled, "abgebrochen");
        // A changed entry makes the written file differ in size from the listed one, which is what
        // the catalog's size check is tested against.
        const auto changed = m_folder.changed.find(name);
        // The temporary stream is flushed and closed at the end of the full expression, so the
        // file is complete when download returns.
        std::ofstream(localPath, std::ios::binary)
            << (changed != m_folder.changed.end() ? changed->second : m_folder.files.at(name));
    }

private:
    Folder& m_folder;
};

// Only the cancel question is answered; cancel can be switched between calls on the same catalog.
struct Observer final : transfer::UploadObserver {
    bool cancelRequested() override { return cancel; }
    bool cancel = false;
};

class RemoteBackups : public ::testing::Test {
protected:
    // Turns on both targets. The remote URL carries a user name, while the sftp folder's own
    // address omits it, so where-texts and problem lines show the address without the user.
    RemoteBackups()
    {
        m_sftp.address = "sftp://nas:2222/sicherungen/";
        m_ftp.address = "ftp://ftp.example.org/ablage";
        m_fields.ChkAddName = true;
        m_fields.ChkRemote = true;
        m_fields.EdtRemoteURL = QStringLiteral("sftp://anna@nas:2222/sicherungen/");
        m_fields.ChkFTP = true;
        m_fields.EdtFTPHost = QStringLiteral("ftp.example.org");
        m_fields.EdtFTPPath = QStringLiteral("ablage");
    }

    // The archive file is named sicherung.zip, so listed names are matched against the base name
    // sicherung. Each factory checks the settings the catalog derived from the profile fields and
    // counts openings in m_opened.
    [[nodiscard]] std::unique_ptr<RemoteBackupCatalog> catalog()
    {
        return std::make_unique<RemoteBackupCatalog>(
            QString::fromStdString(m_dir.file("sicherung.zip")), m_fields,
            [this](const transfer::RemoteSettings& settings) {
                EXPECT_EQ(settings.url, "sftp://anna@nas:2222/sicherungen/");
                ++m_opened;
                return std::make_unique<FakeTarget>(m_sftp);
            },
            [this](const transfer::FtpUploadSettings& settings) {
                EXPECT_EQ(settings.host, "ftp.example.org");
                EXPECT_EQ(settings.remoteFolder, "ablage");
                ++m_opened;
                return std::make_unique<FakeTarget>(m_ftp);
            });
    }

    testing_support::TempDir m_dir;
    ProfileFields m_fields;
    Folder m_sftp;
    Folder m_ftp;
    int m_opened = 0;
};

// One line per backup: stored path, " auf ", where it lies, the split parts in brackets, and the
// size, e.g. parts of 5 and 2 bytes give "(7 Bytes)".
QStringList describe(const QList<RemoteBackup>& backups)
{
    QStringList out;
    for (const RemoteBackup& b : backups) {
        QString line = b.archive.path + QStringLiteral(" auf ") + b.where;
        if (b.archive.isSplit())
            line += QStringLiteral(" [%1]").arg(b.archive.parts.join(QLatin1Char(',')));
        out << line + QStringLiteral(" (%1 Bytes)").arg(b.archive.size);
    }
    return out;
}

} // namespace

TEST_F(RemoteBackups, ListsOnlyTheProfilesArchivesOfEveryTarget)
{
    m_sftp.files = {{"sicherung.zip", "12345"},
                    {"sicherung_2026-12-01.zip", "abc"},
                    {"sicherung_2026-12-02_10-30.001", "Teil1"},
                    {"sicherung_2026-12-02_10-30.002", "T2"},
                    {".sicherung_2026-12-03.zip.kastello-upload", "halb"},
                    {"sicherung_2026-12-1.zip", "andere Datumsform"},
                    {"fremd.zip", "nicht vom Profil"},
                    {"sicherung.zip.txt", "keine Sicherung"}};
    m_ftp.files = {{"sicherung_2026-11-30.zip", "ftp"}, {"anderes_2026-11-30.zip", "fremd"}};
    Observer observer;
    const auto remote = catalog();
    ASSERT_TRUE(remote->hasTargets());
    // query returns the problem lines; an empty list means every target answered.
    EXPECT_EQ(remote->query(observer), QStringList());
    EXPECT_EQ(describe(remote->backups()),
              (QStringList{
                  QStringLiteral("sicherung_2026-12-02_10-30.zip auf sftp://nas:2222/sicherungen/ "
                                 "[sicherung_2026-12-02_10-30.001,sicherung_2026-12-02_10-30.002] (7 Bytes)"),
                  QStringLiteral("sicherung_2026-12-01.zip auf sftp://nas:2222/sicherungen/ (3 Bytes)"),
                  QStringLiteral("sicherung.zip auf sftp://nas:2222/sicherungen/ (5 Bytes)"),
                  QStringLiteral("sicherung_2026-11-30.zip auf ftp://ftp.example.org/ablage (3 Bytes)"),
              }));
}

TEST_F(RemoteBackups, TargetsThatCannotBeAskedSayWhyAndTheOthersAreListed)
{
    m_ftp.files = {{"sicherung.zip", "ftp"}};
    // Only the sftp target fails; the ftp backup is still listed.
    m_sftp.unreachable = true;
    Observer observer;
    auto remote = catalog();
    EXPECT_EQ(remote->query(observer),
              QStringList{QStringLiteral("Das Ziel sftp://nas:2222/sicherungen/ kann nicht abgefragt werden: "
                                         "Keine Verbindung zu example.org möglich.")});
    ASSERT_EQ(remote->backups().size(), 1);
    EXPECT_EQ(remote->backups()[0].where, QStringLiteral("ftp://ftp.example.org/ablage"));

    // A password that cannot be decrypted here: the target is not even opened.
    m_fields.EdtFTPPsw.clear();
    // With no plain password and only a sealed one, the FTP settings cannot be built. ChkRemote is
    // off so FTP is the only target, and m_opened stays 0 because no factory is called.
    m_fields.EdtFTPPswSealed = QStringLiteral("versiegelt");
    m_fields.ChkRemote = false;
    m_opened = 0;
    remote = catalog();
    const QStringList problems = remote->query(observer);
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems[0].contains(QStringLiteral("nicht entschlüsselt"))) << problems[0].toStdString();
    EXPECT_EQ(m_opened, 0);

    // A cancel ends the query with one line and no backups.
    m_fields.EdtFTPPswSealed.clear();
    m_fields.ChkRemote = true;
    m_sftp.unreachable = false;
    // Both targets are reachable now, so the cancel check in list is what ends the query.
    observer.cancel = true;
    remote = catalog();
    EXPECT_EQ(remote->query(observer), QStringList{QStringLiteral("Die Abfrage des Ziels wurde abgebrochen.")});
    EXPECT_TRUE(remote->backups().isEmpty());

    // No target in the profile: nothing to ask.
    m_fields.ChkRemote = false;
    m_fields.ChkFTP = false;
    // With neither target switched on there is nothing to query.
    EXPECT_FALSE(catalog()->hasTargets());
}

TEST_F(RemoteBackups, CopiesIntoAPrivateFolderCheckedBySize)
{
    m_sftp.files = {{"sicherung_2026-12-02.001", "Teil1"}, {"sicherung_2026-12-02.002", "T2"}};
    m_ftp.files = {{"sicherung.zip", "12345"}};
    Observer observer;
    auto remote = catalog();
    ASSERT_TRUE(remote->query(observer).isEmpty());
    ASSERT_EQ(remote->backups().size(), 2);
    // Index 0 is the sftp split backup and index 1 the ftp one, following the order of the
    // catalog's listing.
    const RemoteBackup split = remote->backups()[0];
    const RemoteBackup whole = remote->backups()[1];

    const RemoteFetch fetched = remote->download(split, observer);
    ASSERT_TRUE(fetched.local.has_value()) << fetched.error.toStdString();
    const QString folder = remote->copiesFolder();
    ASSERT_FALSE(folder.isEmpty());
    struct stat info {};
    // The copies folder must exist and be readable only by its owner (mode 0700).
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(fetched.local->parts.size(), 2);
    EXPECT_TRUE(fetched.local->parts[0].startsWith(folder + QLatin1Char('/')));
    EXPECT_EQ(QFileInfo(fetched.local->parts[0]).fileName(), QStringLiteral("sicherung_2026-12-02.001"));
    QFile part(fetched.local->parts[1]);
    ASSERT_TRUE(part.open(QIODevice::ReadOnly));
    EXPECT_EQ(part.readAll(), QByteArray("T2"));
    EXPECT_EQ(QFileInfo(fetched.local->path).fileName(), QStringLiteral("sicherung_2026-12-02.zip"));
    // Chosen again: the checked copies are used.
    EXPECT_EQ(m_sftp.downloads, 2);
    EXPECT_TRUE(remote->download(split, observer).local.has_value());
    // The count stays 2: the second choice uses the copies already checked instead of downloading
    // again.
    EXPECT_EQ(m_sftp.downloads, 2);

    // The file changed since the listing: refused, and no copy kept.
    m_ftp.changed["sicherung.zip"] = "123";
    RemoteFetch refused = remote->download(whole, observer);
    EXPECT_FALSE(refused.local.has_value());
    EXPECT_TRUE(refused.error.contains(QStringLiteral("neu abfragen"))) << refused.error.toStdString();
    EXPECT_TRUE(refused.error.contains(QStringLiteral("ftp://ftp.example.org/ablage")));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/1/sicherung.zip")));

    // A cancel is no error.
    m_ftp.changed.clear();
    observer.cancel = true;
    const RemoteFetch canceled = remote->download(whole, observer);
    // A cancelled copy sets canceled and leaves error empty, so a caller can tell it apart from a
    // failure.
    EXPECT_TRUE(canceled.canceled);
    EXPECT_TRUE(canceled.error.isEmpty());
    EXPECT_FALSE(canceled.local.has_value());

    observer.cancel = false;
    const RemoteFetch good = remote->download(whole, observer);
    ASSERT_TRUE(good.local.has_value()) << good.error.toStdString();
    EXPECT_FALSE(good.local->isSplit());
    // The whole archive's copy has the listed 5 bytes of "12345".
    EXPECT_EQ(QFileInfo(good.local->path).size(), 5);

    // The copies go with the catalog.
    remote.reset();
    EXPECT_FALSE(QFileInfo::exists(folder));
}
