// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/text_helpers.h"

#include <gtest/gtest.h>

namespace {

using app::FieldOf;

TEST(FieldOf, Placeholder)
{
    EXPECT_EQ(FieldOf(QStringLiteral("a|b"), QLatin1Char('|'), 2), QStringLiteral("b"));
}

} // namespace
