// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/craft_zip.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace testing_support {

// Each byte is read as unsigned and gives two lower-case digits, so 0xff becomes "ff"; for example
// "./" becomes "2e2f".
std::string hex(const std::string& bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        char buf[3];
        std::snprintf(buf, sizeof buf, "%02x", c);
        out += buf;
    }
    return out;
}

// Name and data go out as hex, so any bytes survive the JSON text. The text in more is added raw
// after a comma, so it must be valid JSON fields.
std::string craftEntry(const std::string& name, const std::string& data, const std::string& more)
{
    return "{\"name\": \"" + hex(name) + "\", \"data\": \"" + hex(data) + "\"" + (more.empty() ? "" : ", " + more) +
           "}";
}

std::string craftSpec(const std::vector<std::string>& entries, const std::string& more)
{
    std::string out = "{\"entries\": [";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Entries are joined with ", ", and none comes before the first one.
        out += (i ? ", " : "") + entries[i];
    }
    return out + "]" + (more.empty() ? "" : ", " + more) + "}";
}

std::string craftZip(const TempDir& dir, const std::string& file, const std::string& spec)
{
    // The description is written beside the archive as file + ".json", and the script gets both
    // paths.
    const std::string specFile = dir.write(file + ".json", spec);
    const std::string path = dir.file(file);
    std::string log;
    EXPECT_EQ(runCommand(std::string("python3 '") + KASTELLO_CRAFT_ZIP + "' '" + path + "' '" + specFile + "'", &log),
              0)
        << log;
    return path;
}

} // namespace testing_support
