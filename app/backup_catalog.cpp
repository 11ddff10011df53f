// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/backup_catalog.h"

#include "app/app_error.h"
#include "app/engine_strings.h"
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

// The date stamps of archive names: yyyy-MM-dd and yyyy-MM-dd_hh-mm.
const QString StampPattern = QStringLiteral("\\d{4}-\\d{2}-\\d{2}(?:_\\d{2}-\\d{2})?");

// Cuts the name at its last dot: "a.b.zip" gives "a.b". A name without a dot, or whose only dot is
// its first character (".zip"), is kept whole.
QString stemOf(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? fileName.left(dot) : fileName;
}

// Adds the file's size and keeps the latest modification time, so a split set is dated by its
// newest part.
void addFile(BackupArchive& backup, const QFileInfo& file)
{
    backup.size += file.size();
    backup.modified = std::max(backup.modified, file.lastModified());
}

} // namespace

// An empty file name (a target ending in "/") lists nothing. Whole archives and part sets are
// gathered in separate maps and merged at the end.
QList<BackupArchive> FindProfileBackups(const QString& N, const ProfileFields& fields)
{
    const QFileInfo target(N);
    const QString folder = target.absolutePath();
    const QString name = target.fileName();
    if (name.isEmpty()) {
        return {};
    }
    // Escaped so that dots and other regex characters in the target's name match only themselves.
    const QString stem = QRegularExpression::escape(stemOf(name));
    const QString prefix =
        fields.ChkAddName ? QRegularExpression::escape(ArchiveBaseName(name) + QLatin1Char('_')) : QString();
    // A stem: the target's, or a stamped name's.
    const QString stems = QStringLiteral("(?:%1|%2%3)").arg(stem, prefix, StampPattern);
    // The target's exact name matches whatever its extension. Capture 2 is then empty, so the
    // archive is not marked self-extracting.
    const QRegularExpression archiveName(
        QStringLiteral("^(?:%1|(%2)\\.(zip|exe|run))$").arg(QRegularExpression::escape(name), stems),
        QRegularExpression::CaseInsensitiveOption);
    // Unlike archiveName, this pattern is case-sensitive. The number has at least three digits.
    const QRegularExpression partName(QStringLiteral("^(%1)\\.(\\d{3,})$").arg(stems));

    QMap<QString, BackupArchive> whole;           // file name -> archive
    QHash<QString, QMap<int, QFileInfo>> partsOf; // stem -> part number -> part
    const QDir dir(folder);
    for (const QFileInfo& file : dir.entryInfoList(QDir::Files | QDir::NoSymLinks)) {
        const QString fileName = file.fileName();
        if (const QRegularExpressionMatch m = partName.match(fileName); m.hasMatch()) {
            bool ok = false;
            const int number = m.captured(2).toInt(&ok);
            // Below 1000 only exactly three digits count: "007" is part 7, "0007" is ignored. From
            // 1000 on any width is accepted. Part 0 is never taken.
            if (ok && number > 0 && (number >= 1000 || m.captured(2).size() == 3)) {
                // Sets are keyed by their captured stem, so each stamped run's parts form a set of
                // their own. A repeated number keeps the last file listed.
                partsOf[m.captured(1)].insert(number, file);
            }
            // A name shaped like a part is never also taken as a whole archive, even when it
            // equals the target's name.
            continue;
        }
        if (const QRegularExpressionMatch m = archiveName.match(fileName); m.hasMatch()) {
            BackupArchive backup;
            backup.path = file.absoluteFilePath();
            const QString extension = m.captured(2).toLower();
            backup.selfExtracting = extension == QLatin1String("exe") || extension == QLatin1String("run");
            addFile(backup, file);
            whole.insert(fileName, backup);
        }
    }

    QList<BackupArchive> found = whole.values();
    for (auto set = partsOf.cbegin(); set != partsOf.cend(); ++set) {
        const QMap<int, QFileInfo>& parts = set.value();
        if (!parts.contains(1)) {
            continue; // without its first part a set cannot be read or joined
        }
        BackupArchive backup;
        // Parts are taken from 1 up to the first gap. With parts 1, 2 and 4, only 1 and 2 are
        // listed: 2 of 3, so the set is incomplete.
        for (int n = 1; parts.contains(n); ++n) {
            backup.parts << parts.value(n).absoluteFilePath();
            addFile(backup, parts.value(n));
        }
        backup.complete = backup.parts.size() == parts.size();
        // The name the archive had before it was split: the target's own
        // extension, or a self-extracting one when such a set was made.
        const QString setStem = set.key();
        // For target "b.zip", set "b" joins to "b.zip" and a stamped set "s" to "s.zip". The path
        // names the joined file, which need not exist.
        const QString joined = setStem == stemOf(name) ? name : setStem + QLatin1Char('.') + QFileInfo(name).suffix();
        backup.path = dir.absoluteFilePath(joined);
        found << backup;
    }
    // Newest first. Equal times fall back to descending path, so the order does not depend on the
    // hash map.
    std::sort(found.begin(), found.end(), [](const BackupArchive& a, const BackupArchive& b) {
        return a.modified != b.modified ? a.modified > b.modified : a.path > b.path;
    });
    return found;
}

void OpenBackup(archive::reader::TZEZIrUzo& reader, const BackupArchive& backup,
                std::unique_ptr<platform::Stream>& stream)
{
    // A whole archive is opened by name. Resetting stream drops the parts stream of an earlier
    // split archive.
    if (!backup.isSplit()) {
        stream.reset();
        reader.SetZipName(toBytes(backup.path));
        reader.ReadZip();
        return;
    }
    // Thrown before the reader is touched: a set with a gap cannot be joined.
    if (!backup.complete) {
        throw AppError(QStringLiteral("Von der geteilten Sicherung %1 fehlt ein Teil; sie kann nicht gelesen werden.")
                           .arg(backup.path));
    }
    std::vector<std::string> parts;
    for (const QString& part : backup.parts) {
        parts.push_back(toBytes(part));
    }
    auto joined = std::make_unique<platform::PartsStream>(std::move(parts));
    // The reader gets only a raw pointer. Moving the unique_ptr into stream keeps the object at
    // the same address, so the caller must hold stream for as long as the reader reads.
    reader.SetArchiveStream(joined.get());
    stream = std::move(joined);
    reader.ReadZip();
}

} // namespace app
