// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the multi-part, deletion and repair tests.
#pragma once

#include "archive/writer/zip_writer.h"
#include "tests/support/temp_dir.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace multi_testing {

// Switches the writer to split parts of blockSize bytes (stored entries,
// so that sizes are exact).
void splitInto(archive::writer::TDADEve& zip, std::int64_t blockSize,
               archive::reader::TBlockMode naming = archive::reader::bmStandard);

// The names of the files in folder (no folders), sorted.
std::vector<std::string> filesIn(const std::string& folder);

// Entry name -> data of every entry, read (and CRC-checked) by our reader.
// The reader gets the given naming and next-disk hook.
std::map<std::string, std::string>
contentOf(const std::string& zipName, archive::reader::TBlockMode naming = archive::reader::bmStandard,
          const std::function<void(archive::reader::TZEZIrUzo&, int, std::string&)>& nextDisk = {});

// The first four bytes of a file.
std::string markerOf(const std::string& path);

} // namespace multi_testing
