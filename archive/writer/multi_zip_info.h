// SPDX-License-Identifier: GPL-3.0-or-later
// TMultiZipInfo: the writer's multi-part settings. A value type; assigning
// one copies every field.
//
// MultiMode and CheckDiskLabels also exist as fields of the reader (it needs
// them to find the parts of a set it reads). TDADEve keeps one value of each:
// the reader's field. TDADEve::MultiZipInfo() reports the reader's values in
// these two fields and SetMultiZipInfo() writes them there, so setting
// `zip.MultiMode = mmSpan` and assigning a TMultiZipInfo come to the same.
#pragma once

#include "archive/reader/zip_reader.h"

#include <cstdint>

namespace archive::writer {

struct TMultiZipInfo {
    // mmNone: one file; mmSpan: one file of the archive's name on each
    // removable disk; mmBlocks: files of a fixed size in one folder.
    reader::TMultiMode MultiMode = reader::mmNone;
    // Size in bytes of every split part after the first (mmBlocks).
    std::int64_t BlockSize = 1457600;
    // Size in bytes of the first split part; 0 means BlockSize.
    std::int64_t FirstBlockSize = 0;
    // Bytes to leave free in the first part or on the first disk.
    std::int64_t SaveOnFirstDisk = 0;
    // Reserve room for, and write, the ".zfc" copy of the central directory
    // beside the first part (or on the first disk).
    bool SaveZipInfoOnFirstDisk = false;
    // The reader checks the "PKBACK# nnn" label of every spanned disk it asks for.
    bool CheckDiskLabels = true;
    // Label every spanned disk the writer fills "PKBACK# nnn" (removable media only).
    bool WriteDiskLabels = true;
};

} // namespace archive::writer
