// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/backup_target.h"

#include "app/app_error.h"
#include "app/availability.h"
#include "app/engine_strings.h"
#include "app/text_helpers.h"
#include "platform/codepage.h"
#include "platform/drives.h"
#include "platform/file_system.h"
#include "platform/paths.h"

#include <algorithm>

namespace app {

namespace {

std::time_t startOfDay(const QDate& date)
{
    return static_cast<std::time_t>(QDateTime(date, QTime(0, 0)).toSecsSinceEpoch());
}

// A file name against a pattern whose "?" each stand for one character.
bool matchesRotationName(const QString& name, const QString& pattern)
{
    if (name.size() != pattern.size()) {
        return false;
    }
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (pattern[i] != QLatin1Char('?') && pattern[i].toCaseFolded() != name[i].toCaseFolded()) {
            return false;
        }
    }
    return true;
}

archive::format::TEncryptStrength strengthOf(int CbxEncryptStrength)
{
    switch (CbxEncryptStrength) {
    case 1:
        return archive::format::esAES128;
    case 2:
        return archive::format::esAES192;
    case 3:
        return archive::format::esAES256;
    default:
        return archive::format::esPKStandard;
    }
}

} // namespace

QString TargetWithZipExtension(const QString& EdtZiel)
{
    if (EdtZiel.toUpper().contains(QStringLiteral(".ZIP"))) {
        return EdtZiel;
    }
    return withExtension(EdtZiel, ".zip");
}

QString ExpandTarget(const QString& EdtZiel, const QString& programFolder)
{
    const QString expanded = ExpandProgramPath(EdtZiel, programFolder);
    if (expanded.startsWith(QLatin1Char('/'))) {
        return expanded;
    }
    return programFolder + expanded;
}

QString ArchiveName(const QString& N, const ProfileFields& fields, const QDateTime& now)
{
    if (!fields.ChkDateTime && !fields.ChkDate) {
        return N.trimmed();
    }
    const QString stamp = fields.ChkDateTime ? DateTimeStamp(now) : DateStamp(now);
    const QString prefix = fields.ChkAddName ? ArchiveBaseName(N) + QLatin1Char('_') : QString();
    return folderOf(N) + prefix + stamp + QStringLiteral(".zip");
}

QString RotationPattern(const QString& N, const ProfileFields& fields)
{
    QString pattern = folderOf(N);
    if (fields.ChkAddName) {
        pattern += ArchiveBaseName(N) + QLatin1Char('_');
    }
    // "#" stands for "?" here (a "??-" in a literal would be a trigraph).
    const auto wildcards = [](const char* shape) {
        return QString::fromLatin1(shape).replace(QLatin1Char('#'), QLatin1Char('?'));
    };
    if (fields.ChkDate) {
        pattern += wildcards("####-##-##");
    }
    if (fields.ChkDateTime) {
        pattern += wildcards("####-##-##_##-##");
    }
    return pattern + (fields.ChkSfx ? QStringLiteral(".exe") : QStringLiteral(".zip"));
}

QStringList MatchingArchives(const QString& pattern)
{
    const QString folder = folderOf(pattern);
    const QString namePattern = pattern.mid(folder.size());
    QStringList names;
    // Hidden items, folders (and special files) are not listed.
    for (platform::FolderSearch search(toBytes(folder.isEmpty() ? QStringLiteral(".") : folder),
                                       platform::AttrReadOnly | platform::AttrArchive);
         !search.atEnd(); search.next()) {
        const QString name = fromBytes(search.current().name);
        if (matchesRotationName(name, namePattern)) {
            names.append(folder + name);
        }
    }
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return names;
}

QStringList DeleteOldArchives(const QString& pattern, int keep)
{
    QStringList names = MatchingArchives(pattern);
    if (names.size() <= keep) {
        return {};
    }
    names = names.mid(0, names.size() - std::max(keep, 0));
    for (const QString& name : names) {
        platform::deleteFile(toBytes(name));
    }
    return names;
}

