// SPDX-License-Identifier: GPL-3.0-or-later
// Deleting entries, saving comment changes and repairing a damaged archive
// (TDADEve::DeleteEntries, SaveModifiedZipFile, FixZip). All three rewrite
// the archive through a temporary file like every update: the original is
// untouched until the new archive is complete, and is left as it was when
// the operation fails.
//
// DeleteEntries: when entries are selected (NumSelected > 0), exactly those
// are deleted and FilesList is cleared. Otherwise each FilesList line
// chooses entries by stored name ("/" separated, as listed): a line without
// wildcard characters deletes the one entry of exactly that name (Linux
// names are told apart by case); a line with wildcards (* ? <...>) is
// matched case-insensitively against the file name when it holds no "/",
// else against the whole stored name, and deletes every entry it matches.
// OnDeleteEntry is asked for each entry; Skip keeps that entry (a wildcard
// line goes on deleting other entries). Returns the number deleted; when
// nothing matched the archive stays as it was. A missing archive raises
// platform::EFOpenError.
//
// SaveModifiedZipFile: when a comment was changed (IsModified), writes the
// archive again with every entry; the modified mark is cleared afterwards.
//
// FixZip(InputFile, OutputFile): reads InputFile in repair mode (a missing
// or unusable central directory is replaced by a scan of the local
// headers, which finds the end of an entry written with a data descriptor
// by searching for that descriptor), tests every entry with Password
// (marking it good or bad), reports each bad one through OnRepairLeftOut
// with its reason, and writes every entry that tested good into OutputFile,
// which then becomes the current archive. Encrypted entries are copied as
// they are; without their password they cannot be tested and are left out. InputFile stays as it is; OutputFile must
// name another file (EDADEveException otherwise). With either name empty nothing happens. Returns 0.
#pragma once

#include <string>
#include <string_view>

namespace archive::writer {

// Does a FilesList line of DeleteEntries choose the entry of this stored name?
[[nodiscard]] bool deleteLineMatches(std::string_view line, std::string_view storedName);

} // namespace archive::writer
