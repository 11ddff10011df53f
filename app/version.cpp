// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/version.h"

#ifndef KASTELLO_VERSION
#error "KASTELLO_VERSION must be set by the build"
#endif

namespace app {

QString ProductName()
{
    return QStringLiteral("Kastello");
}

QString ProductVersion()
{
    return QStringLiteral(KASTELLO_VERSION);
}

} // namespace app
