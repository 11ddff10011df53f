// SPDX-License-Identifier: GPL-3.0-or-later
// "Mit Original vergleichen": the files of a backup against the files on disk
// they were made from. Each file of the archive is unchanged, changed (size,
// time, or with the content check its CRC-32), newer on disk or missing on
// disk; files in the backed-up folders that the archive does not hold are
// listed as not in the backup.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <ctime>
#include <functional>

namespace app {

enum class CompareOutcome {
    Unchanged,
    Changed,       // size, time (older on disk) or content differ
    NewerOnDisk,   // changed on disk after the backup was made
    MissingOnDisk, // in the backup, not on disk
    NotInBackup,   // on disk in a backed-up folder, not in the backup
};

// One file entry of the archive.
struct BackedUpFile {
    QString storedName;
    qint64 size = 0;
    std::time_t modified = 0; // the entry's time as a point in time
    quint32 crc = 0;
};

// What differs for a Changed line.
enum class CompareDetail { None, Size, Time, Content, NotAFile, Unreadable };

struct CompareLine {
    QString path; // the file on disk
    CompareOutcome outcome = CompareOutcome::Unchanged;
    CompareDetail detail = CompareDetail::None;
};

struct CompareOptions {
    // Reads every file whose size and time agree and compares its CRC-32.
    bool checkContent = false;
    // Folders whose files were backed up (searched with their subfolders for
    // files that are not in the backup); empty: no such search.
    QStringList backedUpFolders;
    // Called with the bytes read so far by the content check; false cancels
    // (the result is then marked cancelled and incomplete). May be empty.
    std::function<bool(qint64)> progress;
};

struct CompareResult {
    QList<CompareLine> lines; // the archive's files in its order, then the files not in it
    bool cancelled = false;
    [[nodiscard]] int count(CompareOutcome outcome) const;
};

// Times of the archive's DOS field have two-second steps (an odd second is
// rounded down): a file on disk counts as of the same time when it is at most
// this much later.
inline constexpr int CompareTimeTolerance = 2;

// Compares files with the disk; diskPathOf maps a stored name to the path it
// was backed up from ("/" + the name for a backup with full paths).
[[nodiscard]] CompareResult CompareWithSource(const QList<BackedUpFile>& files,
                                              const std::function<QString(const QString&)>& diskPathOf,
                                              const CompareOptions& options);

// The German word of an outcome and of a detail, as the list shows them.
[[nodiscard]] QString CompareOutcomeText(CompareOutcome outcome);
[[nodiscard]] QString CompareDetailText(CompareDetail detail);

} // namespace app
