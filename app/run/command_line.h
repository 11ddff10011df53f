// SPDX-License-Identifier: GPL-3.0-or-later
// The program's command-line switches.
//
//   /P:file  profile to open        /S  start the backup at once
//   /X       close after the backup, never ask to save on closing
//   /F       no progress dialog     /L  erase removable disks without asking
//   /R:file  open the window on the page "Wiederherstellen" with this archive
//   /Q       without a display: print nothing on success, only errors and
//            warnings (on standard error)
//
// A parameter matches a switch when, upper-cased, it begins with the switch
// text; "\" may stand in place of "/". So "/s" and "/Sxyz" are /S. Parameters
// are processed left to right. A parameter that matches no switch ("/Z",
// "-S", "/P" without ":", a bare name) refuses the whole command line before
// anything is done: a misspelt switch must not start an unintended backup,
// nor leave an intended one undone without a word.
#pragma once

#include <QString>

namespace app {

enum class CommandSwitch {
    None,
    Profile,               // /P:
    AutoStart,             // /S  FAutoStart
    AutoClose,             // /X  FAutoClose
    HideProgressDialog,    // /F  FHideProgressDialog
    HideEraseConfirmation, // /L  FHideEraseConfirmation
    Restore,               // /R: FRestoreArchive
    Quiet,                 // /Q  FQuiet
};

[[nodiscard]] CommandSwitch MatchSwitch(const QString& parameter);

// The file of a /P: or /R: parameter: the parameter from its fourth character.
[[nodiscard]] QString ProfileParameterFile(const QString& parameter);

// Where a /P: file is looked for.
struct ProfileLookup {
    QString path; // the last path tried (FProfName)
    bool found = false;
};

// The rules of /P:
//  1. the path is file with its extension replaced by ".kst" (added when it
//     has none);
//  2. a relative path is looked for first in the current folder (as a user
//     types it in a terminal), as in rule 1; a file without folder part not
//     found there is looked for exactly as written (no ".kst" added) in
//     settingsFolder, then in programFolder (both end in "/");
//  3. found tells whether a file exists at the resulting path.
[[nodiscard]] ProfileLookup LookUpProfile(const QString& file, const QString& settingsFolder,
                                          const QString& programFolder);

// The error text when a /P: profile is not found (%1 = file as written).
[[nodiscard]] QString ProfileNotFoundText(const QString& file);

// The error text for a parameter that matches no switch.
[[nodiscard]] QString UnknownSwitchText(const QString& parameter);

} // namespace app
