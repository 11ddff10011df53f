// SPDX-License-Identifier: GPL-3.0-or-later
// The locale of dates, times and numbers shown to the user and stored in
// profiles (the date of the last backup, start and end in the report).
//
// It is the user's locale as the system reports it, except where the system
// has none: the "C" or "POSIX" locale (no LANG, as under cron) gives German
// formats, which match the program's German texts. Everything in the program
// that takes a locale takes it from UserLocale().
#pragma once

#include <QLocale>

class QCoreApplication;

namespace app {

// The user's locale: QLocale::system(), or German (Germany) where that is
// the C or POSIX locale.
[[nodiscard]] QLocale UserLocale();

// The rule of UserLocale() for a given system locale.
[[nodiscard]] QLocale UserLocaleFor(const QLocale& system);

// Loads Qt's own German texts (standard buttons, file dialogs, key names such
// as "Strg+Entf") into the application, so that what Qt shows matches the
// program's German texts whatever the system's language. Without the
// installed translations Qt's English texts stay.
void InstallGermanQtTexts(QCoreApplication& application);

} // namespace app
