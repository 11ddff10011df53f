// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/run/run_password.h"

#include "archive/crypto/password_hash.h"

namespace app {

RunPasswords PasswordsOfRun(const QString& lastHash, const std::string& runPassword, const std::string& profilePassword)
{
    RunPasswords passwords;
    // known is true only when the profile's password field is the password the stored hash was
    // made from; only then is the old password taken over.
    const bool known = archive::crypto::passwordMatchesHash(profilePassword, lastHash.toStdString());
    if (known) {
        passwords.old = profilePassword;
    }
    // Example: a run with password "a" while the known field holds "a" is unchanged; "b", or an
    // unknown old password, is changed. A run without encryption is never changed.
    passwords.changed = !runPassword.empty() && !(known && runPassword == profilePassword);
    return passwords;
}

QString PasswordHashAfterRun(const QString& lastHash, const std::string& password, bool changed)
{
    if (password.empty()) {
        return QString();
    }
    // The same password keeps its hash (and salt); only a change makes a new hash with a new salt.
    if (!changed) {
        return lastHash;
    }
    return QString::fromStdString(archive::crypto::hashPassword(password));
}

QString KeptEncryptionReportLine(const QString& entryName)
{
    return QStringLiteral("%1 - Verschlüsselung nicht geändert: Die Datei wurde bei dieser Sicherung nicht "
                          "gelesen und das bisherige Passwort ist nicht bekannt; der Eintrag behält seine "
                          "bisherige Verschlüsselung und sein bisheriges Passwort")
        .arg(entryName);
}

} // namespace app
