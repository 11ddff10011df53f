// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/profile/profile_io.h"

#include "app/message_service.h"
#include "app/profile/keyring.h"
#include "app/profile/secrets.h"
#include "app/text_helpers.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace app {

namespace {

const QString OptionsSection = QStringLiteral("Options");
const QString BackupSection = QStringLiteral("Backup");
const QString IgnoreSection = QStringLiteral("Ignore");
const QString PasswordCaption = QStringLiteral("Passwort nicht lesbar");

// The "Options", "FTP", "Remote", "Info" and "Plug" keys in the order LoadProfileFile reads
// them; LastVisibleFolder comes after the lists.
// clang-format off
constexpr std::array LoadOrder = {
    "BackupDir", "Date", "DateTime", "AddName", "SFX", "RecurseDirs", "DirNames", "ChkIncludeSysFiles",
    "ChkIncludeHiddenFiles", "ChkAddDirEntriesOnRecurse", "ChkStoreLinks", "Encrypt", "Psw", "CbxEncryptStrength",
    "CbxShowProt", "CbxSaveProt", "RadProtDstPath", "RadProtUserPath", "CbxProtPath", "ChkProtForCopiedFiles",
    "ChkArchiveOnly", "ChkResetArchive", "ChkDeleteBeforeZIP", "ChkDeleteOldArchives", "EdtDeleteOldArchives",
    "ChkDiskSpan", "ChkDiskSpanErase", "ChkSplit", "EdtSplitSize", "ChkFromDate", "ChkToDate", "ChkLastXDays",
    "EdtLastXDays", "EdtFromDate", "EdtToDate", "ChkShutdown", "ChkNotOnBattery", "ChkCheckArchive", "EdtCompression",
    "ChkFTP", "EdtFTPHost", "EdtFTPPort", "EdtFTPUser", "EdtFTPPsw", "EdtFTPPath", "ChkFTPNoAccess",
    "ChkFTPDeleteLocal", "ChkFTPTLS",
    "ChkRemote", "EdtRemoteURL", "EdtRemoteUser", "EdtRemotePsw", "EdtRemoteKeyFile", "EdtRemoteAccessKey",
    "EdtRemoteEndpoint", "EdtRemoteRegion", "EdtRemoteCAFile", "ChkRemoteDeleteLocal", "EdtRemoteKeep",
    "LblLastDate", "LblCount", "LblLastSuccessDate", "PswHash",
    "ChkPlugStart", "CbxPlugInterval",
};
// clang-format on

QString latin1(const char* text)
{
    return QString::fromLatin1(text);
}

const ProfileFieldInfo& field(const char* key)
{
    return *findProfileField(latin1(key));
}

// The key of a password's keyring reference: "PswRef", "FTPPswRef",
// "RemotePswRef".
QString referenceKey(const ProfileFieldInfo& info)
{
    const std::string_view key(info.key);
    return key == "Psw"         ? QStringLiteral("PswRef")
           : key == "EdtFTPPsw" ? QStringLiteral("FTPPswRef")
                                : QStringLiteral("RemotePswRef");
}

// Reads a secret field. Returns the password and sets sealed to the stored
// value when it cannot be used here. A password with a keyring reference
// comes from the keyring when it answers, else from the sealed copy.
void readSecret(const TvelIniFile& ini, const ProfileFieldInfo& info, QString& password, QString& sealed,
                QString& reference, SecretStore& secrets, MessageService& messages)
{
    const QString section = latin1(info.section);
    const QString key = latin1(info.key);
    if (!ini.valueExists(section, key)) {
        return; // the field keeps its current value
    }
    const QString stored = ini.readString(section, key, QString());
    sealed.clear();
    reference = ini.readString(section, referenceKey(info), QString());
    if (!reference.isEmpty() && secrets.keyring() != nullptr) {
        if (const std::optional<QString> text = secrets.keyring()->read(reference)) {
            password = *text;
            return;
        }
    }
    if (SecretStore::isProtected(stored)) {
        const std::optional<QString> text = secrets.reveal(stored);
        ShowSecretKeyNotice(secrets, messages);
        if (text) {
            password = *text;
            return;
        }
        password.clear();
        sealed = stored;
        messages.TaskMessageDlg(PasswordCaption,
                                reference.isEmpty() ? UndecryptablePasswordText() : UnreachablePasswordText(),
                                MessageKind::Error, 0, MessageButton::Ok);
        return;
    }
    if (std::string_view(info.key) == "Psw") {
        password = stored; // older profiles keep the archive password in plain text
        return;
    }
    if (const std::optional<QString> text = UnscrambleText(stored)) {
        password = *text;
        return;
    }
    password.clear();
    messages.TaskMessageDlg(PasswordCaption, DamagedFtpPasswordText(), MessageKind::Error, 0, MessageButton::Ok);
}

void readPlain(const TvelIniFile& ini, const ProfileFieldInfo& info, ProfileFields& fields)
{
    const QString section = latin1(info.section);
    const QString key = latin1(info.key);
    if (const auto* member = std::get_if<bool ProfileFields::*>(&info.member)) {
        const bool defaultValue = info.hasLoadDefault ? info.loadDefault != 0 : fields.**member;
        fields.** member = ini.readBool(section, key, defaultValue);
    } else if (const auto* intMember = std::get_if<int ProfileFields::*>(&info.member)) {
        const int defaultValue = info.hasLoadDefault ? info.loadDefault : fields.**intMember;
        int value = ini.readInteger(section, key, defaultValue);
        if (value < info.minValue || value > info.maxValue) {
            value = info.clamp ? std::clamp(value, info.minValue, info.maxValue) : defaultValue;
        }
        fields.** intMember = value;
    } else if (const auto* textMember = std::get_if<QString ProfileFields::*>(&info.member)) {
        const QString defaultValue = info.hasLoadDefault ? QString() : fields.**textMember;
        fields.** textMember = ini.readString(section, key, defaultValue);
    } else if (const auto* dateMember = std::get_if<QDate ProfileFields::*>(&info.member)) {
        fields.** dateMember = ini.readDate(section, key, fields.**dateMember);
    }
}

// The radio pair: checking one unchecks the other, unchecking touches only itself.
void readRadioPair(const TvelIniFile& ini, ProfileFields& fields)
{
    if (ini.readBool(OptionsSection, QStringLiteral("RadProtDstPath"), fields.RadProtDstPath)) {
        fields.RadProtDstPath = true;
        fields.RadProtUserPath = false;
    } else {
        fields.RadProtDstPath = false;
    }
    if (ini.readBool(OptionsSection, QStringLiteral("RadProtUserPath"), fields.RadProtUserPath)) {
        fields.RadProtUserPath = true;
        fields.RadProtDstPath = false;
    } else {
        fields.RadProtUserPath = false;
    }
}

QString storedSecret(const QString& password, const QString& sealed, SecretStore& secrets)
{
    if (password.isEmpty()) {
        return sealed;
    }
    return secrets.protect(password);
}

// Keeps a password in the keyring when one answers and writes its reference
// (the one in the file, else known, else a new one). Without a keyring a
// reference in the file is cleared when the password is written anew, so
// that an older keyring entry never wins over the sealed copy.
void storeReference(TvelIniFile& ini, const ProfileFieldInfo& info, const QString& password, const QString& known,
                    SecretStore& secrets)
{
    const QString section = latin1(info.section);
    const QString key = referenceKey(info);
    const bool inFile = ini.valueExists(section, key);
    if (password.isEmpty()) {
        return; // the sealed value and its reference stay as they are
    }
    Keyring* keyring = secrets.keyring();
    if (keyring != nullptr && keyring->available()) {
        QString reference = ini.readString(section, key, QString());
        if (reference.isEmpty()) {
            reference = known.isEmpty() ? NewKeyringReference() : known;
        }
        if (keyring->write(reference, password)) {
            ini.writeString(section, key, reference);
            return;
        }
    }
    if (inFile) {
        ini.writeString(section, key, QString());
    }
}

void writeField(TvelIniFile& ini, const ProfileFieldInfo& info, const ProfileFields& fields)
{
    const QString section = latin1(info.section);
    const QString key = latin1(info.key);
    if (const auto* member = std::get_if<bool ProfileFields::*>(&info.member)) {
        ini.writeBool(section, key, fields.**member);
    } else if (const auto* intMember = std::get_if<int ProfileFields::*>(&info.member)) {
        ini.writeInteger(section, key, fields.**intMember);
    } else if (const auto* textMember = std::get_if<QString ProfileFields::*>(&info.member)) {
        ini.writeString(section, key, fields.**textMember);
    } else if (const auto* dateMember = std::get_if<QDate ProfileFields::*>(&info.member)) {
        ini.writeDate(section, key, fields.**dateMember);
    }
}

// The password hash is kept only by profiles whose runs encrypt: an empty
// one is not written into a file that never had it.
bool leftOut(const TvelIniFile& ini, const ProfileFieldInfo& info, const ProfileFields& fields)
{
    // Keys that are empty until a run sets them are not written before.
    const std::string_view key(info.key);
    const bool empty = (key == "PswHash" && fields.PswHash.isEmpty()) ||
                       (key == "LblLastSuccessDate" && fields.LblLastSuccessDate.isEmpty());
    return empty && !ini.valueExists(latin1(info.section), latin1(info.key));
}

} // namespace

