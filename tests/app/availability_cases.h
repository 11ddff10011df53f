// SPDX-License-Identifier: GPL-3.0-or-later
// The table of availability cases: field states and the controls they
// disable. The rule tests apply it to plain fields, the window tests to the
// main window's controls.
#pragma once

#include "app/profile/availability.h"

#include <functional>
#include <string>
#include <vector>

namespace app_testing {

// The names of the disabled controls, space-separated, in table order.
inline std::string disabledControls(const app::ControlStates& states)
{
    // The names come out in the order of app::controlStateList(), and only disabled entries are
    // added, each after a single space except the first; for example, with only EdtPsw and EdtPsw2
    // disabled the result is "EdtPsw EdtPsw2", and with nothing disabled it is the empty string.
    std::string names;
    for (const auto& [name, enabled] : app::controlStateList(states)) {
        if (!enabled) {
            // The separator is chosen by whether anything has been added yet, so the string never
            // starts or ends with a space and can be compared whole against a case's expected
            // list.
            names += (names.empty() ? "" : " ") + name.toStdString();
        }
    }
    return names;
}

// Report kept, encryption and FTP on, so most controls are enabled.
inline app::ProfileFields availabilityBaseline()
{
    // Only these three fields move away from the ProfileFields defaults; even so the "baseline"
    // case still expects nine controls disabled.
    app::ProfileFields f;
    f.CbxSaveProt = 1;
    f.ChkEncrypt = true;
    f.ChkFTP = true;
    return f;
}

// One row of the table: a label for test traces, a change applied to a fresh baseline, and the
// full expected result.
struct AvailabilityCase {
    // Shown by the tests as a trace label, so each label should stay unique.
    const char* name;
    // Changes the baseline; the window tests make the same changes through
    // the controls, in the order of the profile's key table.
    std::function<void(app::ProfileFields&)> set;
    // Holds the complete list of disabled controls for that state, not its difference from the
    // baseline. For example, "no encryption" is the baseline's nine names with EdtPsw, EdtPsw2 and
    // CbxEncryptStrength inserted in table order, twelve in all.
    const char* disabled; // disabledControls() after the rules
};

// Returns a reference to a function-local static, built on the first call and shared read-only by
// every test after that.
inline const std::vector<AvailabilityCase>& availabilityCases()
{
    using app::ProfileFields;
    // Each change is applied to a new baseline, never to the previous case. A case that sets two
    // fields, such as "split and span", also disables both ChkDiskSpan and ChkSplit.
    static const std::vector<AvailabilityCase> cases = {
        {"baseline", [](ProfileFields&) {},
         "ChkAddName EdtSplitSize EdtLastXDays EdtFromDate EdtToDate ChkDeleteOldArchives EdtDeleteOldArchives "
         "CbxProtPath ChkDiskSpanErase"},
        {"date", [](ProfileFields& f) { f.ChkDate = true; },
         "ChkDateTime EdtSplitSize EdtLastXDays EdtFromDate EdtToDate CbxProtPath ChkDiskSpanErase"},
        {"date and time", [](ProfileFields& f) { f.ChkDateTime = true; },
         "ChkDate EdtSplitSize EdtLastXDays EdtFromDate EdtToDate CbxProtPath ChkDiskSpanErase"},
        {"split", [](ProfileFields& f) { f.ChkSplit = true; },
         "ChkAddName ChkDiskSpan EdtLastXDays EdtFromDate EdtToDate ChkCheckArchive ChkDeleteBeforeZIP "
         "ChkDeleteOldArchives EdtDeleteOldArchives CbxProtPath ChkDiskSpanErase ChkFTP"},
        {"disk span", [](ProfileFields& f) { f.ChkDiskSpan = true; },
         "ChkAddName ChkSplit EdtSplitSize EdtLastXDays EdtFromDate EdtToDate ChkCheckArchive ChkDeleteBeforeZIP "
         "ChkDeleteOldArchives EdtDeleteOldArchives CbxProtPath ChkFTP"},
        {"split and span (hand-edited)", [](ProfileFields& f) { f.ChkSplit = f.ChkDiskSpan = true; },
         "ChkAddName ChkDiskSpan ChkSplit EdtSplitSize EdtLastXDays EdtFromDate EdtToDate ChkCheckArchive "
         "ChkDeleteBeforeZIP ChkDeleteOldArchives EdtDeleteOldArchives CbxProtPath ChkFTP"},
        {"last x days", [](ProfileFields& f) { f.ChkLastXDays = true; },
         "ChkAddName EdtSplitSize ChkFromDate ChkToDate EdtFromDate EdtToDate ChkDeleteOldArchives "
         "EdtDeleteOldArchives CbxProtPath ChkDiskSpanErase"},
        {"from date", [](ProfileFields& f) { f.ChkFromDate = true; },
         "ChkAddName EdtSplitSize ChkLastXDays EdtLastXDays EdtToDate ChkDeleteOldArchives EdtDeleteOldArchives "
         "CbxProtPath ChkDiskSpanErase"},
        {"to date", [](ProfileFields& f) { f.ChkToDate = true; },
         "ChkAddName EdtSplitSize ChkLastXDays EdtLastXDays EdtFromDate ChkDeleteOldArchives EdtDeleteOldArchives "
         "CbxProtPath ChkDiskSpanErase"},
        {"no subfolders", [](ProfileFields& f) { f.ChkRecurseDirs = false; },
         "ChkAddName EdtSplitSize EdtLastXDays EdtFromDate EdtToDate ChkAddDirEntriesOnRecurse ChkDeleteOldArchives "
         "EdtDeleteOldArchives CbxProtPath ChkDiskSpanErase"},
        {"no encryption", [](ProfileFields& f) { f.ChkEncrypt = false; },
         "ChkAddName EdtSplitSize EdtPsw EdtPsw2 CbxEncryptStrength EdtLastXDays EdtFromDate EdtToDate "
         "ChkDeleteOldArchives EdtDeleteOldArchives CbxProtPath ChkDiskSpanErase"},
        {"report never saved", [](ProfileFields& f) { f.CbxSaveProt = 0; },
         "ChkAddName EdtSplitSize EdtLastXDays EdtFromDate EdtToDate ChkDeleteOldArchives EdtDeleteOldArchives "
         "RadProtDstPath RadProtUserPath CbxProtPath ChkDiskSpanErase"},
        {"report save not chosen", [](ProfileFields& f) { f.CbxSaveProt = -1; },
         "ChkAddName EdtSplitSize EdtLastXDays EdtFromDate EdtToDate ChkDeleteOldArchives EdtDeleteOldArchives "
         "CbxProtPath ChkDiskSpanErase"},
        {"report in own folder",
         [](ProfileFields& f) {
             // Both radio fields are set so that only the user-path choice is on. With that choice
             // CbxProtPath leaves the disabled list, which otherwise matches the baseline.
             f.RadProtDstPath = false;
             f.RadProtUserPath = true;
         },
         "ChkAddName EdtSplitSize EdtLastXDays EdtFromDate EdtToDate ChkDeleteOldArchives EdtDeleteOldArchives "
         "ChkDiskSpanErase"},
        {"no FTP", [](ProfileFields& f) { f.ChkFTP = false; },
         "ChkAddName EdtSplitSize EdtLastXDays EdtFromDate EdtToDate ChkDeleteOldArchives EdtDeleteOldArchives "
         "CbxProtPath ChkDiskSpanErase EdtFTPHost EdtFTPPort EdtFTPUser EdtFTPPsw EdtFTPPath ChkFTPNoAccess "
         "ChkFTPDeleteLocal ChkFTPTLS"},
        {"date, delete old archives", [](ProfileFields& f) { f.ChkDate = f.ChkDeleteOldArchives = true; },
         "ChkDateTime EdtSplitSize EdtLastXDays EdtFromDate EdtToDate ChkDeleteBeforeZIP CbxProtPath "
         "ChkDiskSpanErase"},
        {"date, delete before", [](ProfileFields& f) { f.ChkDate = f.ChkDeleteBeforeZIP = true; },
         "ChkDateTime EdtSplitSize EdtLastXDays EdtFromDate EdtToDate ChkDeleteOldArchives EdtDeleteOldArchives "
         "CbxProtPath ChkDiskSpanErase"},
    };
    // The reference stays valid for the rest of the program because the vector is static.
    return cases;
}

} // namespace app_testing
