// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/profile/info_settings.h"

namespace app {

bool TempPathEnabled(const ProgramSettings& settings)
{
    // Enabled depends on RadTempUser alone; no other setting is consulted.
    return settings.RadTempUser;
}

QString MailtoAddress(const QString& contact, const QString& productName, const QString& version)
{
    QString address = QStringLiteral("mailto:%1?subject=%2 %3").arg(contact, productName, version);
    // Only blanks are escaped: product "Tool X" and version "2.0" give the subject
    // "Tool%20X%202.0". Every other character stays as given.
    address.replace(QLatin1Char(' '), QStringLiteral("%20"));
    return address;
}

QString SoundErrorCaption()
{
    return QStringLiteral("Abspielfehler");
}

QString SoundErrorText()
{
    return QStringLiteral("Beim Abspielen der Sounddatei ist ein Fehler aufgetreten");
}

} // namespace app