QString UndecryptablePasswordText()
{
    return QStringLiteral("Das gespeicherte Passwort kann auf diesem Rechner nicht entschlüsselt werden.");
}

QString UnreachablePasswordText()
{
    return QStringLiteral("Das Passwort ist weder im Schlüsselbund erreichbar noch kann die versiegelte Kopie auf "
                          "diesem Rechner entschlüsselt werden.");
}

QString DamagedFtpPasswordText()
{
    return QStringLiteral("Das gespeicherte FTP-Passwort ist beschädigt und wurde nicht übernommen.");
}

void ReadProfileFile(const TvelIniFile& ini, ProfileFields& fields, SecretStore& secrets, MessageService& messages)
{
    for (const char* key : LoadOrder) {
        const ProfileFieldInfo& info = field(key);
        const std::string_view name(key);
        if (name == "Psw") {
            readSecret(ini, info, fields.EdtPsw, fields.EdtPswSealed, fields.EdtPswRef, secrets, messages);
            fields.EdtPsw2 = fields.EdtPsw;
        } else if (name == "EdtFTPPsw") {
            readSecret(ini, info, fields.EdtFTPPsw, fields.EdtFTPPswSealed, fields.EdtFTPPswRef, secrets, messages);
        } else if (name == "EdtRemotePsw") {
            readSecret(ini, info, fields.EdtRemotePsw, fields.EdtRemotePswSealed, fields.EdtRemotePswRef, secrets,
                       messages);
        } else if (name == "RadProtUserPath") {
            continue; // read together with RadProtDstPath
        } else if (name == "RadProtDstPath") {
            readRadioPair(ini, fields);
        } else {
            readPlain(ini, info, fields);
        }
        if (name == "CbxSaveProt" && fields.CbxSaveProt == -1) {
            // Older profiles: ChkSaveBericht 1 means "Immer", 0 or missing "Nie".
            fields.CbxSaveProt = ini.readBool(OptionsSection, QStringLiteral("ChkSaveBericht"), false) ? 1 : 0;
        }
    }
    fields.LblCount = QString::number(BackupCountOf(fields.LblCount)); // a hand-edited non-number counts as 0

    for (const QString& value : ini.readNumberedValues(BackupSection)) {
        fields.ListView.append(ReadSelectionEntry(value));
    }
    fields.EdtIgnore.append(ini.readNumberedValues(IgnoreSection));

    const QString folder = ini.readString(OptionsSection, QStringLiteral("LastVisibleFolder"), QString());
    if (!folder.isEmpty()) {
        fields.LastVisibleFolder = folder;
    }
}

