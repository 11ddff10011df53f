// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/profile/remote_fields.h"

namespace app {

RemoteKind RemoteKindOf(const QString& url)
{
    const QString text = url.trimmed().toLower();
    const struct {
        const char* prefix;
        RemoteKind kind;
    } kinds[] = {
        {"sftp://", RemoteKind::Sftp},
        {"davs://", RemoteKind::Davs},
        {"dav://", RemoteKind::Dav},
        {"s3://", RemoteKind::S3},
    };
    // The prefixes are tried in table order and the first match wins; a text with no known scheme,
    // including an empty one, gives Unknown.
    for (const auto& k : kinds) {
        if (text.startsWith(QLatin1String(k.prefix))) {
            return k.kind;
        }
    }
    return RemoteKind::Unknown;
}

RemoteFieldStates RemoteFieldStatesFor(bool ChkRemote, const QString& EdtRemoteURL)
{
    RemoteFieldStates s;
    // With ChkRemote off, every member keeps its default of false, so all the controls and the
    // warning are disabled.
    if (!ChkRemote) {
        return s;
    }
    // Unknown fails every kind test below, which leaves address, user, password, delete-local,
    // keep and test enabled.
    const RemoteKind kind = RemoteKindOf(EdtRemoteURL);
    s.EdtRemoteURL = true;
    s.EdtRemoteUser = kind != RemoteKind::S3; // S3 signs with the access key
    s.EdtRemotePsw = true;                    // the password, key passphrase or S3 secret key
    s.EdtRemoteKeyFile = kind == RemoteKind::Sftp;
    s.EdtRemoteAccessKey = kind == RemoteKind::S3;
    s.EdtRemoteEndpoint = kind == RemoteKind::S3;
    s.EdtRemoteRegion = kind == RemoteKind::S3;
    s.EdtRemoteCAFile = kind == RemoteKind::Davs || kind == RemoteKind::S3;
    s.ChkRemoteDeleteLocal = true;
    s.EdtRemoteKeep = true;
    s.BtnRemoteTest = true;
    s.unencryptedWarning = kind == RemoteKind::Dav;
    return s;
}

std::vector<std::pair<QString, bool>> remoteFieldStateList(const RemoteFieldStates& s)
{
    const auto entry = [](const char* name, bool enabled) { return std::pair{QString::fromLatin1(name), enabled}; };
    // The pairs follow the struct's member order; unencryptedWarning has no pair, since it is not
    // a control to enable.
    return {
        entry("EdtRemoteURL", s.EdtRemoteURL),
        entry("EdtRemoteUser", s.EdtRemoteUser),
        entry("EdtRemotePsw", s.EdtRemotePsw),
        entry("EdtRemoteKeyFile", s.EdtRemoteKeyFile),
        entry("EdtRemoteAccessKey", s.EdtRemoteAccessKey),
        entry("EdtRemoteEndpoint", s.EdtRemoteEndpoint),
        entry("EdtRemoteRegion", s.EdtRemoteRegion),
        entry("EdtRemoteCAFile", s.EdtRemoteCAFile),
        entry("ChkRemoteDeleteLocal", s.ChkRemoteDeleteLocal),
        entry("EdtRemoteKeep", s.EdtRemoteKeep),
        entry("BtnRemoteTest", s.BtnRemoteTest),
    };
}

QString RemoteUnencryptedWarning()
{
    return QStringLiteral("Achtung: dav:// überträgt unverschlüsselt. Passwort und Sicherung sind im Netz lesbar; "
                          "besser davs:// verwenden.");
}

} // namespace app
