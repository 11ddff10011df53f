// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/restore/remote_backups.h"

#include "app/run/ftp_upload_step.h"
#include "transfer/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace app {

namespace {

// The path in the local file-name encoding, as the download call takes it.
std::string localPath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// The files of a backup in the target folder, in order.
QStringList filesOf(const BackupArchive& archive)
{
    // The order of this list is the order of RemoteBackup::sizes.
    return archive.isSplit() ? archive.parts : QStringList{archive.path};
}

QString canceledText()
{
    return QStringLiteral("Die Abfrage des Ziels wurde abgebrochen.");
}

} // namespace

std::unique_ptr<transfer::RemoteTarget> OpenFtpTarget(const transfer::FtpUploadSettings& settings)
{
    return std::make_unique<transfer::FtpTarget>(settings);
}

// Targets are added in a fixed order, the "Remote" target first and then FTP. A target's position
// in m_targets is RemoteBackup::target. A URL or host that is empty after trimming adds no target.
// The settings are captured by value, so each call of open builds a new connection from the same
// settings.
RemoteBackupCatalog::RemoteBackupCatalog(const QString& N, const ProfileFields& fields, RemoteOpener openRemote,
                                         FtpOpener openFtp)
    : m_target(N), m_fields(fields)
{
    if (fields.ChkRemote && !fields.EdtRemoteURL.trimmed().isEmpty()) {
        Target target;
        const transfer::RemoteSettings settings = RemoteSettingsFromProfile(fields);
        target.open = [settings, openRemote] { return openRemote(settings); };
        target.address = fields.EdtRemoteURL.trimmed();
        // A sealed password with no plain one keeps the target in the list but marks it. query and
        // download then report the reason instead of connecting.
        if (fields.EdtRemotePsw.isEmpty() && !fields.EdtRemotePswSealed.isEmpty()) {
            target.unavailable = QStringLiteral("Das gespeicherte Passwort des Übertragungsziels kann auf diesem "
                                                "Rechner nicht entschlüsselt werden. Bitte das Passwort im Profil "
                                                "neu eingeben.");
        }
        m_targets << target;
    }
    if (fields.ChkFTP && !fields.EdtFTPHost.trimmed().isEmpty()) {
        Target target;
        const transfer::FtpUploadSettings settings = FtpSettingsFromProfile(fields, QString(), QString());
        target.open = [settings, openFtp] { return openFtp(settings); };
        // A throwaway FtpTarget is built only for its display address. No connection is opened
        // here.
        target.address = QString::fromStdString(transfer::FtpTarget(settings).displayAddress());
        if (fields.EdtFTPPsw.isEmpty() && !fields.EdtFTPPswSealed.isEmpty()) {
            target.unavailable = FtpPasswordUnavailableText();
        }
        m_targets << target;
    }
}

RemoteBackupCatalog::~RemoteBackupCatalog() = default;

QStringList RemoteBackupCatalog::query(transfer::UploadObserver& observer)
{
    // The previous results are dropped even when every target fails.
    m_backups.clear();
    QStringList problems;
    for (qsizetype index = 0; index < m_targets.size(); ++index) {
        Target& target = m_targets[index];
        const auto problem = [&](const QString& why) {
            problems << QStringLiteral("Das Ziel %1 kann nicht abgefragt werden: %2").arg(target.address, why);
        };
        if (!target.unavailable.isEmpty()) {
            problem(target.unavailable);
            continue;
        }
        std::vector<transfer::RemoteEntry> entries;
        try {
            const std::unique_ptr<transfer::RemoteTarget> remote = target.open();
            // Once connected, the target's own address replaces the one from the profile. It is
            // used in later messages and copied into RemoteBackup::where.
            target.address = QString::fromStdString(remote->displayAddress());
            entries = remote->list(observer);
        } catch (const transfer::ERemoteError& error) {
            // A cancel discards the backups already found on earlier targets and returns only the
            // cancel line. Any other remote or transfer error skips just this target.
            if (error.kind() == transfer::RemoteErrorKind::Canceled) {
                m_backups.clear();
                return {canceledText()};
            }
            problem(QString::fromUtf8(error.what()));
            continue;
        } catch (const transfer::ETransferError& error) {
            problem(QString::fromUtf8(error.what()));
            continue;
        }
        QList<CatalogFile> files;
        QHash<QString, qint64> sizes;
        for (const transfer::RemoteEntry& entry : entries) {
            const QString name = QString::fromStdString(entry.name);
            const auto size = static_cast<qint64>(entry.size);
            // Listings carry no times, so GroupProfileBackups orders these backups by path alone.
            // A name listed twice keeps the last size.
            files << CatalogFile{name, size, {}};
            sizes.insert(name, size);
        }
        // An empty folder keeps path and parts as plain names on the target, as download expects.
        for (const BackupArchive& archive : GroupProfileBackups(m_target, m_fields, files, QString())) {
            RemoteBackup backup;
            backup.archive = archive;
            for (const QString& name : filesOf(archive)) {
                // Every name from filesOf comes from this listing, so each file gets its listed
                // size, in file order.
                backup.sizes << sizes.value(name);
            }
            backup.where = target.address;
            backup.target = static_cast<int>(index);
            m_backups << backup;
        }
    }
    return problems;
}

