// SPDX-License-Identifier: GPL-3.0-or-later
// The availability rules between the profile's options and the enabling of
// the list commands, as pure functions of the field values. The window layer
// only applies the results to its controls (each member is named after the
// control it enables).
#pragma once

#include "app/profile/profile_fields.h"

#include <QDateTime>
#include <QString>

#include <utility>
#include <vector>

namespace app {

// Enabled state of every profile control that the rules touch. Controls not
// listed here are always enabled.
struct ControlStates {
    bool ChkDate = true;
    bool ChkDateTime = true;
    bool ChkAddName = true;
    bool ChkDiskSpan = true;
    bool ChkSplit = true;
    bool EdtSplitSize = true; // and its "KB" label
    bool EdtPsw = true;
    bool EdtPsw2 = true;
    bool CbxEncryptStrength = true;
    bool ChkFromDate = true;
    bool ChkToDate = true;
    bool ChkLastXDays = true;
    bool EdtLastXDays = true;
    bool EdtFromDate = true;
    bool EdtToDate = true;
    bool ChkAddDirEntriesOnRecurse = true;
    bool ChkCheckArchive = true;
    bool ChkDeleteBeforeZIP = true;
    bool ChkDeleteOldArchives = true;
    bool EdtDeleteOldArchives = true; // and its label "neuesten Archive behalten"
    bool RadProtDstPath = true;
    bool RadProtUserPath = true;
    bool CbxProtPath = true;
    bool ChkDiskSpanErase = true;
    bool ChkFTP = true;
    bool EdtFTPHost = true;
    bool EdtFTPPort = true;
    bool EdtFTPUser = true;
    bool EdtFTPPsw = true;
    bool EdtFTPPath = true;
    bool ChkFTPNoAccess = true;
    bool ChkFTPDeleteLocal = true;
    bool ChkFTPTLS = true;

    // "Archivname voranstellen (" + base name + "_" + stamp + ".ZIP)"
    QString ChkAddNameCaption;

    friend bool operator==(const ControlStates&, const ControlStates&) = default;
};

// The states as (control name, enabled) pairs, for binding by name.
[[nodiscard]] std::vector<std::pair<QString, bool>> controlStateList(const ControlStates& states);

// The rules of EdtZielChange applied to fields: computes every enabled state
// and unchecks a disabled ChkCheckArchive, ChkDeleteBeforeZIP or
// ChkDeleteOldArchives (the only changes made to fields; other disabled
// fields keep their values). Each unchecking is a change that applies the
// rules again before the next of the three is looked at, so unchecking
// ChkDeleteBeforeZIP can enable (and keep) ChkDeleteOldArchives. now gives
// the caption preview.
[[nodiscard]] ControlStates ApplyAvailabilityRules(ProfileFields& fields, const QDateTime& now);

// Captions of the two date options completed with a preview:
// "Datum als Dateiname (2024-05-01.ZIP)",
// "Datum && Uhrzeit als Dateiname (2024-05-01_13-45.ZIP)".
[[nodiscard]] QString ChkDateCaption(const QDateTime& now);
[[nodiscard]] QString ChkDateTimeCaption(const QDateTime& now);

// The fixed date stamps of archive names.
[[nodiscard]] QString DateStamp(const QDateTime& now);     // yyyy-MM-dd
[[nodiscard]] QString DateTimeStamp(const QDateTime& now); // yyyy-MM-dd_hh-mm

// Commands that depend on the selection list.
struct ListActions {
    bool ActDelete = false;    // "Eintrag entfernen"
    bool ActEditItem = false;  // "Eintrag bearbeiten"
    bool ActDuplicate = false; // "Eintrag duplizieren"
    bool BtnSearch = false;    // "Eintrag suchen", button and pop-up menu entry
    bool ActCheck = false;     // "Verzeichnisse überprüfen"
    bool ActCopyFileList = false;
    bool ActEditExecute = false; // "Sicherung starten"

    friend bool operator==(const ListActions&, const ListActions&) = default;
};

// The first four exactly when a row is selected, the last three exactly when
// the list has at least one row.
[[nodiscard]] ListActions UpdateListActions(qsizetype rowCount, bool rowSelected);

} // namespace app
