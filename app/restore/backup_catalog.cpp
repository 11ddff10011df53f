// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/restore/backup_catalog.h"

#include "app/app_error.h"
#include "app/engine_strings.h"
#include "app/run/backup_target.h"
#include "app/text_helpers.h"

#include "platform/parts_stream.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QRegularExpression>

#include <algorithm>

namespace app {

namespace {

// Cuts the last extension: "b.2024.zip" gives "b.2024". A name without a dot, or whose only dot is
// its first character (".zip"), is returned whole.
QString stemOf(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? fileName.left(dot) : fileName;
}

// Sums the bytes of every file of a backup and keeps the newest valid time. Files with an invalid
// time add their size but leave modified untouched.
void addFile(BackupArchive& backup, const CatalogFile& file)
{
    backup.size += file.size;
    if (file.modified.isValid())
        backup.modified = std::max(backup.modified, file.modified);
}

} // namespace

// Lists the plain files of the target's folder, without symbolic links. A target whose file name
// is empty (a path ending in "/") finds nothing. The folder gets a trailing "/" so that
// GroupProfileBackups can join folder and name by plain concatenation.
QList<BackupArchive> FindProfileBackups(const QString& N, const ProfileFields& fields)
{
    const QFileInfo target(N);
    if (target.fileName().isEmpty()) {
        return {};
    }
    const QDir dir(target.absolutePath());
    QList<CatalogFile> files;
    for (const QFileInfo& file : dir.entryInfoList(QDir::Files | QDir::NoSymLinks)) {
        files << CatalogFile{file.fileName(), file.size(), file.lastModified()};
    }
    QString folder = dir.absolutePath();
    if (!folder.endsWith(QLatin1Char('/'))) {
        folder += QLatin1Char('/');
    }
    return GroupProfileBackups(N, fields, files, folder);
}

QList<BackupArchive> GroupProfileBackups(const QString& N, const ProfileFields& fields, const QList<CatalogFile>& files,
                                         const QString& folder)
{
    // Only N's file name is used here; its folder comes from the caller as folder.
    const QString name = QFileInfo(N).fileName();
    if (name.isEmpty()) {
        return {};
    }
    const QString targetStem = stemOf(name);
    // Stamped names as the run writes them, whichever date option made them.
    RotationSet stamped = RotationSetFor(N, fields);
    // Forces the stamped form and the ".zip" extension, so a part's stem or a ".exe"/".run" stem
    // is recognised by testing stem + ".zip".
    stamped.stamped = true;
    stamped.extensions = {QStringLiteral(".zip")};
    // A stem of the profile's archives: the target's, or a stamped name's.
    const auto isBackupStem = [&](const QString& stem) {
        return stem == targetStem || stamped.matches(stem + QStringLiteral(".zip"));
    };
    // A stem, a dot and at least three digits: "backup.001" gives stem "backup" and number "001".
    // A file of this form never counts as a whole archive, even when its stem is not a backup
    // stem.
    static const QRegularExpression partName(QStringLiteral("^(.+)\\.(\\d{3,})$"));

    QMap<QString, BackupArchive> whole;             // file name -> archive
    QHash<QString, QMap<int, CatalogFile>> partsOf; // stem -> part number -> part
    for (const CatalogFile& file : files) {
        const QString& fileName = file.name;
        if (const QRegularExpressionMatch m = partName.match(fileName); m.hasMatch()) {
            const QString number = m.captured(2);
            // Three-digit numbers may start with zeros ("007"); longer ones may not ("0007" is
            // dropped), so each part number has one spelling.
            if (isBackupStem(m.captured(1)) && (number.size() == 3 || !number.startsWith(QLatin1Char('0')))) {
                partsOf[m.captured(1)].insert(number.toInt(), file);
            }
            continue;
        }
        const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
        // The extension is compared in lower case, so ".ZIP" and ".EXE" count. The exact target
        // name counts whatever its extension.
        const QString extension = dot >= 0 ? fileName.mid(dot + 1).toLower() : QString();
        const bool selfExtracting = extension == QLatin1String("exe") || extension == QLatin1String("run");
        if (fileName == name ||
            ((selfExtracting || extension == QLatin1String("zip")) && isBackupStem(stemOf(fileName)))) {
            BackupArchive backup;
            backup.path = folder + fileName;
            backup.selfExtracting = selfExtracting;
            addFile(backup, file);
            whole.insert(fileName, backup);
        }
    }

    QList<BackupArchive> found = whole.values();
    for (auto set = partsOf.cbegin(); set != partsOf.cend(); ++set) {
        const QMap<int, CatalogFile>& parts = set.value();
        if (!parts.contains(1)) {
            continue; // without its first part a set cannot be read or joined
        }
        BackupArchive backup;
        // Takes parts 1, 2, 3 … while they follow without a gap. With parts 1, 2 and 4, only 1 and
        // 2 are listed and counted in size and time, and complete becomes false (2 listed, 3
        // found).
        for (int n = 1; parts.contains(n); ++n) {
            backup.parts << folder + parts.value(n).name;
            addFile(backup, parts.value(n));
        }
        backup.complete = backup.parts.size() == parts.size();
        // The name the archive had before it was split.
        backup.path = folder + (set.key() == targetStem ? name : set.key() + QStringLiteral(".zip"));
        found << backup;
    }
    // Newest first; equal times, including two invalid ones, fall back to the path in descending
    // order.
    std::sort(found.begin(), found.end(), [](const BackupArchive& a, const BackupArchive& b) {
        return a.modified != b.modified ? a.modified > b.modified : a.path > b.path;
    });
    return found;
}

void OpenBackup(archive::reader::TZEZIrUzo& reader, const BackupArchive& backup,
                std::unique_ptr<platform::Stream>& stream)
{
    // A whole archive is opened by name. Any stream of a split set opened before is released
    // first.
    if (!backup.isSplit()) {
        stream.reset();
        reader.SetZipName(toBytes(backup.path));
        reader.ReadZip();
        return;
    }
    // Throws before the reader is touched, so an incomplete set leaves the reader as it was.
    if (!backup.complete) {
        throw AppError(QStringLiteral("Von der geteilten Sicherung %1 fehlt ein Teil; sie kann nicht gelesen werden.")
                           .arg(backup.path));
    }
    std::vector<std::string> parts;
    for (const QString& part : backup.parts) {
        parts.push_back(toBytes(part));
    }
    auto joined = std::make_unique<platform::PartsStream>(std::move(parts));
    reader.SetArchiveStream(joined.get());
    // The reader gets only a raw pointer. Ownership moves to the caller's stream before the
    // directory is read, so the parts stay open while the reader uses them.
    stream = std::move(joined);
    reader.ReadZip();
}

} // namespace app
