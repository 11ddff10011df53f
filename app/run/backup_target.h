// SPDX-License-Identifier: GPL-3.0-or-later
// The preparing steps of a backup run as functions of the profile: the
// target's name and extension, the date-stamped archive name, the rotation of
// old archives, the writer's file list and settings, the temporary folder,
// the missing source folders and erasing a removable medium.
#pragma once

#include "app/profile/profile_fields.h"
#include "app/profile/settings.h"

#include "archive/writer/zip_writer.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace app {

// The target text with the extension ".zip" in place of its own (added when
// it has none), unless its extension is ".zip" in any case:
// "sicherung" -> "sicherung.zip", "a.ZIP" stays, "notes.zip.txt" ->
// "notes.zip.zip".
[[nodiscard]] QString TargetWithZipExtension(const QString& EdtZiel);

// Whether the target text names a file: false when its file-name part (after
// the last "/") is empty or blank, as in "/daten/sicherung/".
[[nodiscard]] bool TargetHasFileName(const QString& EdtZiel);

// N: the target with "*/" expanded to the program folder; another relative
// target is taken relative to profileFolder, the folder of the profile file
// (ending in "/"). Without a profile folder a relative target stays relative.
[[nodiscard]] QString ExpandTarget(const QString& EdtZiel, const QString& programFolder, const QString& profileFolder);

// N of the profile at profilePath ("" when not saved yet): its target with
// the extension, expanded as the run expands it; "" for an empty target.
[[nodiscard]] QString TargetOfProfile(const QString& EdtZiel, const QString& profilePath, const QString& programFolder);

// ZipName for N: with ChkDateTime folder + [base + "_"] + "yyyy-MM-dd_hh-mm"
// + ".zip"; else with ChkDate folder + [base + "_"] + "yyyy-MM-dd" + ".zip"
// (base = ArchiveBaseName(N), taken with ChkAddName); else N without blanks
// at either end.
[[nodiscard]] QString ArchiveName(const QString& N, const ProfileFields& fields, const QDateTime& now);

// The self-extracting archive a run writes for ZipName: the same name with
// the extension ".run" (the stub is a Linux program). Earlier versions named
// it ".exe"; such files still count among the profile's archives.
[[nodiscard]] QString SelfExtractingName(const QString& zipName);

// The old archives of a profile with a date stamp: the plain files in the
// folder of N whose names are [base + "_"] (ChkAddName; base =
// ArchiveBaseName(N), taken literally: "?" or "*" in it are ordinary
// characters) followed by a stamp of a kind this program writes
// ("yyyy-MM-dd" or "yyyy-MM-dd_hh-mm", digits only) and ".run" or ".exe"
// (ChkSfx) or ".zip". Without a date option only the names [base + "_"] +
// extension themselves.
struct RotationSet {
    QString folder;         // ends in "/" ("" for the current folder)
    QString prefix;         // [base + "_"]
    QStringList extensions; // {".zip"} or {".run", ".exe"}
    bool stamped = false;

    // Whether a file name (without folder) is one of the set.
    [[nodiscard]] bool matches(const QString& fileName) const;
};
[[nodiscard]] RotationSet RotationSetFor(const QString& N, const ProfileFields& fields);

// The paths of the set's plain files (not hidden, not folders), sorted (the
// oldest first: the names differ only in their stamps).
[[nodiscard]] QStringList MatchingArchives(const RotationSet& set);

// DeleteOldArchives: of the set's archives other than newArchive (the one
// the run has just written), all but the keep newest are deleted; failures
// are ignored. Returns the names that were to be deleted.
QStringList DeleteOldArchives(const RotationSet& set, int keep, const QString& newArchive);

// BuildFilesList: per selection row, Pfad + each ";"-separated field of
// Auswahl up to the first empty field, or Pfad + "*.*" for a row without an
// Auswahl column. Names are UTF-8.
[[nodiscard]] std::vector<std::string> BuildFilesList(const QList<SelectionEntry>& rows);

// Every row's Pfad that is not an existing folder, joined by CR LF, in list
// order ("" when all exist).
[[nodiscard]] QString InvalidSourceFolders(const QList<SelectionEntry>& rows);

// TempPath: the user's folder ("Individuelles Verzeichnis"), or the archive's
// folder ("Im Zielverzeichnis", not while spanning disks), or the system's
// temporary folder.
[[nodiscard]] QString TempPathFor(const ProgramSettings& settings, bool diskSpan, const QString& zipName);

// The settings the run puts on the writer, in this order: level,
// archive bit, date window (also "last x days" from today), disk spanning,
// reset of the archive bit, recursion, paths, folder entries, hidden and
// system files, password (Windows-1252) and encryption strength. Throws
// AppError, before the writer is touched, when the password holds a
// character that Windows-1252 cannot represent.
void ApplyWriterSettings(archive::writer::TDADEve& zip, const ProfileFields& fields, const QDate& today);

// Whether path is a ZIP archive: a plain file (not a link) whose end record
// is found. An empty file is not one.
[[nodiscard]] bool IsZipArchive(const QString& path);

// The root of the removable medium that holds path, or "" when the path is
// not on a removable medium.
[[nodiscard]] QString RemovableRootOf(const QString& path);

// EraseRemovableDrive: deletes everything on the removable medium whose root
// is root, only inside that root and never following a symbolic link out of
// it. Does nothing for a root that is not a removable medium. Throws AppError
// with the system's reason when something cannot be deleted.
void EraseRemovableDrive(const QString& root);

} // namespace app
