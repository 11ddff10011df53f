// SPDX-License-Identifier: GPL-3.0-or-later
// The availability rules between options and the list commands.
#include "app/profile/availability.h"
#include "tests/app/app_fixture.h"
#include "tests/app/availability_cases.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace app;
using namespace app_testing;

// Report kept, encryption and FTP on, so most controls are enabled.
ProfileFields baseline()
{
    return availabilityBaseline();
}

TEST(Availability, FieldStatesGiveEnabledStates)
{
    // Each shared case starts from the baseline and changes only its own fields. disabledControls
    // lists the disabled controls' names, separated by blanks, for comparison with the case's
    // expectation.
    for (const AvailabilityCase& c : availabilityCases()) {
        SCOPED_TRACE(c.name);
        ProfileFields fields = baseline();
        c.set(fields);
        EXPECT_EQ(disabledControls(ApplyAvailabilityRules(fields, fixedNow())), c.disabled);
    }
    // A default-constructed profile has report, encryption and FTP off, so this much longer list
    // shows everything that depends on them.
    ProfileFields fresh;
    EXPECT_EQ(disabledControls(ApplyAvailabilityRules(fresh, fixedNow())),
              "ChkAddName EdtSplitSize EdtPsw EdtPsw2 CbxEncryptStrength EdtLastXDays EdtFromDate EdtToDate "
              "ChkDeleteOldArchives EdtDeleteOldArchives RadProtDstPath RadProtUserPath CbxProtPath ChkDiskSpanErase "
              "EdtFTPHost EdtFTPPort EdtFTPUser EdtFTPPsw EdtFTPPath ChkFTPNoAccess ChkFTPDeleteLocal ChkFTPTLS");
}

TEST(Availability, DisabledOptionsAreUnchecked)
{
    // Each case gives the checked state expected after the rules for the three options the rules
    // may clear.
    struct Case {
        const char* name;
        std::function<void(ProfileFields&)> set;
        bool checkArchive;
        bool deleteBefore;
        bool deleteOld;
    };
    // In the fourth case the rules uncheck delete-before-zip and then leave old-archive deletion
    // checked, so the order in which the rules run decides the result.
    const Case cases[] = {
        {"split unchecks the test", [](ProfileFields& f) { f.ChkSplit = f.ChkCheckArchive = true; }, false, false,
         false},
        {"span unchecks both deletions",
         [](ProfileFields& f) { f.ChkDiskSpan = f.ChkDate = f.ChkDeleteBeforeZIP = f.ChkDeleteOldArchives = true; },
         false, false, false},
        {"no date stamp unchecks old-archive deletion", [](ProfileFields& f) { f.ChkDeleteOldArchives = true; }, false,
         false, false},
        {"both deletions: the first is unchecked, the second then stays",
         [](ProfileFields& f) { f.ChkDate = f.ChkDeleteBeforeZIP = f.ChkDeleteOldArchives = true; }, false, false,
         true},
        {"enabled options keep their marks", [](ProfileFields& f) { f.ChkCheckArchive = f.ChkDeleteBeforeZIP = true; },
         true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProfileFields fields = baseline();
        c.set(fields);
        // ApplyAvailabilityRules changes fields in place, so a copy is kept to compare against.
        const ProfileFields before = fields;
        (void)ApplyAvailabilityRules(fields, fixedNow());
        EXPECT_EQ(fields.ChkCheckArchive, c.checkArchive);
        EXPECT_EQ(fields.ChkDeleteBeforeZIP, c.deleteBefore);
        EXPECT_EQ(fields.ChkDeleteOldArchives, c.deleteOld);
        // The three fields the rules may clear are copied back from before, so the equality
        // compares every other field and fails if the rules touch any of them.
        ProfileFields rest = fields;
        rest.ChkCheckArchive = before.ChkCheckArchive;
        rest.ChkDeleteBeforeZIP = before.ChkDeleteBeforeZIP;
        rest.ChkDeleteOldArchives = before.ChkDeleteOldArchives;
        EXPECT_EQ(rest, before) << "other disabled fields keep their values";
    }
}

TEST(Availability, CaptionPreviews)
{
    // fixedNow() is 2024-05-17 13:45, as the expected captions show. "&&" is Qt's way of writing a
    // literal ampersand in a caption, not a shortcut mark.
    const QDateTime now = fixedNow();
    EXPECT_EQ(ChkDateCaption(now), QStringLiteral("Datum als Dateiname (2024-05-17.ZIP)"));
    EXPECT_EQ(ChkDateTimeCaption(now), QStringLiteral("Datum && Uhrzeit als Dateiname (2024-05-17_13-45.ZIP)"));

    struct Case {
        bool date;
        bool dateTime;
        const char* caption;
    };
    // The preview uses the destination's name before its first dot, "Daten". The time part appears
    // only with ChkDateTime; no stamp at all previews the same as the date alone.
    const Case cases[] = {
        {false, false, "Archivname voranstellen (Daten_2024-05-17.ZIP)"},
        {true, false, "Archivname voranstellen (Daten_2024-05-17.ZIP)"},
        {false, true, "Archivname voranstellen (Daten_2024-05-17_13-45.ZIP)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        ProfileFields fields;
        fields.EdtZiel = QStringLiteral("/srv/sicherung/Daten.2024.zip");
        fields.ChkDate = c.date;
        fields.ChkDateTime = c.dateTime;
        EXPECT_EQ(ApplyAvailabilityRules(fields, now).ChkAddNameCaption, QString::fromUtf8(c.caption));
    }
}

TEST(Availability, ListCommands)
{
    struct Case {
        qsizetype rows;
        bool selected;
        bool rowCommands;
        bool listCommands;
    };
    // Row commands need both rows and a selection, so a selection in an empty list enables
    // nothing. List commands need only rows.
    const Case cases[] = {
        {0, false, false, false}, {0, true, false, false}, {3, false, false, true}, {3, true, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + (c.selected ? " selected" : ""));
        const ListActions a = UpdateListActions(c.rows, c.selected);
        EXPECT_EQ(a.ActDelete, c.rowCommands);
        EXPECT_EQ(a.ActEditItem, c.rowCommands);
        EXPECT_EQ(a.ActDuplicate, c.rowCommands);
        EXPECT_EQ(a.BtnSearch, c.rowCommands);
        EXPECT_EQ(a.ActCheck, c.listCommands);
        EXPECT_EQ(a.ActCopyFileList, c.listCommands);
        EXPECT_EQ(a.ActEditExecute, c.listCommands);
    }
}

} // namespace
