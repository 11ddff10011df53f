// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/user_locale.h"

namespace app {

QLocale UserLocaleFor(const QLocale& system)
{
    // "POSIX" and "C" both read as the C locale.
    if (system.language() == QLocale::C) {
        return QLocale(QLocale::German, QLocale::Germany);
    }
    return system;
}

QLocale UserLocale()
{
    return UserLocaleFor(QLocale::system());
}

} // namespace app
