// SPDX-License-Identifier: GPL-3.0-or-later
// Carrying out a restore plan: one extraction of the engine per group of the
// plan, with all of the engine's safety rules (no write outside the
// destination, each file through a temporary file renamed into place, folders
// that exist keep their modes and times). The window answers questions
// (overwrite, password), shows progress and may cancel; the result lists what
// was restored, what was skipped and what failed, with German reasons.
#pragma once

#include "app/restore/restore_plan.h"
#include "app/run/backup_report.h"

#include "archive/reader/zip_reader.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace app {

// What happens to a file that exists at the target.
enum class OverwritePolicy {
    Ask,     // the window asks for each ("Ja", "Nein", "Alle", "Keine")
    Never,   // kept
    Always,  // replaced
    IfNewer, // replaced when the backup's file is newer
};

enum class OverwriteAnswer { Yes, No, All, None };

struct RestoreProgress {
    int filesDone = 0;
    int filesTotal = 0;
    qint64 bytesDone = 0;
    qint64 bytesTotal = 0;
    QString currentFile; // the target being written
};

// The window's side of a restore.
class RestoreView {
public:
    virtual ~RestoreView() = default;
    virtual OverwriteAnswer askOverwrite(const QString& path) = 0;
    // The archive's password; attempt counts from 1. nullopt: the user gave
    // up (entries that need it are not restored).
    virtual std::optional<QString> askPassword(const QString& archive, int attempt) = 0;
    virtual void showProgress(const RestoreProgress& progress) = 0;
    // Asked between blocks of work; true ends the restore (what is restored
    // stays, the file in progress is removed).
    virtual bool cancelRequested() = 0;
};

// At most this many wrong passwords are tried per restore.
inline constexpr int MaxPasswordAttempts = 3;

struct RestoreLine {
    QString path; // the target, or the stored name when it has none
    QString reason;
};

struct RestoreResult {
    QStringList restored;       // targets of the restored files and folders
    QList<RestoreLine> skipped; // existing files kept
    QList<RestoreLine> failed;  // entries that could not be restored
    // Restored, but not as they were: symbolic links whose target leads out
    // of the chosen folder, written as small files holding the target.
    QList<RestoreLine> notes;
    bool cancelled = false;
};

// Restores plan from the archive open in reader (its directory read). The
// chosen folder is created when missing. restoreOwners: files and folders
// get the owner and group the archive recorded (only when running as root).
[[nodiscard]] RestoreResult RunRestore(archive::reader::TZEZIrUzo& reader, const RestorePlan& plan,
                                       OverwritePolicy policy, RestoreView& view, bool restoreOwners = false);

// Owners can be restored: the program runs as root.
[[nodiscard]] bool CanRestoreOwners();

// Tests every entry of the archive open in reader (on several threads; the
// password asked as for a restore): restored lists the entries that tested
// good, failed the others. An archive read from its local headers because its
// central directory is missing is a failure of its own.
[[nodiscard]] RestoreResult RunTest(archive::reader::TZEZIrUzo& reader, RestoreView& view);

// The targets of plan that exist now (the window names them before a restore
// to the original place).
[[nodiscard]] QStringList ExistingTargets(const RestorePlan& plan);

// Whether the file systems of the plan's destinations have room for its
// files: nullopt when they have, else a German message naming the folder,
// the space free and the space needed.
[[nodiscard]] std::optional<QString> FreeSpaceProblem(const archive::reader::TZEZIrUzo& reader,
                                                      const RestorePlan& plan);

// The page "Protokoll" after a restore: the restored files in the list of
// saved files, failed entries and kept files (with their reasons) in the error
// list, a cancel as its first line.
[[nodiscard]] ReportPage RestoreReportPage(const RestoreResult& result, const QDateTime& start, const QDateTime& end,
                                           const QLocale& locale);

} // namespace app
