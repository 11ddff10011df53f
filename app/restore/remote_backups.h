// SPDX-License-Identifier: GPL-3.0-or-later
// The profile's backups on its targets off this machine, for the restore
// page: the target of the section "Remote" (when ChkRemote is checked) and
// the FTP server (when ChkFTP is checked). Each target's folder is listed
// on request, and only names of the profile's archives count, recognised as
// in the local target folder (GroupProfileBackups). A chosen backup, every
// part of a split set, is downloaded into a private temporary folder (mode
// 0700, removed with the catalog) and checked against the listed sizes
// before anything opens it.
#pragma once

#include "app/profile/profile_fields.h"
#include "app/restore/backup_catalog.h"
#include "app/run/remote_upload_step.h"
#include "transfer/ftp_upload.h"
#include "transfer/remote_target.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

namespace app {

using FtpOpener = std::function<std::unique_ptr<transfer::RemoteTarget>(const transfer::FtpUploadSettings&)>;

// The FTP target of the FTP settings.
[[nodiscard]] std::unique_ptr<transfer::RemoteTarget> OpenFtpTarget(const transfer::FtpUploadSettings& settings);

struct RemoteBackup {
    // path and parts are names in the target folder; modified is unknown
    BackupArchive archive;
    QList<qint64> sizes; // the listed size of the archive, or of each part
    QString where;       // the target's address ("sftp://host:port/folder/")
    int target = 0;      // which of the catalog's targets holds it
};

struct RemoteFetch {
    std::optional<BackupArchive> local; // the checked copy; empty after a failure or a cancel
    QString error;                      // German; "" after a success or a cancel
    bool canceled = false;
};

class RemoteBackupCatalog {
public:
    // N: the profile's expanded target name, as for FindProfileBackups.
    RemoteBackupCatalog(const QString& N, const ProfileFields& fields,
                        RemoteOpener openRemote = &transfer::OpenRemoteTarget, FtpOpener openFtp = &OpenFtpTarget);
    ~RemoteBackupCatalog();
    RemoteBackupCatalog(const RemoteBackupCatalog&) = delete;
    RemoteBackupCatalog& operator=(const RemoteBackupCatalog&) = delete;

    // Whether the profile names a target to ask.
    [[nodiscard]] bool hasTargets() const { return !m_targets.isEmpty(); }
    // Lists every target's folder anew. Returns one German line per target
    // that could not be asked (the backups of the others are listed), or
    // one line for a cancel, which stops the query.
    QStringList query(transfer::UploadObserver& observer);
    // The backups found by the last query; per target newest first.
    [[nodiscard]] const QList<RemoteBackup>& backups() const { return m_backups; }
    // Downloads a backup of backups() and checks every file's size. A copy
    // made before is used again.
    RemoteFetch download(const RemoteBackup& backup, transfer::UploadObserver& observer);
    // The private folder of the copies ("" before the first download).
    [[nodiscard]] QString copiesFolder() const;

private:
    struct Target {
        std::function<std::unique_ptr<transfer::RemoteTarget>()> open;
        QString address;     // shown until the target names itself
        QString unavailable; // why it cannot be asked (a password that cannot be decrypted), or ""
    };

    QString m_target;
    ProfileFields m_fields;
    QList<Target> m_targets;
    QList<RemoteBackup> m_backups;
    std::unique_ptr<QTemporaryDir> m_copies;
};

} // namespace app
