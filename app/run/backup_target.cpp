// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/run/backup_target.h"

#include "app/app_error.h"
#include "app/engine_strings.h"
#include "app/profile/availability.h"
#include "app/text_helpers.h"

#include "platform/codepage.h"
#include "platform/drives.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/stream.h"
#include <QFileInfo>

#include "archive/format/end_central.h"

#include <algorithm>

namespace app {

namespace {

// Gives the seconds since the epoch of midnight at the start of date, in local time; the writer's
// date filters take this form.
std::time_t startOfDay(const QDate& date)
{
    return static_cast<std::time_t>(QDateTime(date, QTime(0, 0)).toSecsSinceEpoch());
}

// Whether text at position from has the given shape, where "9" stands for a
// decimal digit and every other character for itself.
bool hasShapeAt(const QString& text, qsizetype from, QLatin1StringView shape)
{
    // If fewer characters remain after from than the shape has, the text cannot match, and this
    // check also keeps every index below inside text.
    if (text.size() - from < shape.size()) {
        return false;
    }
    for (qsizetype i = 0; i < shape.size(); ++i) {
        const QChar c = text[from + i];
        if (shape[i] == QLatin1Char('9') ? (c < u'0' || c > u'9') : c != shape[i]) {
            return false;
        }
    }
    return true;
}

// The combo box index 1, 2 or 3 selects AES with 128, 192 or 256 bits; any other index, 0
// included, falls back to the standard PK encryption.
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
    // The extension is compared without regard to case, so "Daten.ZIP" is returned unchanged; any
    // other name goes through withExtension with ".zip".
    if (fromBytes(platform::extractFileExt(toBytes(EdtZiel))).compare(QStringLiteral(".zip"), Qt::CaseInsensitive) ==
        0) {
        return EdtZiel;
    }
    return withExtension(EdtZiel, ".zip");
}

bool TargetHasFileName(const QString& EdtZiel)
{
    // Only the text after the last '/' counts (the whole string when there is none), so a target
    // that ends in '/' or in blanks after it has no file name.
    return !EdtZiel.mid(EdtZiel.lastIndexOf(QLatin1Char('/')) + 1).trimmed().isEmpty();
}

QString ExpandTarget(const QString& EdtZiel, const QString& programFolder, const QString& profileFolder)
{
    // An expanded path that begins with '/' is absolute and kept; anything else is joined directly
    // to profileFolder, e.g. "Sich/x.zip" with "/home/u/" gives "/home/u/Sich/x.zip".
    const QString expanded = ExpandProgramPath(EdtZiel, programFolder);
    if (expanded.startsWith(QLatin1Char('/'))) {
        return expanded;
    }
    return profileFolder + expanded;
}

QString TargetOfProfile(const QString& EdtZiel, const QString& profilePath, const QString& programFolder)
{
    if (EdtZiel.trimmed().isEmpty()) {
        return {};
    }
    // A profile without a path has no folder, so a relative target stays relative and the check
    // below returns an empty string: callers treat empty as no usable target.
    const QString profileFolder =
        profilePath.isEmpty() ? QString() : QFileInfo(profilePath).absolutePath() + QLatin1Char('/');
    const QString target = ExpandTarget(TargetWithZipExtension(EdtZiel), programFolder, profileFolder);
    return target.startsWith(QLatin1Char('/')) ? target : QString();
}

QString ArchiveName(const QString& N, const ProfileFields& fields, const QDateTime& now)
{
    // Without a stamp the trimmed pattern is the name; with one, the pattern's file name is
    // replaced by the stamp (ChkDateTime wins over ChkDate), preceded by the base name and '_'
    // when ChkAddName is set, e.g. "/b/Daten.zip" gives "/b/Daten_" + stamp + ".zip".
    if (!fields.ChkDateTime && !fields.ChkDate) {
        return N.trimmed();
    }
    const QString stamp = fields.ChkDateTime ? DateTimeStamp(now) : DateStamp(now);
    const QString prefix = fields.ChkAddName ? ArchiveBaseName(N) + QLatin1Char('_') : QString();
    return folderOf(N) + prefix + stamp + QStringLiteral(".zip");
}

QString SelfExtractingName(const QString& zipName)
{
    return withExtension(zipName, ".run");
}

bool RotationSet::matches(const QString& fileName) const
{
    // The first extension the name ends with is taken; whatever lies between the prefix and that
    // extension is the stamp.
    const auto extension = std::find_if(extensions.cbegin(), extensions.cend(),
                                        [&](const QString& candidate) { return fileName.endsWith(candidate); });
    if (!fileName.startsWith(prefix) || extension == extensions.cend()) {
        return false;
    }
    // An unstamped set matches only prefix plus extension exactly; a stamped one needs exactly 10
    // or 16 characters in one of the two shapes below.
    const qsizetype stampSize = fileName.size() - prefix.size() - extension->size();
    if (!stamped) {
        return stampSize == 0;
    }
    // The stamps ArchiveName writes: with ChkDate, with ChkDateTime.
    for (const QLatin1StringView shape : {QLatin1StringView("9999-99-99"), QLatin1StringView("9999-99-99_99-99")}) {
        if (stampSize == shape.size() && hasShapeAt(fileName, prefix.size(), shape)) {
            return true;
        }
    }
    return false;
}

RotationSet RotationSetFor(const QString& N, const ProfileFields& fields)
{
    // Describes the names ArchiveName can produce for this profile, so that rotation finds earlier
    // archives of the same pattern; a self-extracting profile looks for ".run" and ".exe".
    RotationSet set;
    set.folder = folderOf(N);
    if (fields.ChkAddName) {
        set.prefix = ArchiveBaseName(N) + QLatin1Char('_');
    }
    set.stamped = fields.ChkDate || fields.ChkDateTime;
    set.extensions = fields.ChkSfx ? QStringList{QStringLiteral(".run"), QStringLiteral(".exe")}
                                   : QStringList{QStringLiteral(".zip")};
    return set;
}

QStringList MatchingArchives(const RotationSet& set)
{
    QStringList names;
    // Hidden items, folders (and special files) are not listed.
    for (platform::FolderSearch search(toBytes(set.folder.isEmpty() ? QStringLiteral(".") : set.folder),
                                       platform::AttrReadOnly | platform::AttrArchive);
         !search.atEnd(); search.next()) {
        const QString name = fromBytes(search.current().name);
        if (set.matches(name)) {
            names.append(set.folder + name);
        }
    }
    // The stamps have fixed-width digit fields, so names of one shape sort by those digits field
    // by field from the left; DeleteOldArchives deletes from the front of this order.
    std::sort(names.begin(), names.end());
    return names;
}

QStringList DeleteOldArchives(const RotationSet& set, int keep, const QString& newArchive)
{
    QStringList names = MatchingArchives(set);
    // The run's own new archive is never counted or deleted; when at most keep others remain,
    // nothing is deleted.
    names.removeAll(newArchive);
    if (names.size() <= keep) {
        return {};
    }
    // All but the last keep names are deleted: with 5 other matches and keep 3, the first 2 go. A
    // negative keep deletes every match, and the names returned are those deletion was attempted
    // for.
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
        // A row without a selection takes every file of its folder ("*.*"); otherwise each
        // ';'-separated field is appended to the folder, e.g. "*.doc;*.xls" gives two entries.
        if (!row.Auswahl) {
            list.push_back(toBytes(row.Pfad + QStringLiteral("*.*")));
            continue;
        }
        for (int n = 1;; ++n) {
            const QString field = FieldOf(*row.Auswahl, QLatin1Char(';'), n);
            // The loop ends at the first empty field, so anything after an empty field is not
            // listed.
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
    // The missing folders are joined by CR LF; the result is empty when every folder exists.
    return missing.join(QStringLiteral("\r\n"));
}

QString TempPathFor(const ProgramSettings& settings, bool diskSpan, const QString& zipName)
{
    // A user-chosen folder takes priority; the target's folder is used only when the archive is
    // not spanned; otherwise the system's temporary folder is used.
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
    // The password is converted before any setting is written, so a password that cannot be
    // represented throws and leaves the writer as it was; without ChkEncrypt the password stays
    // empty.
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
    // "Last X days" overrides the from-date: the filter starts at midnight X days before today,
    // e.g. "7" gives midnight seven days back, and a non-numeric entry counts as 1 day.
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
    zip.StoreLinks = fields.ChkStoreLinks;
    zip.SetIncludeSysFiles(fields.ChkIncludeSysFiles);
    zip.Password = password;
    zip.EncryptStrength = strengthOf(fields.CbxEncryptStrength);
}

bool IsZipArchive(const QString& path)
{
    const std::string name = toBytes(path);
    // Links, missing files and empty files (size 0 or less) are never treated as archives;
    // otherwise the file counts as a ZIP only when its end-of-central-directory record can be
    // read.
    if (platform::isSymbolicLink(name) || platform::fileSize(name) <= 0) {
        return false;
    }
    try {
        platform::FileStream file(name, platform::fmOpenRead | platform::fmShareDenyNone);
        archive::format::TEndCentral end;
        return end.ReadFromStream(file);
    } catch (const std::exception&) {
        return false; // unreadable: not known to be an archive
    }
}

QString RemovableRootOf(const QString& path)
{
    // Returns an empty string when path does not lie on a removable medium.
    const std::optional<std::string> root = platform::removableRootOf(toBytes(path));
    return root ? fromBytes(*root) : QString();
}

void EraseRemovableDrive(const QString& root)
{
    // Whether the root is removable is checked again right before erasing, and an empty or fixed
    // root returns silently; a failed erase throws with the root and the platform's error text.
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
