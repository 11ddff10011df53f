// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/user_locale.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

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

void InstallGermanQtTexts(QCoreApplication& application)
{
    // The translator is parented to the application, so it lives as long as the application and is
    // freed with it. When loading fails it is deleted at once.
    auto* translator = new QTranslator(&application);
    // Looks in Qt's translations folder for the German qtbase catalogue, with "_" between name and
    // locale (files such as qtbase_de.qm).
    if (translator->load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
    } else {
        delete translator;
    }
}

} // namespace app
