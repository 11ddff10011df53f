// SPDX-License-Identifier: GPL-3.0-or-later
// The fields of a backup profile.
//
// Each field is named after the editor control that shows it; the control's
// name is also the field's key in the profile file, except where the key
// table (profileFieldTable) says otherwise. The default member values are the
// values after the New command.
#pragma once

#include "app/profile/selection_entry.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <span>
#include <variant>

namespace app {

struct ProfileFields {
    // Section "Options"
    QString EdtZiel;            // key BackupDir; "*/" = program folder
    bool ChkDate = false;       // key Date
    bool ChkDateTime = false;   // key DateTime
    bool ChkAddName = false;    // key AddName
    bool ChkSfx = false;        // key SFX
    bool ChkRecurseDirs = true; // key RecurseDirs
    bool ChkDirNames = true;    // key DirNames
    bool ChkIncludeSysFiles = true;
    bool ChkIncludeHiddenFiles = true;
    // Symbolic links are saved as links (their target as the entry's data)
    // instead of the files they point to.
    bool ChkStoreLinks = false;
    bool ChkAddDirEntriesOnRecurse = false;
    bool ChkEncrypt = false; // key Encrypt
    QString EdtPsw;          // key Psw, stored protected
    QString EdtPsw2;         // the repeat field; not stored, set to EdtPsw on load
    // Stored values: 0 PKZip, 1..3 AES 128/192/256; -1 no selection. A new
    // profile uses AES 256; a file without the key keeps PKZip.
    int CbxEncryptStrength = 3;
    int CbxShowProt = 2; // 0 Nie, 1 Immer, 2 Nur bei Fehlern
    int CbxSaveProt = 0; // same items; -1 no selection
    bool RadProtDstPath = true;
    bool RadProtUserPath = false;
    QString CbxProtPath;
    bool ChkProtForCopiedFiles = true;
    bool ChkArchiveOnly = false;
    bool ChkResetArchive = false;
    bool ChkDiskSpan = false;
    bool ChkDeleteBeforeZIP = false;
    bool ChkDeleteOldArchives = false;
    int EdtDeleteOldArchives = 3;  // 0..99
    bool ChkDiskSpanErase = false; // kept by New
    bool ChkSplit = false;
    QString EdtSplitSize; // digits, KB
    bool ChkFromDate = false;
    bool ChkToDate = false;
    bool ChkLastXDays = false;
    QString EdtLastXDays;      // digits
    QDate EdtFromDate;         // today after New
    QDate EdtToDate;           // today after New
    QString LastVisibleFolder; // the explorer pane's folder; not touched by New
    bool ChkShutdown = false;
    // "Nicht im Akkubetrieb": no run while the computer runs on battery
    // (missing in older profiles: off).
    bool ChkNotOnBattery = false;
    bool ChkCheckArchive = false;
    int EdtCompression = 9; // 0..9, kept by New

    // Section "FTP"
    bool ChkFTP = false;
    QString EdtFTPHost;
    QString EdtFTPPort = QStringLiteral("21");
    QString EdtFTPUser;
    QString EdtFTPPsw; // stored protected
    QString EdtFTPPath;
    bool ChkFTPNoAccess = false;
    bool ChkFTPDeleteLocal = false;
    bool ChkFTPTLS = false; // "FTP über TLS (verschlüsselt)"; missing in older profiles: off

    // Section "Remote": a copy of each backup off this machine (missing in
    // older profiles: off)
    bool ChkRemote = false;
    QString EdtRemoteURL;              // "sftp://[user@]host[:port]/folder/"
    QString EdtRemoteUser;             // the login; empty: the one in the address
    QString EdtRemotePsw;              // password, key passphrase or secret key; stored protected
    QString EdtRemoteKeyFile;          // SFTP private key; empty: password login
    QString EdtRemoteAccessKey;        // S3 access key
    QString EdtRemoteEndpoint;         // S3 endpoint URL
    QString EdtRemoteRegion;           // S3 region
    QString EdtRemoteCAFile;           // extra trusted certificates (PEM) for HTTPS
    bool ChkRemoteDeleteLocal = false; // only after every file was stored and checked
    int EdtRemoteKeep = 0;             // archives kept on the target; 0 keeps all

