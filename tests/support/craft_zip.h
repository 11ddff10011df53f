// SPDX-License-Identifier: GPL-3.0-or-later
// Crafted archives for tests: tests/support/craft_zip.py writes an archive
// byte by byte from a JSON description (see the script for its fields).
#pragma once

#include "tests/support/temp_dir.h"

#include <string>
#include <vector>

namespace testing_support {

// Lower-case hexadecimal form of bytes, as the description's fields take them.
std::string hex(const std::string& bytes);
// One entry of a description: {"name": hex(name), "data": hex(data)} and the
// further fields in more, given as JSON text ("\"deflate\": true, \"crc\": 7").
std::string craftEntry(const std::string& name, const std::string& data, const std::string& more = {});
// The description of an archive with these entries (craftEntry's results)
// and the further top-level fields in more ("\"comment\": ...").
std::string craftSpec(const std::vector<std::string>& entries, const std::string& more = {});
// Writes dir/file from spec (JSON) and returns its path; fails the test (and
// returns the path all the same) when the script fails.
std::string craftZip(const TempDir& dir, const std::string& file, const std::string& spec);

} // namespace testing_support
