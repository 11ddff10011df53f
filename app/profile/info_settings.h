// SPDX-License-Identifier: GPL-3.0-or-later
// The rules behind the settings dialog "Info/Einstellungen" that need no
// widgets: which temporary-folder controls are enabled, the contact mail
// address, and the texts of its message.
//
// Where the temporary archive is built follows from the same settings through
// TempPathFor (backup_target.h).
#pragma once

#include "app/profile/settings.h"

#include <QString>

namespace app {

// The folder field and its button are enabled exactly when the own folder
// ("Individuelles Verzeichnis:") is chosen; the other two choices disable
// them without clearing the text.
[[nodiscard]] bool TempPathEnabled(const ProgramSettings& settings);

// The "mailto:" address that opens the mail program: "mailto:<contact>?subject=
// <product> <version>" with every blank turned into "%20".
[[nodiscard]] QString MailtoAddress(const QString& contact, const QString& productName, const QString& version);

// The message shown when the chosen sound file cannot be played.
[[nodiscard]] QString SoundErrorCaption(); // "Abspielfehler"
[[nodiscard]] QString SoundErrorText();    // "Beim Abspielen der Sounddatei ist ein Fehler aufgetreten"

} // namespace app
