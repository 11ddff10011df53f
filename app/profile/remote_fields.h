// SPDX-License-Identifier: GPL-3.0-or-later
// Which controls of page 2's group "Ziel" are enabled: only those the kind
// of the target address uses, and none but the check box itself while the
// copy off this machine (ChkRemote) is off. A plain-HTTP WebDAV address
// (dav://) gets a warning, since its password and data cross the network
// unencrypted.
#pragma once

#include <QString>

#include <utility>
#include <vector>

namespace app {

enum class RemoteKind {
    Unknown, // empty, or no kind this program knows
    Sftp,    // sftp://
    Dav,     // dav:// (WebDAV over plain HTTP)
    Davs,    // davs:// (WebDAV over HTTPS)
    S3,      // s3:// (an S3-compatible store)
};

// The kind of an address by its scheme (letter case and blanks around it
// do not matter).
[[nodiscard]] RemoteKind RemoteKindOf(const QString& url);

// Each member is named after the control it enables (its label follows it).
struct RemoteFieldStates {
    bool EdtRemoteURL = false;
    bool EdtRemoteUser = false;
    bool EdtRemotePsw = false;
    bool EdtRemoteKeyFile = false;   // sftp:// only
    bool EdtRemoteAccessKey = false; // s3:// only
    bool EdtRemoteEndpoint = false;  // s3:// only
    bool EdtRemoteRegion = false;    // s3:// only
    bool EdtRemoteCAFile = false;    // davs:// and s3://
    bool ChkRemoteDeleteLocal = false;
    bool EdtRemoteKeep = false;
    bool BtnRemoteTest = false;
    // The warning label LblRemoteUnencrypted is shown (dav://).
    bool unencryptedWarning = false;

    friend bool operator==(const RemoteFieldStates&, const RemoteFieldStates&) = default;
};

// With an address of no known kind the fields every kind shares stay
// enabled (address, user name, password), so the address can be typed.
[[nodiscard]] RemoteFieldStates RemoteFieldStatesFor(bool ChkRemote, const QString& EdtRemoteURL);

// The enabled states as (control name, enabled) pairs, for binding by name.
[[nodiscard]] std::vector<std::pair<QString, bool>> remoteFieldStateList(const RemoteFieldStates& states);

// The text of LblRemoteUnencrypted.
[[nodiscard]] QString RemoteUnencryptedWarning();

} // namespace app