void WriteProfileFile(TvelIniFile& ini, const ProfileFields& fields, SecretStore& secrets)
{
    // The whole profile in one write of the file: none of its keys stand
    // there alone, and one sync instead of one per key.
    TvelIniFile::Batch batch(ini);
    ProfileFields stored = fields;
    stored.EdtPsw = storedSecret(fields.EdtPsw, fields.EdtPswSealed, secrets);
    stored.EdtFTPPsw = storedSecret(fields.EdtFTPPsw, fields.EdtFTPPswSealed, secrets);
    stored.EdtRemotePsw = storedSecret(fields.EdtRemotePsw, fields.EdtRemotePswSealed, secrets);
    for (const ProfileFieldInfo& info : profileFieldTable()) {
        if (!leftOut(ini, info, stored)) {
            writeField(ini, info, stored);
        }
    }
    QStringList rows;
    for (const SelectionEntry& entry : fields.ListView) {
        rows.append(WriteSelectionEntry(entry));
    }
    ini.writeNumberedValues(BackupSection, rows);
    ini.writeNumberedValues(IgnoreSection, fields.EdtIgnore);
    storeReference(ini, field("Psw"), fields.EdtPsw, fields.EdtPswRef, secrets);
    storeReference(ini, field("EdtFTPPsw"), fields.EdtFTPPsw, fields.EdtFTPPswRef, secrets);
    storeReference(ini, field("EdtRemotePsw"), fields.EdtRemotePsw, fields.EdtRemotePswRef, secrets);
    batch.commit();
}

void ShowSecretKeyNotice(SecretStore& secrets, MessageService& messages)
{
    if (const std::optional<QString> notice = secrets.takeNotice()) {
        messages.TaskMessageDlg(SecretKeyNoticeCaption(), *notice, MessageKind::Warning, 0, MessageButton::Ok);
    }
}

void WriteStatistics(TvelIniFile& ini, const ProfileFields& fields)
{
    TvelIniFile::Batch batch(ini);
    for (const ProfileFieldInfo& info : profileFieldTable()) {
        if (info.role == FieldRole::Statistics && !leftOut(ini, info, fields)) {
            writeField(ini, info, fields);
        }
    }
    batch.commit();
}

void AdvanceStatistics(ProfileFields& fields, const QDateTime& now, const QLocale& locale)
{
    fields.LblLastDate = locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                         locale.toString(now.time(), QLocale::LongFormat);
    fields.LblCount = QString::number(BackupCountOf(fields.LblCount) + 1);
}

bool PasswordUnavailable(const ProfileFields& fields)
{
    return fields.ChkEncrypt && fields.EdtPsw.isEmpty() && !fields.EdtPswSealed.isEmpty();
}

} // namespace app
