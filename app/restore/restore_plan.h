// SPDX-License-Identifier: GPL-3.0-or-later
// Where a restore puts the entries of a backup: the user picks files and
// folders of the archive's tree (or nothing, meaning everything) and a
// destination, and the plan maps each picked entry to the path it gets. The
// plan is carried out by the engine's extraction, one run per group: a group
// is a destination folder and the leading part of the stored names that is
// left out below it.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace app {

// Where the restored files go.
enum class RestoreDestination {
    OriginalPlace, // where they were backed up from: "/" + the stored name
    ChosenFolder,  // below a folder the user chooses
};

// Which part of a stored name is kept below a chosen folder.
enum class RestorePaths {
    BelowSelection, // from the picked file or folder on ("Dokumente/a.txt")
    FullStored,     // the whole stored name ("home/anna/Dokumente/a.txt")
};

struct RestoreChoice {
    RestoreDestination destination = RestoreDestination::ChosenFolder;
    QString folder; // the chosen folder (absolute); unused for OriginalPlace
    RestorePaths paths = RestorePaths::BelowSelection;
};

// One run of the engine's extraction: the entries' stored names lose
// rootPrefix and land below destFolder.
struct RestoreGroup {
    QString destFolder;  // absolute, without a trailing "/" (but "/" itself)
    QString rootPrefix;  // "" or a stored folder name ending in "/"
    QStringList entries; // stored names, in the order of the archive
};

// One planned entry and the path it gets.
struct RestoreTarget {
    QString storedName;
    QString path; // absolute; ends in "/" for a folder entry
};

struct RestorePlan {
    QList<RestoreGroup> groups;
    QList<RestoreTarget> targets; // in the order of the archive
    // Stored names the engine will refuse (absolute, "..", empty after the
    // prefix): they are in no group and have no target.
    QStringList refused;
};

// Whether a stored name stays inside any folder it is extracted to: relative,
// no "." or ".." component, not empty.
[[nodiscard]] bool IsRestorableName(const QString& storedName);

// The plan for the archive's stored names (folder entries end in "/").
// selection holds picked tree nodes: a file's stored name, or a folder's
// name ending in "/" (a folder of the tree need not have an entry of its
// own); empty means everything. An entry picked twice (a folder and a file
// inside it) is planned once, below the outermost picked folder.
[[nodiscard]] RestorePlan PlanRestore(const QStringList& storedNames, const QStringList& selection,
                                      const RestoreChoice& choice);

} // namespace app
