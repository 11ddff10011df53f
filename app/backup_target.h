// SPDX-License-Identifier: GPL-3.0-or-later
// The preparing steps of a backup run as functions of the profile: the
// target's name and extension, the date-stamped archive name, the rotation of
// old archives, the writer's file list and settings, the temporary folder,
// the missing source folders and erasing a removable medium.
#pragma once

#include "app/profile_fields.h"
#include "app/settings.h"

#include "archive/writer/zip_writer.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace app {

// The target text with the extension ".zip" in place of its own (added when
// it has none), unless its upper-cased form contains ".ZIP":
// "sicherung" -> "sicherung.zip", "a.ZIP" stays.
[[nodiscard]] QString TargetWithZipExtension(const QString& EdtZiel);

// N: the target with "*/" expanded to the program folder; a relative target
// is taken relative to the program folder (the folder the program works in
// after checking the target folder).
[[nodiscard]] QString ExpandTarget(const QString& EdtZiel, const QString& programFolder);

// ZipName for N: with ChkDateTime folder + [base + "_"] + "yyyy-MM-dd_hh-mm"
// + ".zip"; else with ChkDate folder + [base + "_"] + "yyyy-MM-dd" + ".zip"
// (base = ArchiveBaseName(N), taken with ChkAddName); else N without blanks
// at either end.
[[nodiscard]] QString ArchiveName(const QString& N, const ProfileFields& fields, const QDateTime& now);

// The pattern of old archives for N: folder + [base + "_"] + "????-??-??"
// (ChkDate) + "????-??-??_??-??" (ChkDateTime) + ".exe" (ChkSfx) or ".zip".
[[nodiscard]] QString RotationPattern(const QString& N, const ProfileFields& fields);

// Names of the plain files (not hidden, not folders) matching pattern, where
// each "?" of its file-name part stands for exactly one character and other
// characters compare without case; sorted without regard to case.
[[nodiscard]] QStringList MatchingArchives(const QString& pattern);

// DeleteOldArchives: of the archives matching pattern, all but the keep
// newest (the last in sorted order) are deleted; failures are ignored.
// Returns the names that were to be deleted.
QStringList DeleteOldArchives(const QString& pattern, int keep);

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

// The root of the removable medium that holds path, or "" when the path is
// not on a removable medium.
[[nodiscard]] QString RemovableRootOf(const QString& path);

// EraseRemovableDrive: deletes everything on the removable medium whose root
// is root, only inside that root and never following a symbolic link out of
// it. Does nothing for a root that is not a removable medium. Throws AppError
// with the system's reason when something cannot be deleted.
void EraseRemovableDrive(const QString& root);

} // namespace app
