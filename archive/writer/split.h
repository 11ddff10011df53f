// SPDX-License-Identifier: GPL-3.0-or-later
// TDADEve::Split(DeleteOriginal): cuts the archive ZipName into split parts
// without recompressing, and the multi-part settings of the writer.
//
// The parts are named by one rule for first, middle and last part: the
// naming hook OnFileNameForSplitPart (or the default naming of BlockMode)
// applied to the part base, which is the archive's part base (its name up to
// the first "." of the file-name part) moved into DestDir, or left beside
// the archive when DestDir is empty (DestDir is created when missing). With
// the default naming of bmStandard, backup.zip becomes backup.z01,
// backup.z02, ..., backup.zip. The first part is FirstBlockSize long
// (BlockSize when 0), every further part BlockSize; SaveOnFirstDisk is not
// applied. Entries keep their order; local headers, central records and the
// end record are never split. MultiMode becomes mmBlocks and stays so.
//
// On success the last part is the current archive (its directory loaded),
// and with DeleteOriginal the source archive is deleted, unless the last
// part took its name. When the last part would take the source's name and
// DeleteOriginal is false, Split refuses before writing anything
// (EDADEveException): the source must not be replaced by a part. A failing
// Split leaves the source as it was; the part being written is deleted.
// FilesList is kept as it was.
#pragma once

#include <string>

namespace archive::writer {

// The base name of the parts: partBase moved into destDir (unchanged when
// destDir is empty).
[[nodiscard]] std::string splitPartBase(const std::string& partBase, const std::string& destDir);

} // namespace archive::writer
