// SPDX-License-Identifier: GPL-3.0-or-later
// The transfer step of a backup run to the profile's target off this
// machine (section "Remote" of the profile): the archive, or every part and
// join file of a split archive, is stored on the target and checked there;
// then old archives of this profile on the target are deleted down to the
// number to keep, and the local files when the profile asks for it. A
// target over plain HTTP gets a warning line in the transfer's status.
//
// A failure is shown in the box "Übertragungsfehler" and returned: the run
// lists it among its errors (so an unattended run ends with status 1), and
// every local file stays.
#pragma once

#include "app/profile/profile_fields.h"
#include "app/run/backup_target.h"
#include "app/run/ftp_upload_step.h"
#include "transfer/remote_target.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace app {

class MessageService;

// "Übertragungsfehler"
[[nodiscard]] QString RemoteErrorCaption();
// "Übertragung nach " + the target's address
[[nodiscard]] QString RemoteUploadAction(const QString& address);
// "Die Übertragung nach <address> ist fehlgeschlagen: " + error
[[nodiscard]] QString RemoteFailedReportLine(const QString& address, const QString& error);

// For a "dav://" address (WebDAV over plain HTTP): the warning that
// password and archive cross the network unencrypted; "" for any other.
[[nodiscard]] QString RemoteUnencryptedWarning(const QString& url);

// The target's settings from the profile: address, user, password (or key
// passphrase), key file. Texts as UTF-8, the key file's path in the file
// system's encoding.
[[nodiscard]] transfer::RemoteSettings RemoteSettingsFromProfile(const ProfileFields& profile);

// The local files a run hands to the target for the archive path: the
// archive when it exists; else, for a split archive, its parts in order and
// the join and description files beside them that exist.
[[nodiscard]] QStringList RemoteUploadFiles(const QString& archivePath);

using RemoteOpener = std::function<std::unique_ptr<transfer::RemoteTarget>(const transfer::RemoteSettings&)>;

struct RemoteUploadResult {
    // "" when every file was stored and checked; else the line for the
    // run's error list (RemoteFailedReportLine), as the box showed it
    QString error;
    [[nodiscard]] bool uploaded() const { return error.isEmpty(); }
};

// The step: deletes what an earlier, broken transfer of the profile's
// archives (set) left as a temporary file on the target (the leftover of a
// name stored now is left to the target, which continues or replaces it),
// stores the files, deletes the set's archives on the target but the
// EdtRemoteKeep newest (by name) besides the ones just stored (0 keeps all;
// names not of the set are never touched) and deletes the local files when
// ChkRemoteDeleteLocal is checked. progress may be null.
RemoteUploadResult UploadToRemote(const ProfileFields& profile, const QStringList& localFiles, const RotationSet& set,
                                  MessageService& messages, FtpProgressView* progress,
                                  const RemoteOpener& open = &transfer::OpenRemoteTarget);

// "Verbindung testen": connects to the profile's target and lists its
// folder; the outcome is shown in a box ("Verbindung zu ... hergestellt",
// or the error). An SFTP server whose host key is unknown: its key is
// fetched and its fingerprint shown with the question whether to trust it;
// "Ja" stores the key in knownHostsFile (the program's own known-hosts
// file) and tests again. A changed key is only reported. Returns true when
// the connection worked.
bool TestRemoteConnection(const ProfileFields& profile, MessageService& messages,
                          const std::string& knownHostsFile = transfer::ProgramKnownHostsFile(),
                          const RemoteOpener& open = &transfer::OpenRemoteTarget);

} // namespace app
