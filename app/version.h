// SPDX-License-Identifier: GPL-3.0-or-later
// The program's name and version (the version resource of the design).
#pragma once

#include <QString>

#ifndef KASTELLO_VERSION
#define KASTELLO_VERSION "0.0.0"
#endif

namespace app {

[[nodiscard]] inline QString ProductName()
{
    return QStringLiteral("Kastello");
}

[[nodiscard]] inline QString ProductVersion()
{
    return QStringLiteral(KASTELLO_VERSION);
}

} // namespace app
