// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/fixtures.h"

#include <sys/stat.h>

namespace testing_support {

std::string fixturePath(const std::string& relative)
{
    // Joins the build's shared folder, "/fixtures/" and relative, without checking that the result
    // exists.
    return std::string(KASTELLO_SHARED_DIR) + "/fixtures/" + relative;
}

bool fixtureExists(const std::string& relative)
{
    // Any successful stat counts, so a folder of that name also passes.
    struct stat st {};
    return ::stat(fixturePath(relative).c_str(), &st) == 0;
}

} // namespace testing_support
