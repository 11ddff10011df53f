// SPDX-License-Identifier: GPL-3.0-or-later
// Crafted archives for tests: tests/support/craft_zip.py writes an archive
// byte by byte from a JSON description (see the script for its fields).
#pragma once

#include "tests/support/temp_dir.h"

#include <string>

namespace testing_support {

// Lower-case hexadecimal form of bytes, as the description's fields take them.
std::string hex(const std::string& bytes);
// Writes dir/file from spec (JSON) and returns its path; fails the test (and
// returns the path all the same) when the script fails.
std::string craftZip(const TempDir& dir, const std::string& file, const std::string& spec);

} // namespace testing_support