std::vector<std::string> BuildFilesList(const QList<SelectionEntry>& rows)
{
    std::vector<std::string> list;
    for (const SelectionEntry& row : rows) {
        if (!row.Auswahl) {
            list.push_back(toBytes(row.Pfad + QStringLiteral("*.*")));
            continue;
        }
        for (int n = 1;; ++n) {
            const QString field = FieldOf(*row.Auswahl, QLatin1Char(';'), n);
            if (field.isEmpty()) {
                break;
            }
            list.push_back(toBytes(row.Pfad + field));
        }
    }
    return list;
}

QString InvalidSourceFolders(const QList<SelectionEntry>& rows)
{
    QStringList missing;
    for (const SelectionEntry& row : rows) {
        if (!platform::directoryExists(toBytes(row.Pfad))) {
            missing.append(row.Pfad);
        }
    }
    return missing.join(QStringLiteral("\r\n"));
}

QString TempPathFor(const ProgramSettings& settings, bool diskSpan, const QString& zipName)
{
    if (settings.RadTempUser) {
        return settings.EdtTempPath;
    }
    if (settings.RadTempTarget && !diskSpan) {
        return folderOf(zipName);
    }
    return fromBytes(platform::tempFolder());
}

void ApplyWriterSettings(archive::writer::TDADEve& zip, const ProfileFields& fields, const QDate& today)
{
    std::string password;
    if (fields.ChkEncrypt) {
        const std::optional<std::string> ansi = platform::passwordToAnsi(toBytes(fields.EdtPsw));
        if (!ansi) {
            throw AppError(QStringLiteral("Das Passwort enthält Zeichen, die im Archiv nicht dargestellt werden "
                                          "können (erlaubt sind nur Zeichen aus Windows-1252). Die Sicherung "
                                          "wurde nicht gestartet."));
        }
        password = *ansi;
    }
    zip.PackLevel = std::clamp(fields.EdtCompression, 0, 9);
    zip.SkipIfArchiveBitNotSet = fields.ChkArchiveOnly;
    zip.FilterByDateFrom = fields.ChkFromDate;
    if (fields.ChkFromDate) {
        zip.FilterDateFrom = startOfDay(fields.EdtFromDate);
    }
    zip.FilterByDateTo = fields.ChkToDate;
    if (fields.ChkToDate) {
        zip.FilterDateTo = startOfDay(fields.EdtToDate);
    }
    if (fields.ChkLastXDays && !fields.EdtLastXDays.isEmpty()) {
        bool isNumber = false;
        const int days = fields.EdtLastXDays.toInt(&isNumber);
        zip.FilterByDateFrom = true;
        zip.FilterDateFrom = startOfDay(today.addDays(-(isNumber ? days : 1)));
    }
    zip.MultiMode = fields.ChkDiskSpan ? archive::reader::mmSpan : archive::reader::mmNone;
    zip.ResetArchiveBitOnZip = fields.ChkResetArchive;
    zip.Recurse = fields.ChkRecurseDirs;
    zip.SetStorePaths(fields.ChkDirNames);
    zip.AddDirEntriesOnRecurse = fields.ChkAddDirEntriesOnRecurse;
    zip.SetIncludeHiddenFiles(fields.ChkIncludeHiddenFiles);
    zip.SetIncludeSysFiles(fields.ChkIncludeSysFiles);
    zip.Password = password;
    zip.EncryptStrength = strengthOf(fields.CbxEncryptStrength);
}

QString RemovableRootOf(const QString& path)
{
    const std::optional<std::string> root = platform::removableRootOf(toBytes(path));
    return root ? fromBytes(*root) : QString();
}

void EraseRemovableDrive(const QString& root)
{
    if (root.isEmpty() || RemovableRootOf(root).isEmpty()) {
        return; // never anything that is not on a removable medium
    }
    std::string error;
    if (!platform::eraseRemovableMedium(toBytes(root), &error)) {
        throw AppError(QStringLiteral("Der Wechseldatenträger \"%1\" konnte nicht gelöscht werden: %2")
                           .arg(root, fromBytes(error)));
    }
}

} // namespace app
