// SPDX-License-Identifier: GPL-3.0-or-later
// The per-user program settings file: where it lives, and what is read from
// and written to it.
//
// Location: <application-data folder>/Kastello/Kastello.ini, unless a file
// "Pfad.ini" beside the program names another folder (section "Pfad", key
// "Ini"); there "*" stands for the program's folder, so "*" alone makes a
// portable installation.
#pragma once

#include "app/profile/ini_file.h"
#include "app/profile/window_placement.h"

#include <QString>
#include <QStringList>

#include <array>
#include <vector>

namespace app {

// The built-in maker's addresses (placeholders until the product has its own).
[[nodiscard]] QString DefaultContactEMail();
[[nodiscard]] QString DefaultHomepage();
[[nodiscard]] QString DefaultPadFileURL();

// Everything the settings file holds. The member values are the defaults
// of a new installation ("current" values when a key is missing).
struct ProgramSettings {
    // Section "FrmMain"
    WindowPlacement window;
    int NavBar = 133;     // width of the navigation bar
    int PnlFilesOK = 200; // height of the lower report pane
    int PnlLeft = 366;    // width of the file explorer pane
    int PC = 0;           // page shown, 0..3

    // Section "Options"
    QString Profil; // the profile open when the program last ended
    bool RadTempWinTemp = true;
    bool RadTempTarget = false;
    bool RadTempUser = false;
    QString EdtTempPath;
    QString EdtSoundFinish;
    bool RadNative = false; // plain system look instead of "Office 2003"
    QString WorkDir;

    // The maker's addresses (section "Options", keys "EMail", "Homepage",
    // "PadFileURL"): the contact address of the settings dialog, the home
    // page it opens, and the PAD file the update check reads. They are read
    // when present and never written, so a file keeps no stale copy of the
    // built-in values.
    QString EMail = DefaultContactEMail();
    QString Homepage = DefaultHomepage();
    QString PadFileURL = DefaultPadFileURL();

    // Runs that nobody watched (section "Options"; keys newer than the
    // others, so a file without them reads these defaults): a notification
    // after a successful run from the window while the program is in the
    // background, and after a successful unattended run (/S, scheduled).
    // Errors and failures are always notified.
    bool NotifySuccessWindow = true;
    bool NotifySuccessUnattended = false;
    // How gently runs work (run_priority.h): low priority, and the engine's
    // threads (0: automatic), for runs from the window and unattended runs.
    bool LowPriorityWindow = false;
    bool LowPriorityUnattended = true;
    int ThreadsWindow = 0;
    int ThreadsUnattended = 0;

    // Section "MRU": "0" the newest (at most 5 entries written)
    QStringList MRU;

    // Section "ListView"
    std::array<int, 3> ListViewColumns = {180, 60, 100};
    int SortColumnIndex = 0;
    // A new user sees the list ascending (A to Z); a stored direction wins.
    int SortDirection = 1;

    friend bool operator==(const ProgramSettings&, const ProgramSettings&) = default;
};

// The settings file's name: the default folder (appDataFolder + appName + "/")
// or the folder named by <programFolder>/Pfad.ini, + appName + ".ini". Both
// folders end in "/". A "Pfad.ini" value gets a trailing "/"; when it starts
// with "*", every "*/" becomes "*" and then every "*" the program folder. An
// empty value counts as missing, and a relative folder is taken relative to
// the program folder. Does not create the folder.
[[nodiscard]] QString SettingsFileName(const QString& programFolder, const QString& appDataFolder,
                                       const QString& appName);

// Reads the settings in the order of LoadSettings; a missing key keeps the
// value of current, except Left/Top/PC/sort state (default 0) and WorkDir
// (default: the settings file's folder). The window placement is pulled back
// onto the desktop (RestoreWindowPlacement with current's size); MRU lists
// the non-empty keys "0".."4", the newest first.
[[nodiscard]] ProgramSettings ReadProgramSettings(const TvelIniFile& ini, const ProgramSettings& current,
                                                  const std::vector<MonitorArea>& monitors);

// Writes the settings in the order of SaveSettings: the window position and
// size only for a normal window; the "MRU" section is replaced by the first
// five entries of MRU.
void WriteProgramSettings(TvelIniFile& ini, const ProgramSettings& settings);

} // namespace app