    // Section "Plug": a run when the target's medium is plugged in (the
    // watcher, plug_watch.h; missing in older profiles: off)
    bool ChkPlugStart = false;
    int CbxPlugInterval = 2; // 0 every time, 1 at most hourly, 2 at most daily

    // Section "Info" (statistics)
    QString LblLastDate = QStringLiteral("keine");
    QString LblCount = QStringLiteral("0");
    // The date-time text of the last run whose report lists no errors;
    // empty before the first such run (and in profiles from before the key).
    QString LblLastSuccessDate;
    // The salted hash of the password the last run encrypted with (key
    // PswHash; run_password.h); empty when it did not encrypt.
    QString PswHash;

    // Sections "Backup" and "Ignore"
    QList<SelectionEntry> ListView;
    QStringList EdtIgnore; // one exclusion pattern per line

    // A stored password that could not be decrypted on this machine: kept as
    // it was in the file and written back unchanged as long as the password
    // field stays empty (a new password replaces it). While set and the field
    // is empty, the profile's password is unknown: a run asking for
    // encryption must refuse instead of writing an unencrypted archive
    // (PasswordUnavailable, profile_io.h).
    QString EdtPswSealed;
    QString EdtFTPPswSealed;
    QString EdtRemotePswSealed;
    // The keyring entries of the passwords ("PswRef", "FTPPswRef",
    // "RemotePswRef"), "" when the password is kept only in the sealed form.
    QString EdtPswRef;
    QString EdtFTPPswRef;
    QString EdtRemotePswRef;

    friend bool operator==(const ProfileFields&, const ProfileFields&) = default;
};

// The fields before any profile is loaded or created: the New values, but
// compression 9, no disk erase and no selection in CbxSaveProt; both date
// bounds today.
[[nodiscard]] ProfileFields StartProfileFields(const QDate& today);

// The New command on fields: every field to its New value, both lists empty,
// both date bounds today; ChkDiskSpanErase, EdtCompression and the explorer
// pane's folder keep their current values.
void ApplyNewProfile(ProfileFields& fields, const QDate& today);

// How a key's value is encoded in the file.
enum class FieldType { Bool, Int, Text, Date };

using FieldMember =
    std::variant<bool ProfileFields::*, int ProfileFields::*, QString ProfileFields::*, QDate ProfileFields::*>;

// What a field needs besides the plain encoding.
enum class FieldRole {
    Plain,
    Secret,     // written protected; older plain or scrambled forms are read
    Statistics, // section "Info": also written by SaveStatistics
};

// One key of the profile file.
struct ProfileFieldInfo {
    const char* section;
    const char* key;
    const char* control; // the editor control (and the field's member name)
    FieldMember member;
    FieldRole role = FieldRole::Plain;
    // Int fields: the accepted range. A spin field clamps a value outside it;
    // a list field falls back to the read default.
    int minValue = 0;
    int maxValue = 0;
    bool clamp = false;
    // Read default when it is not the field's current value ("unless noted").
    bool hasLoadDefault = false;
    int loadDefault = 0; // bool/int fields; text fields read "" instead
};

// Every key of the "Options", "FTP" and "Info" sections, in the order Save
// writes them.
[[nodiscard]] std::span<const ProfileFieldInfo> profileFieldTable();
// The entry of a key (compared without case); nullptr when unknown.
[[nodiscard]] const ProfileFieldInfo* findProfileField(const QString& key);

// The encryption methods in the order the list shows them, the strongest
// first. value is what CbxEncryptStrength stores for the item (the stored
// numbers stay those of older profiles).
struct EncryptionChoice {
    int value;
    QString caption;
};
[[nodiscard]] QList<EncryptionChoice> EncryptionChoices();

// A rough strength of a password from its length and the kinds of
// characters in it (lower case, upper case, digits, others).
enum class PasswordStrength { None, Weak, Medium, Strong };
[[nodiscard]] PasswordStrength PasswordStrengthOf(const QString& password);

// The hint below a password field: its strength and that a lost password
// cannot be recovered; "" for an empty password.
[[nodiscard]] QString PasswordHint(const QString& password);

// LblCount as a number: a value that is not a non-negative integer (a
// hand-edited profile) counts as 0.
[[nodiscard]] qint64 BackupCountOf(const QString& lblCount);

} // namespace app
