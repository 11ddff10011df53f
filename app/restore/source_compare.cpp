// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/restore/source_compare.h"

#include "archive/format/crc32.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <array>
#include <optional>

namespace app {

namespace {

// The CRC-32 of a file; nullopt when it cannot be read or the check was
// cancelled (cancelled is set then).
std::optional<quint32> crcOfFile(const QString& path, qint64& bytesRead, const CompareOptions& options, bool& cancelled)
{
    // The file is read in 64 KiB blocks; an empty file gives its first read 0 and so returns the
    // finished CRC of no bytes.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    std::array<char, 1 << 16> block{};
    std::uint32_t crc = archive::format::Crc32Begin;
    for (;;) {
        const qint64 got = file.read(block.data(), block.size());
        // A read error returns nullopt without setting cancelled, which the caller reports as
        // Unreadable rather than as a cancel.
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            return archive::format::crc32Finish(crc);
        }
        crc = archive::format::crc32Update(crc, block.data(), static_cast<std::size_t>(got));
        // bytesRead is shared across every file of one comparison, so progress receives the
        // running total, not this file's bytes.
        bytesRead += got;
        if (options.progress && !options.progress(bytesRead)) {
            cancelled = true;
            return std::nullopt;
        }
    }
}

} // namespace

int CompareResult::count(CompareOutcome outcome) const
{
    // Counts the lines with that outcome, including lines appended by the folder search.
    return static_cast<int>(
        std::count_if(lines.begin(), lines.end(), [outcome](const CompareLine& l) { return l.outcome == outcome; }));
}

CompareResult CompareWithSource(const QList<BackedUpFile>& files,
                                const std::function<QString(const QString&)>& diskPathOf, const CompareOptions& options)
{
    CompareResult result;
    // Holds disk paths, not stored names, so the folder search can skip files already listed;
    // matching is by exact string, so diskPathOf must yield paths in the form the directory walk
    // produces.
    QSet<QString> inBackup;
    qint64 bytesRead = 0;
    for (const BackedUpFile& file : files) {
        CompareLine line{diskPathOf(file.storedName), CompareOutcome::Unchanged, CompareDetail::None};
        inBackup.insert(line.path);
        const QFileInfo disk(line.path);
        // A dangling symbolic link reports exists() false but isSymLink() true, so it falls to the
        // next branch as NotAFile instead of MissingOnDisk.
        if (!disk.exists() && !disk.isSymLink()) {
            line.outcome = CompareOutcome::MissingOnDisk;
        } else if (!disk.isFile() || disk.isSymLink()) {
            line.outcome = CompareOutcome::Changed;
            line.detail = CompareDetail::NotAFile;
        } else {
            const std::time_t diskTime = disk.lastModified().toSecsSinceEpoch();
            // The newer test comes before size, so a file touched later counts as NewerOnDisk even
            // when its size differs. Example with modified 1000: disk time 1002 is newer, 1001 is
            // the same time and goes on to the size and content checks, and 999 with equal size is
            // Changed by Time.
            if (diskTime >= file.modified + CompareTimeTolerance) {
                line.outcome = CompareOutcome::NewerOnDisk;
            } else if (disk.size() != file.size) {
                line.outcome = CompareOutcome::Changed;
                line.detail = CompareDetail::Size;
            } else if (diskTime < file.modified) {
                line.outcome = CompareOutcome::Changed;
                line.detail = CompareDetail::Time;
            } else if (options.checkContent) {
                // Only files whose size and time agree are read, so the content check costs
                // nothing for files already judged.
                const std::optional<quint32> crc = crcOfFile(line.path, bytesRead, options, result.cancelled);
                // On cancel the lines gathered so far are returned without the file being read,
                // and the folder search does not run.
                if (result.cancelled) {
                    return result;
                }
                // An empty optional never equals the stored CRC, so an unreadable file lands here
                // and gets Unreadable instead of Content.
                if (crc != file.crc) {
                    line.outcome = CompareOutcome::Changed;
                    line.detail = crc ? CompareDetail::Content : CompareDetail::Unreadable;
                }
            }
        }
        result.lines.append(line);
    }

    for (const QString& folder : options.backedUpFolders) {
        // Symbolic links are left out while hidden and system files are included; the folder is
        // cleaned so a trailing slash or "." parts still give paths that match inBackup.
        QDirIterator it(QDir::cleanPath(folder), QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (!inBackup.contains(path)) {
                inBackup.insert(path); // a folder listed twice, or inside another, lists its files once
                result.lines.append(CompareLine{path, CompareOutcome::NotInBackup, CompareDetail::None});
            }
        }
    }
    return result;
}

QString CompareOutcomeText(CompareOutcome outcome)
{
    switch (outcome) {
    case CompareOutcome::Unchanged:
        return QStringLiteral("Unverändert");
    case CompareOutcome::Changed:
        return QStringLiteral("Geändert");
    case CompareOutcome::NewerOnDisk:
        return QStringLiteral("Auf dem Datenträger neuer");
    case CompareOutcome::MissingOnDisk:
        return QStringLiteral("Fehlt auf dem Datenträger");
    case CompareOutcome::NotInBackup:
        return QStringLiteral("Nicht in der Sicherung");
    }
    // Reached only for a value outside the enum; it then yields an empty text, as None does below.
    return {};
}

QString CompareDetailText(CompareDetail detail)
{
    switch (detail) {
    case CompareDetail::None:
        return {};
    case CompareDetail::Size:
        return QStringLiteral("Größe");
    case CompareDetail::Time:
        return QStringLiteral("Änderungszeit");
    case CompareDetail::Content:
        return QStringLiteral("Inhalt");
    case CompareDetail::NotAFile:
        return QStringLiteral("Keine Datei");
    case CompareDetail::Unreadable:
        return QStringLiteral("Nicht lesbar");
    }
    return {};
}

} // namespace app
