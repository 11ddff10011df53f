// SPDX-License-Identifier: GPL-3.0-or-later
// Which password the last run of a profile used, kept as a salted slow hash
// in the profile's section "Info" (key PswHash, never the password itself),
// and what it means for the next run: when its password differs, every
// encrypted entry of the archive is written again with the new one, so that
// no entry needs a password the user no longer has.
#pragma once

#include <QString>

#include <string>

namespace app {

// What a run knows of the passwords of the archive's old entries.
struct RunPasswords {
    // The run encrypts, and lastHash is not the hash of its password: every
    // encrypted entry is written again. A profile without a hash (written
    // before the hash was kept, or New) does not tell which password its
    // archive needs, so its entries are written again too.
    bool changed = false;
    // The password the old entries were written with, when the profile's
    // password field still holds the one lastHash was made from (also with
    // encryption switched off); empty when unknown.
    std::string old;
};

// runPassword: the writer's bytes (empty: no encryption); profilePassword:
// the bytes of the profile's password field, whether encryption is on or not.
[[nodiscard]] RunPasswords PasswordsOfRun(const QString& lastHash, const std::string& runPassword,
                                          const std::string& profilePassword);

// The hash to keep after a run that wrote its archive with password: empty
// without encryption, lastHash when the run found it to be the hash of this
// password (changed as PasswordsOfRun said), else a new
// hash (with a new salt).
[[nodiscard]] QString PasswordHashAfterRun(const QString& lastHash, const std::string& password, bool changed);

// The report's line for an old entry that keeps its encryption: no file of
// the run replaced it, and its own data could not be decoded (the password it
// needs is not known).
[[nodiscard]] QString KeptEncryptionReportLine(const QString& entryName);

} // namespace app
