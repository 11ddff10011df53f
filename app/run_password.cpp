// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/run_password.h"

#include "archive/crypto/password_hash.h"

namespace app {

bool PasswordChangedSinceLastRun(const QString& lastHash, const std::string& password)
{
    // An empty password returns false before any hash is checked. Any other password counts as
    // changed exactly when passwordMatchesHash does not accept it for lastHash.
    return !password.empty() && !archive::crypto::passwordMatchesHash(password, lastHash.toStdString());
}

QString PasswordHashAfterRun(const QString& lastHash, const std::string& password, bool changed)
{
    if (password.empty()) {
        return QString();
    }
    // Returning lastHash keeps its salt, so the stored hash only changes when the password does.
    // changed must be what PasswordChangedSinceLastRun gave for the same lastHash and password.
    if (!changed) {
        return lastHash;
    }
    return QString::fromStdString(archive::crypto::hashPassword(password));
}

QString KeptEncryptionReportLine(const QString& entryName)
{
    return QStringLiteral("%1 - Verschlüsselung nicht geändert: Die Datei wurde bei dieser Sicherung nicht "
                          "gelesen, der Eintrag behält seine bisherige Verschlüsselung bzw. sein bisheriges "
                          "Passwort")
        .arg(entryName);
}

} // namespace app
