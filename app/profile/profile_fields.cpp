// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/profile/profile_fields.h"

#include <array>

namespace app {

namespace {

using F = ProfileFields;

// Section names of the INI layout used by the table below.
constexpr const char* Options = "Options";
constexpr const char* Ftp = "FTP";
constexpr const char* Remote = "Remote";
constexpr const char* Plug = "Plug";
constexpr const char* Info = "Info";

// The helpers build ProfileFieldInfo by position; arguments they leave out take the defaults of
// ProfileFieldInfo.
ProfileFieldInfo boolField(const char* section, const char* key, const char* control, bool F::*member)
{
    return ProfileFieldInfo{section, key, control, member};
}

ProfileFieldInfo textField(const char* section, const char* key, const char* control, QString F::*member,
                           FieldRole role = FieldRole::Plain)
{
    return ProfileFieldInfo{section, key, control, member, role};
}

// Integer fields in Options whose control is named like the key, with the range
// minValue..maxValue; they pass true where listField passes false.
ProfileFieldInfo spinField(const char* key, int F::*member, int minValue, int maxValue)
{
    return ProfileFieldInfo{Options, key, key, member, FieldRole::Plain, minValue, maxValue, true};
}

// Integer list fields in Options with range 0..maxValue and a load default given directly, e.g.
// CbxSaveProt with -1, the same value StartProfileFields sets.
ProfileFieldInfo listField(const char* key, int F::*member, int maxValue, int loadDefault)
{
    return ProfileFieldInfo{Options, key, key, member, FieldRole::Plain, 0, maxValue, false, true, loadDefault};
}

// Turns on a load default for a field built by another helper; the notes in the table show it is
// the value for profiles written before the key existed.
ProfileFieldInfo withLoadDefault(ProfileFieldInfo info, int loadDefault)
{
    info.hasLoadDefault = true;
    info.loadDefault = loadDefault;
    return info;
}

// A function-local static built on the first call and shared afterwards; profileFieldTable and
// findProfileField hand out views and pointers into it that stay valid for the program's life. If
// the list had fewer entries than the array size, the trailing ones would be value-initialised, so
// the size and the entries must be changed together.
const std::array<ProfileFieldInfo, 66>& table()
{
    static const std::array<ProfileFieldInfo, 66> fields = {
        withLoadDefault(textField(Options, "BackupDir", "EdtZiel", &F::EdtZiel), 0),
        boolField(Options, "Date", "ChkDate", &F::ChkDate),
        boolField(Options, "DateTime", "ChkDateTime", &F::ChkDateTime),
        boolField(Options, "AddName", "ChkAddName", &F::ChkAddName),
        boolField(Options, "SFX", "ChkSfx", &F::ChkSfx),
        boolField(Options, "RecurseDirs", "ChkRecurseDirs", &F::ChkRecurseDirs),
        boolField(Options, "DirNames", "ChkDirNames", &F::ChkDirNames),
        boolField(Options, "ChkIncludeSysFiles", "ChkIncludeSysFiles", &F::ChkIncludeSysFiles),
        boolField(Options, "ChkIncludeHiddenFiles", "ChkIncludeHiddenFiles", &F::ChkIncludeHiddenFiles),
        boolField(Options, "ChkAddDirEntriesOnRecurse", "ChkAddDirEntriesOnRecurse", &F::ChkAddDirEntriesOnRecurse),
        // Profiles written before the option existed save what links point to.
        withLoadDefault(boolField(Options, "ChkStoreLinks", "ChkStoreLinks", &F::ChkStoreLinks), 0),
        boolField(Options, "Encrypt", "ChkEncrypt", &F::ChkEncrypt),
        textField(Options, "Psw", "EdtPsw", &F::EdtPsw, FieldRole::Secret),
        listField("CbxEncryptStrength", &F::CbxEncryptStrength, 3, 0),
        listField("CbxShowProt", &F::CbxShowProt, 2, 2),
        listField("CbxSaveProt", &F::CbxSaveProt, 2, -1),
        boolField(Options, "RadProtDstPath", "RadProtDstPath", &F::RadProtDstPath),
        boolField(Options, "RadProtUserPath", "RadProtUserPath", &F::RadProtUserPath),
        textField(Options, "CbxProtPath", "CbxProtPath", &F::CbxProtPath),
        boolField(Options, "ChkProtForCopiedFiles", "ChkProtForCopiedFiles", &F::ChkProtForCopiedFiles),
        boolField(Options, "ChkArchiveOnly", "ChkArchiveOnly", &F::ChkArchiveOnly),
        boolField(Options, "ChkResetArchive", "ChkResetArchive", &F::ChkResetArchive),
        boolField(Options, "ChkDiskSpan", "ChkDiskSpan", &F::ChkDiskSpan),
        boolField(Options, "ChkDeleteBeforeZIP", "ChkDeleteBeforeZIP", &F::ChkDeleteBeforeZIP),
        boolField(Options, "ChkDeleteOldArchives", "ChkDeleteOldArchives", &F::ChkDeleteOldArchives),
        spinField("EdtDeleteOldArchives", &F::EdtDeleteOldArchives, 0, 99),
        boolField(Options, "ChkDiskSpanErase", "ChkDiskSpanErase", &F::ChkDiskSpanErase),
        boolField(Options, "ChkSplit", "ChkSplit", &F::ChkSplit),
        textField(Options, "EdtSplitSize", "EdtSplitSize", &F::EdtSplitSize),
        withLoadDefault(boolField(Options, "ChkFromDate", "ChkFromDate", &F::ChkFromDate), 0),
        withLoadDefault(boolField(Options, "ChkToDate", "ChkToDate", &F::ChkToDate), 0),
        boolField(Options, "ChkLastXDays", "ChkLastXDays", &F::ChkLastXDays),
        textField(Options, "EdtLastXDays", "EdtLastXDays", &F::EdtLastXDays),
        ProfileFieldInfo{Options, "EdtFromDate", "EdtFromDate", &F::EdtFromDate},
        ProfileFieldInfo{Options, "EdtToDate", "EdtToDate", &F::EdtToDate},
        withLoadDefault(textField(Options, "LastVisibleFolder", "ShellList", &F::LastVisibleFolder), 0),
        boolField(Options, "ChkShutdown", "ChkShutdown", &F::ChkShutdown),
        // Profiles written before the option existed run also on battery.
        withLoadDefault(boolField(Options, "ChkNotOnBattery", "ChkNotOnBattery", &F::ChkNotOnBattery), 0),
        boolField(Options, "ChkCheckArchive", "ChkCheckArchive", &F::ChkCheckArchive),
        spinField("EdtCompression", &F::EdtCompression, 0, 9),
        boolField(Ftp, "ChkFTP", "ChkFTP", &F::ChkFTP),
        textField(Ftp, "EdtFTPHost", "EdtFTPHost", &F::EdtFTPHost),
        textField(Ftp, "EdtFTPPort", "EdtFTPPort", &F::EdtFTPPort),
        textField(Ftp, "EdtFTPUser", "EdtFTPUser", &F::EdtFTPUser),
        textField(Ftp, "EdtFTPPsw", "EdtFTPPsw", &F::EdtFTPPsw, FieldRole::Secret),
        textField(Ftp, "EdtFTPPath", "EdtFTPPath", &F::EdtFTPPath),
        boolField(Ftp, "ChkFTPNoAccess", "ChkFTPNoAccess", &F::ChkFTPNoAccess),
        boolField(Ftp, "ChkFTPDeleteLocal", "ChkFTPDeleteLocal", &F::ChkFTPDeleteLocal),
        // Profiles written before the option existed upload without TLS.
        withLoadDefault(boolField(Ftp, "ChkFTPTLS", "ChkFTPTLS", &F::ChkFTPTLS), 0),
        // Profiles written before the transfer target existed have none.
        withLoadDefault(boolField(Remote, "ChkRemote", "ChkRemote", &F::ChkRemote), 0),
        withLoadDefault(textField(Remote, "EdtRemoteURL", "EdtRemoteURL", &F::EdtRemoteURL), 0),
        withLoadDefault(textField(Remote, "EdtRemoteUser", "EdtRemoteUser", &F::EdtRemoteUser), 0),
        withLoadDefault(textField(Remote, "EdtRemotePsw", "EdtRemotePsw", &F::EdtRemotePsw, FieldRole::Secret), 0),
        withLoadDefault(textField(Remote, "EdtRemoteKeyFile", "EdtRemoteKeyFile", &F::EdtRemoteKeyFile), 0),
        withLoadDefault(textField(Remote, "EdtRemoteAccessKey", "EdtRemoteAccessKey", &F::EdtRemoteAccessKey), 0),
        withLoadDefault(textField(Remote, "EdtRemoteEndpoint", "EdtRemoteEndpoint", &F::EdtRemoteEndpoint), 0),
        withLoadDefault(textField(Remote, "EdtRemoteRegion", "EdtRemoteRegion", &F::EdtRemoteRegion), 0),
        withLoadDefault(textField(Remote, "EdtRemoteCAFile", "EdtRemoteCAFile", &F::EdtRemoteCAFile), 0),
        withLoadDefault(boolField(Remote, "ChkRemoteDeleteLocal", "ChkRemoteDeleteLocal", &F::ChkRemoteDeleteLocal), 0),
        withLoadDefault(ProfileFieldInfo{Remote, "EdtRemoteKeep", "EdtRemoteKeep", &F::EdtRemoteKeep, FieldRole::Plain,
                                         0, 999, true},
                        0),
        textField(Info, "LblLastDate", "LblLastDate", &F::LblLastDate, FieldRole::Statistics),
        textField(Info, "LblCount", "LblCount", &F::LblCount, FieldRole::Statistics),
        withLoadDefault(
            textField(Info, "LblLastSuccessDate", "LblLastSuccessDate", &F::LblLastSuccessDate, FieldRole::Statistics),
            0),
        textField(Info, "PswHash", "PswHash", &F::PswHash, FieldRole::Statistics),
        // Profiles written before the watcher existed are not started by it.
        withLoadDefault(boolField(Plug, "ChkPlugStart", "ChkPlugStart", &F::ChkPlugStart), 0),
        ProfileFieldInfo{Plug, "CbxPlugInterval", "CbxPlugInterval", &F::CbxPlugInterval, FieldRole::Plain, 0, 2, false,
                         true, 2},
    };
    return fields;
}

} // namespace

// Values of the very first profile: compression 9, save protocol -1 and both date filters on
// today; every other member keeps its default from ProfileFields.
ProfileFields StartProfileFields(const QDate& today)
{
    ProfileFields fields;
    fields.EdtCompression = 9;
    fields.ChkDiskSpanErase = false;
    fields.CbxSaveProt = -1;
    fields.EdtFromDate = today;
    fields.EdtToDate = today;
    return fields;
}

// Resets every member to its default except the disk-span erase option, the compression level and
// the last visible folder, which carry over from the current profile; both date filters become
// today.
void ApplyNewProfile(ProfileFields& fields, const QDate& today)
{
    ProfileFields fresh;
    fresh.ChkDiskSpanErase = fields.ChkDiskSpanErase;
    fresh.EdtCompression = fields.EdtCompression;
    fresh.LastVisibleFolder = fields.LastVisibleFolder;
    fresh.EdtFromDate = today;
    fresh.EdtToDate = today;
    fields = std::move(fresh);
}

// Strongest first; the numbers 0..3 match the range 0..3 that the table gives CbxEncryptStrength.
QList<EncryptionChoice> EncryptionChoices()
{
    return {
        {3, QStringLiteral("AES 256")},
        {2, QStringLiteral("AES 192")},
        {1, QStringLiteral("AES 128")},
        {0, QStringLiteral("Standard-PKZip (schwach, für ältere Programme)")},
    };
}

// Rates by length in UTF-16 units and by how many of four kinds of character occur. Examples:
// "Ab1!x" (5 units, 4 kinds) is Weak; "abcdefgh" (8, 1 kind) is Weak; "abcdEFGH" (8, 2) is Medium;
// "abcdefghijkl" (12, 1) is Medium; "abcdEFGH1234" (12, 3) is Strong; any 20 units are Strong.
PasswordStrength PasswordStrengthOf(const QString& password)
{
    if (password.isEmpty()) {
        return PasswordStrength::None;
    }
    bool lower = false;
    bool upper = false;
    bool digit = false;
    bool other = false;
    // Anything that is not a lower- or upper-case letter or a digit counts as other: spaces,
    // punctuation, letters without case, and each half of a surrogate pair.
    for (const QChar c : password) {
        if (c.isLower()) {
            lower = true;
        } else if (c.isUpper()) {
            upper = true;
        } else if (c.isDigit()) {
            digit = true;
        } else {
            other = true;
        }
    }
    // kinds is 1 to 4 here, as a non-empty password sets at least one flag.
    const int kinds = int(lower) + int(upper) + int(digit) + int(other);
    const qsizetype length = password.size();
    // Under eight units the kinds do not matter: always Weak.
    if (length < 8) {
        return PasswordStrength::Weak;
    }
    // Strong needs 20 units, or 16 with two kinds, or 12 with three.
    if (length >= 20 || (length >= 16 && kinds >= 2) || (length >= 12 && kinds >= 3)) {
        return PasswordStrength::Strong;
    }
    // Medium: 12 or more units, or 8 to 11 with at least two kinds.
    if (length >= 12 || kinds >= 2) {
        return PasswordStrength::Medium;
    }
    return PasswordStrength::Weak;
}

// No password gives an empty hint; otherwise the rating from PasswordStrengthOf is named in the
// text together with the warning that a forgotten password is lost.
QString PasswordHint(const QString& password)
{
    QString strength;
    switch (PasswordStrengthOf(password)) {
    case PasswordStrength::None:
        return {};
    case PasswordStrength::Weak:
        strength = QStringLiteral("schwach");
        break;
    case PasswordStrength::Medium:
        strength = QStringLiteral("mittel");
        break;
    case PasswordStrength::Strong:
        strength = QStringLiteral("stark");
        break;
    }
    return QStringLiteral("Passwortstärke: %1. Ein vergessenes Passwort kann nicht wiederhergestellt werden.")
        .arg(strength);
}

// A view of the static table, with no copy.
std::span<const ProfileFieldInfo> profileFieldTable()
{
    return table();
}

// Linear search over the INI keys, not the control names, ignoring case; the first match wins, and
// an unknown key gives nullptr.
const ProfileFieldInfo* findProfileField(const QString& key)
{
    for (const ProfileFieldInfo& info : table()) {
        if (key.compare(QLatin1String(info.key), Qt::CaseInsensitive) == 0) {
            return &info;
        }
    }
    return nullptr;
}

// Leading and trailing spaces are trimmed; text that is no integer, empty text and negative counts
// give 0. E.g. " 42 " gives 42, "-3" gives 0, "x" gives 0.
qint64 BackupCountOf(const QString& lblCount)
{
    bool ok = false;
    const qint64 count = lblCount.trimmed().toLongLong(&ok);
    return ok && count >= 0 ? count : 0;
}

} // namespace app
