// SPDX-License-Identifier: GPL-3.0-or-later
// Access to the shared fixture archives that live beside the checkout. Tests
// that need them call KASTELLO_REQUIRE_FIXTURE, which skips (and says so) when
// the shared folder is absent.
#pragma once

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace testing_support {

// Full path of a file below the shared fixtures folder ("zip/legacy/PKZ110.ZIP").
std::string fixturePath(const std::string& relative);
bool fixtureExists(const std::string& relative);

} // namespace testing_support

#define KASTELLO_REQUIRE_FIXTURE(relative)                                                                             \
    do {                                                                                                               \
        if (!::testing_support::fixtureExists(relative)) {                                                             \
            GTEST_SKIP() << "shared fixture " << (relative) << " not found (" KASTELLO_SHARED_DIR ")";                 \
        }                                                                                                              \
    } while (false)

#define KASTELLO_REQUIRE_PROGRAM(name)                                                                                 \
    do {                                                                                                               \
        if (!::testing_support::haveProgram(name)) {                                                                   \
            GTEST_SKIP() << "peer tool " << (name) << " is not installed";                                             \
        }                                                                                                              \
    } while (false)