QString RemoteBackupCatalog::copiesFolder() const
{
    return m_copies ? m_copies->path() : QString();
}

RemoteFetch RemoteBackupCatalog::download(const RemoteBackup& backup, transfer::UploadObserver& observer)
{
    const QString shown = QFileInfo(backup.archive.path).fileName();
    const auto failed = [&](const QString& why) {
        return RemoteFetch{
            std::nullopt,
            QStringLiteral("Die Sicherung %1 kann nicht von %2 geladen werden: %3").arg(shown, backup.where, why),
            false};
    };
    // The index is checked because a RemoteBackup may come from another catalog or an older query.
    if (backup.target < 0 || backup.target >= m_targets.size()) {
        return failed(QStringLiteral("Das Ziel gehört nicht zu diesem Profil."));
    }
    const Target& target = m_targets[backup.target];
    if (!target.unavailable.isEmpty()) {
        return failed(target.unavailable);
    }
    if (!backup.archive.complete) {
        return failed(QStringLiteral("Von der geteilten Sicherung fehlt auf dem Ziel ein Teil."));
    }
    // The temporary folder is made on the first download and reused for later ones. On failure it
    // is dropped, so the next call tries again.
    if (!m_copies) {
        // QTemporaryDir makes the folder readable by the user only.
        m_copies = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kastello-ziel-XXXXXX"));
        if (!m_copies->isValid()) {
            const QString why = m_copies->errorString();
            m_copies.reset();
            return failed(QStringLiteral("Es kann kein temporärer Ordner angelegt werden (%1).").arg(why));
        }
    }
    // One folder per target: two targets may hold the same names.
    const QString folder = m_copies->filePath(QString::number(backup.target));
    if (!QDir().mkpath(folder)) {
        return failed(QStringLiteral("Der Ordner %1 kann nicht angelegt werden.").arg(folder));
    }
    const QStringList names = filesOf(backup.archive);
    QStringList copies;
    try {
        std::unique_ptr<transfer::RemoteTarget> remote;
        for (qsizetype i = 0; i < names.size(); ++i) {
            const QString copy = folder + QLatin1Char('/') + names[i];
            const qint64 listed = i < backup.sizes.size() ? backup.sizes[i] : -1;
            // A copy already present with the listed size is reused without connecting. The
            // connection is opened for the first file that needs a download and is shared by the
            // later parts.
            if (!QFileInfo(copy).isFile() || QFileInfo(copy).size() != listed) {
                if (!remote) {
                    remote = target.open();
                }
                // Removes any stale or partial copy before the download writes it anew.
                QFile::remove(copy);
                remote->download(names[i].toStdString(), localPath(copy), observer);
                // The file must still be the one the listing showed.
                const qint64 size = QFileInfo(copy).size();
                // A size that differs from the listing removes the copy and fails, so a changed
                // file on the target is never opened.
                if (size != listed) {
                    QFile::remove(copy);
                    return failed(QStringLiteral("%1 ist jetzt %2 Bytes groß; die Liste des Ziels nannte %3 Bytes. "
                                                 "Bitte das Ziel neu abfragen.")
                                      .arg(names[i])
                                      .arg(size)
                                      .arg(listed));
                }
            }
            copies << copy;
        }
    } catch (const transfer::ERemoteError& error) {
        if (error.kind() == transfer::RemoteErrorKind::Canceled) {
            // A cancel returns no error text. Files already downloaded stay in the folder and may
            // be reused by a later call.
            return RemoteFetch{std::nullopt, QString(), true};
        }
        return failed(QString::fromUtf8(error.what()));
    } catch (const transfer::ETransferError& error) {
        return failed(QString::fromUtf8(error.what()));
    }
    BackupArchive local = backup.archive;
    // For a whole archive this path is the downloaded copy. For a split set it is the name before
    // the split, which only names the set, and parts lists the copies.
    local.path = folder + QLatin1Char('/') + backup.archive.path;
    if (backup.archive.isSplit()) {
        local.parts = copies;
    }
    return RemoteFetch{local, QString(), false};
}

} // namespace app
