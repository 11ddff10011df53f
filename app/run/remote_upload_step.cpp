// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/run/remote_upload_step.h"

#include "app/message_service.h"
#include "app/run/split_parts.h"
#include "transfer/errors.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <set>

namespace app {

namespace {

std::string localPath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

} // namespace

// The caption of every error box this step shows.
QString RemoteErrorCaption()
{
    return QStringLiteral("Übertragungsfehler");
}

QString RemoteUploadAction(const QString& address)
{
    return QStringLiteral("Übertragung nach ") + address;
}

QString RemoteFailedReportLine(const QString& address, const QString& error)
{
    return QStringLiteral("Die Übertragung nach %1 ist fehlgeschlagen: ").arg(address) + error;
}

QString RemoteUnencryptedWarning(const QString& url)
{
    if (!url.trimmed().startsWith(QLatin1String("dav://"), Qt::CaseInsensitive))
        return {};
    return QStringLiteral("Achtung: Die Verbindung zu diesem WebDAV-Ziel ist unverschlüsselt (dav://). Passwort und "
                          "Archiv gehen lesbar über das Netz; davs:// verwendet eine verschlüsselte Verbindung.");
}

transfer::RemoteSettings RemoteSettingsFromProfile(const ProfileFields& profile)
{
    transfer::RemoteSettings settings;
    // Address, access key, endpoint and region are trimmed; user and password go through as typed,
    // so spaces in them stay part of the credential.
    settings.url = profile.EdtRemoteURL.trimmed().toStdString();
    settings.user = profile.EdtRemoteUser.toStdString();
    settings.password = profile.EdtRemotePsw.toStdString();
    // Key file and CA file are set only when the profile names one; otherwise the settings keep
    // their own defaults. Both paths go through localPath, the texts through toStdString as UTF-8.
    if (!profile.EdtRemoteKeyFile.isEmpty())
        settings.keyFile = localPath(profile.EdtRemoteKeyFile);
    settings.accessKey = profile.EdtRemoteAccessKey.trimmed().toStdString();
    settings.endpoint = profile.EdtRemoteEndpoint.trimmed().toStdString();
    settings.region = profile.EdtRemoteRegion.trimmed().toStdString();
    if (!profile.EdtRemoteCAFile.isEmpty())
        settings.caFile = localPath(profile.EdtRemoteCAFile);
    return settings;
}

QStringList RemoteUploadFiles(const QString& archivePath)
{
    // An archive that exists as one file is handed over alone; the side files below are only
    // looked for beside a split archive.
    if (QFileInfo(archivePath).isFile())
        return {archivePath};
    QStringList files;
    // Parts are probed from number 1 upward and the scan stops at the first missing number, so
    // with parts 1, 2 and 4 on disk only 1 and 2 are taken.
    for (int n = 1; QFileInfo(PartName(archivePath, n)).isFile(); ++n)
        files.append(PartName(archivePath, n));
    // Neither the archive nor part 1 exists: nothing is stored, and side files are never handed
    // over on their own.
    if (files.isEmpty())
        return files;
    const QFileInfo archive(archivePath);
    // The side files share the archive's folder and its name without the last suffix: for
    // "/b/x.zip" the candidates are "/b/x.sh", "/b/x.bat", "/b/x.sha256" and "/b/x.wsp", each
    // taken only if present.
    const QString stem = archive.path() + QLatin1Char('/') + archive.completeBaseName();
    for (const char* extension : {".sh", ".bat", ".sha256", ".wsp"}) {
        const QString path = stem + QLatin1String(extension);
        if (QFileInfo(path).isFile())
            files.append(path);
    }
    return files;
}

RemoteUploadResult UploadToRemote(const ProfileFields& profile, const QStringList& localFiles, const RotationSet& set,
                                  MessageService& messages, FtpProgressView* progress, const RemoteOpener& open)
{
    // Until the target is open, failures name the address as typed in the profile; after that they
    // name the target's own display address.
    QString address = profile.EdtRemoteURL.trimmed();
    // Shows the error box and returns the same text as the result, so the box and the run's error
    // list agree.
    const auto failed = [&](const QString& text) {
        messages.TaskMessageDlg(RemoteErrorCaption(), text, MessageKind::Error, 0, MessageButton::Ok);
        return RemoteUploadResult{text};
    };
    // An empty password beside a non-empty sealed one means the sealed copy could not be opened on
    // this machine; the step stops before any connection is made.
    if (profile.EdtRemotePsw.isEmpty() && !profile.EdtRemotePswSealed.isEmpty()) {
        return failed(QStringLiteral("Das gespeicherte Passwort des Übertragungsziels kann auf diesem Rechner nicht "
                                     "entschlüsselt werden. Bitte das Passwort im Profil neu eingeben."));
    }
    try {
        const std::unique_ptr<transfer::RemoteTarget> target = open(RemoteSettingsFromProfile(profile));
        address = QString::fromStdString(target->displayAddress());
        TransferProgressForwarder forwarder(progress, RemoteUploadAction(address));
        // The warning goes out as a status line before the first listing, so it is shown from the
        // start of the transfer.
        if (const QString warning = RemoteUnencryptedWarning(profile.EdtRemoteURL); !warning.isEmpty())
            forwarder.onStatus(warning.toStdString());

        // names holds bare file names, compared below with the names the target lists; paths holds
        // the encoded local paths in the order of localFiles.
        std::set<std::string> names;
        std::vector<std::string> paths;
        for (const QString& file : localFiles) {
            names.insert(QFileInfo(file).fileName().toStdString());
            paths.push_back(localPath(file));
        }
        // What a broken earlier transfer of ours left behind. The leftover
        // of a name stored now stays: the target continues it where it
        // can, else replaces it.
        std::vector<std::string> leftovers;
        for (const transfer::RemoteEntry& entry : target->list(forwarder)) {
            // A non-empty result is the name whose unfinished upload the entry belongs to; other
            // entries give an empty name and are skipped. Only leftovers of this set's archives
            // that are not being stored now are removed.
            const std::string original = transfer::NameOfTemporaryUpload(entry.name);
            if (!original.empty() && names.count(original) == 0 && set.matches(QString::fromStdString(original)))
                leftovers.push_back(entry.name);
        }
        if (!leftovers.empty())
            target->remove(leftovers, forwarder);

        target->uploadFiles(paths, forwarder);

        // A keep of 0 or less skips the cleanup, so every archive on the target stays.
        if (profile.EdtRemoteKeep > 0) {
            std::vector<std::string> archives;
            for (const transfer::RemoteEntry& entry : target->list(forwarder)) {
                if (set.matches(QString::fromStdString(entry.name)))
                    archives.push_back(entry.name);
            }
            std::sort(archives.begin(), archives.end());
            // The names differ only in their stamps: the newest come last.
            // As with the local archives: besides the ones just stored, the
            // keep newest stay.
            std::size_t olderKept = static_cast<std::size_t>(profile.EdtRemoteKeep);
            std::vector<std::string> doomed;
            // Walks from the newest name down. With keep 2 and sorted A1, A2, A3, A4 where A4 was
            // just stored: A4 is skipped, A3 and A2 use up the keep, A1 is deleted.
            for (auto it = archives.rbegin(); it != archives.rend(); ++it) {
                if (names.count(*it) > 0)
                    continue;
                if (olderKept > 0) {
                    --olderKept;
                    continue;
                }
                doomed.push_back(*it);
            }
            if (!doomed.empty())
                target->remove(doomed, forwarder);
        }
    } catch (const transfer::ETransferError& error) {
        // An exception without text is still reported, under the name of its type.
        const QString text = QString::fromUtf8(error.what());
        return failed(RemoteFailedReportLine(address, text.isEmpty() ? QStringLiteral("ETransferError") : text));
    }
    // Reached only when no ETransferError was thrown, so local files are deleted only after upload
    // and cleanup both went through; the result of each removal is not checked.
    if (profile.ChkRemoteDeleteLocal) {
        for (const QString& file : localFiles)
            QFile::remove(file);
    }
    return {};
}

bool TestRemoteConnection(const ProfileFields& profile, MessageService& messages, const std::string& knownHostsFile,
                          const RemoteOpener& open)
{
    const QString caption = QStringLiteral("Verbindung testen");
    // Same check as in UploadToRemote: a sealed password that cannot be opened ends the test
    // before connecting.
    if (profile.EdtRemotePsw.isEmpty() && !profile.EdtRemotePswSealed.isEmpty()) {
        messages.TaskMessageDlg(caption,
                                QStringLiteral("Das gespeicherte Passwort des Übertragungsziels kann auf diesem "
                                               "Rechner nicht entschlüsselt werden. Bitte das Passwort neu eingeben."),
                                MessageKind::Error, 0, MessageButton::Ok);
        return false;
    }
    const transfer::RemoteSettings settings = RemoteSettingsFromProfile(profile);
    // At most two rounds: the first may end on an unknown host key; once the user trusts it, the
    // second connects again and returns whatever happens.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            // A plain observer, so the test's listing reports no progress.
            transfer::UploadObserver quiet;
            const std::unique_ptr<transfer::RemoteTarget> target = open(settings);
            const std::size_t count = target->list(quiet).size();
            QString text = QStringLiteral("Verbindung zu %1 hergestellt. Im Zielordner liegen %2 Dateien.")
                               .arg(QString::fromStdString(target->displayAddress()))
                               .arg(count);
            const QString warning = RemoteUnencryptedWarning(profile.EdtRemoteURL);
            if (!warning.isEmpty())
                text += QStringLiteral("\n\n") + warning;
            messages.TaskMessageDlg(caption, text, warning.isEmpty() ? MessageKind::Information : MessageKind::Warning,
                                    0, MessageButton::Ok);
            return true;
        } catch (const transfer::ERemoteError& error) {
            // Only an unknown host key in the first round falls through to the trust question
            // below; any other remote error, or the same one in the second round, ends the test.
            if (error.kind() != transfer::RemoteErrorKind::UnknownHostKey || attempt > 0) {
                messages.TaskMessageDlg(caption, QString::fromUtf8(error.what()), MessageKind::Error, 0,
                                        MessageButton::Ok);
                return false;
            }
        } catch (const transfer::ETransferError& error) {
            messages.TaskMessageDlg(caption, QString::fromUtf8(error.what()), MessageKind::Error, 0, MessageButton::Ok);
            return false;
        }
        // An unknown server: its key is shown before anyone trusts it.
        transfer::HostKey key;
        try {
            key = transfer::FetchHostKey(settings);
        } catch (const transfer::ETransferError& error) {
            messages.TaskMessageDlg(caption, QString::fromUtf8(error.what()), MessageKind::Error, 0, MessageButton::Ok);
            return false;
        }
        const QString question =
            QStringLiteral("Der Server %1 ist noch unbekannt.\n\nFingerabdruck seines Schlüssels (%2):\n%3\n\n"
                           "Nur vertrauen, wenn dieser Fingerabdruck mit dem des Servers übereinstimmt (auf dem "
                           "Server: ssh-keygen -l -f <Schlüsseldatei>). Diesem Server vertrauen?")
                .arg(QString::fromStdString(key.port == 22 ? key.host : key.host + ":" + std::to_string(key.port)),
                     QString::fromStdString(key.type), QString::fromStdString(key.fingerprint));
        // Any answer but Yes ends the test without storing the key.
        if (messages.TaskMessageDlg(caption, question, MessageKind::Confirmation, 0,
                                    MessageButton::Yes | MessageButton::No) != MessageResult::Yes)
            return false;
        try {
            // Stores the key in knownHostsFile; the loop then opens the target again with the key
            // now known.
            transfer::TrustHostKey(key, knownHostsFile);
        } catch (const transfer::ETransferError& error) {
            messages.TaskMessageDlg(caption, QString::fromUtf8(error.what()), MessageKind::Error, 0, MessageButton::Ok);
            return false;
        }
    }
    return false;
}

} // namespace app
