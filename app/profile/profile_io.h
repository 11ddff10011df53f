// SPDX-License-Identifier: GPL-3.0-or-later
// Reading and writing a profile's fields through TvelIniFile.
//
// Passwords: Psw and EdtFTPPsw are written in the protected form of
// SecretStore. Reading still accepts a plain Psw and a scrambled FTP password
// of older profiles (the next write protects them). A value that cannot be
// decrypted on this machine, or a scrambled value that is not hexadecimal, is
// reported through the message service and loads as an empty password; the
// undecryptable value is kept in the field's "Sealed" member and written back
// unchanged while the password field stays empty.
#pragma once

#include "app/profile/ini_file.h"
#include "app/profile/profile_fields.h"

#include <QDateTime>
#include <QLocale>

namespace app {

class MessageService;
class SecretStore;

// Texts of the password messages (caption "Passwort nicht lesbar").
[[nodiscard]] QString UndecryptablePasswordText();
[[nodiscard]] QString DamagedFtpPasswordText();
// A password with a keyring reference that is neither in the keyring nor
// decryptable from its sealed copy.
[[nodiscard]] QString UnreachablePasswordText();

// Reads a profile file into fields, in the order of LoadProfileFile: the
// "Options" keys (each with the field's current value as default unless the
// key table names another), "FTP", "Info", then the "Backup" rows and the
// "Ignore" lines appended to the lists (which are not cleared), and last
// LastVisibleFolder (taken only when not empty). Out-of-range numbers are
// clamped (spin fields) or replaced by the read default (list fields); a
// missing CbxSaveProt is decided by the older key ChkSaveBericht; a LblCount
// that is not a number loads as "0".
void ReadProfileFile(const TvelIniFile& ini, ProfileFields& fields, SecretStore& secrets, MessageService& messages);

// Writes every key of the key table in Save's order into the file (other keys
// and sections stay), then replaces the "Backup" and "Ignore" sections with
// the current rows and lines (each section in one write). Both passwords are protected before anything is
// written, so a missing key (ESecretKeyError) leaves the file untouched.
// Throws EIniWriteError when the file cannot be written.
void WriteProfileFile(TvelIniFile& ini, const ProfileFields& fields, SecretStore& secrets);

// Shows what the key store has to tell about its key file (a mode repaired
// or a key refused) in a warning box "Schlüsseldatei"; nothing when there
// is nothing to tell. Called after the key was used for reading or saving.
void ShowSecretKeyNotice(SecretStore& secrets, MessageService& messages);

// Writes only the statistics: LblLastDate, LblCount, LblLastSuccessDate and
// PswHash.
void WriteStatistics(TvelIniFile& ini, const ProfileFields& fields);

// The statistics after a run: LblLastDate = now in the user's short date
// and long time format; LblCount = its number + 1 (a non-number counts as 0).
void AdvanceStatistics(ProfileFields& fields, const QDateTime& now, const QLocale& locale);

// True when the profile asks for encryption but its password is unknown on
// this machine (stored under another key). A run must then refuse.
[[nodiscard]] bool PasswordUnavailable(const ProfileFields& fields);

} // namespace app
