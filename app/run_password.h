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

// Whether a run with password (the writer's bytes; empty: no encryption)
// must write every encrypted entry again: it encrypts, and lastHash is not
// the hash of its password. A profile without a hash (written before the
// hash was kept, or New) does not tell which password its archive needs, so
// its entries are written again too.
[[nodiscard]] bool PasswordChangedSinceLastRun(const QString& lastHash, const std::string& password);

// The hash to keep after a run that wrote its archive with password: empty
// without encryption, lastHash when the run found it to be the hash of this
// password (changed is what PasswordChangedSinceLastRun said), else a new
// hash (with a new salt).
[[nodiscard]] QString PasswordHashAfterRun(const QString& lastHash, const std::string& password, bool changed);

// The report's line for an old entry that keeps its encryption because no
// file of the run replaced it.
[[nodiscard]] QString KeptEncryptionReportLine(const QString& entryName);

} // namespace app
