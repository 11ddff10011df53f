// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/profile/availability.h"

#include "app/text_helpers.h"

namespace app {

namespace {

// One pass of the rules; returns true when it unchecked something.
bool applyOnce(ProfileFields& f, ControlStates& s)
{
    // Archive name by date
    s.ChkDate = !f.ChkDateTime;
    // ChkDateTime stays enabled while it is checked or while ChkDate is unchecked, and ChkDate is
    // disabled whenever ChkDateTime is checked. If both are checked, the user can still uncheck
    // ChkDateTime.
    s.ChkDateTime = f.ChkDateTime || !f.ChkDate;
    // Prefixing the archive name is only offered when one of the two date names is checked.
    s.ChkAddName = f.ChkDate || f.ChkDateTime;
    // Splitting and spanning exclude each other
    s.ChkDiskSpan = !f.ChkSplit;
    s.ChkSplit = !f.ChkDiskSpan;
    // The size field needs ChkSplit to be both enabled and checked.
    s.EdtSplitSize = s.ChkSplit && f.ChkSplit;
    // Password
    s.EdtPsw = f.ChkEncrypt;
    // The repeated password and the strength follow the first password field, which follows
    // ChkEncrypt.
    s.EdtPsw2 = s.EdtPsw;
    s.CbxEncryptStrength = s.EdtPsw;
    // Date filters
    s.ChkFromDate = !f.ChkLastXDays;
    s.ChkToDate = !f.ChkLastXDays;
    // "Last X days" excludes both date bounds: it is enabled only while neither bound is checked,
    // and checking it disables both bounds.
    s.ChkLastXDays = !f.ChkFromDate && !f.ChkToDate;
    s.EdtLastXDays = s.ChkLastXDays && f.ChkLastXDays;
    s.EdtFromDate = f.ChkFromDate;
    s.EdtToDate = f.ChkToDate;
    s.ChkAddDirEntriesOnRecurse = f.ChkRecurseDirs;
    // Options that need one plain archive file
    s.ChkCheckArchive = !f.ChkSplit && !f.ChkDiskSpan;
    s.ChkDeleteBeforeZIP = !f.ChkSplit && !f.ChkDiskSpan && !f.ChkDeleteOldArchives;
    // The two delete options exclude each other. Deleting old archives also needs date-named
    // archives, since only then do several archives exist side by side.
    s.ChkDeleteOldArchives = !f.ChkDeleteBeforeZIP && !f.ChkSplit && !f.ChkDiskSpan && (f.ChkDate || f.ChkDateTime);
    s.EdtDeleteOldArchives = s.ChkDeleteOldArchives;
    // Report folder
    s.RadProtDstPath = f.CbxSaveProt != 0;
    s.RadProtUserPath = s.RadProtDstPath;
    s.CbxProtPath = s.RadProtDstPath && f.RadProtUserPath;
    s.ChkDiskSpanErase = f.ChkDiskSpan;
    // FTP
    s.ChkFTP = !f.ChkDiskSpan && !f.ChkSplit;
    // The FTP fields follow whether ChkFTP is checked, not whether ChkFTP is enabled.
    s.EdtFTPHost = f.ChkFTP;
    s.EdtFTPPort = f.ChkFTP;
    s.EdtFTPUser = f.ChkFTP;
    s.EdtFTPPsw = f.ChkFTP;
    s.EdtFTPPath = f.ChkFTP;
    s.ChkFTPNoAccess = f.ChkFTP;
    s.ChkFTPDeleteLocal = f.ChkFTP;
    s.ChkFTPTLS = f.ChkFTP;

    // Unchecking an option is a change of its own that applies the rules
    // again before the next option is looked at, so only the first one is
    // unchecked here.
    const std::pair<bool*, bool> uncheckable[] = {
        {&f.ChkCheckArchive, s.ChkCheckArchive},
        {&f.ChkDeleteBeforeZIP, s.ChkDeleteBeforeZIP},
        {&f.ChkDeleteOldArchives, s.ChkDeleteOldArchives},
    };
    // Example: ChkDate, ChkDeleteBeforeZIP and ChkDeleteOldArchives are checked. In pass 1 each
    // delete option disables the other, and ChkDeleteBeforeZIP comes first, so it is unchecked. In
    // pass 2 ChkDeleteOldArchives is enabled again, nothing more is unchecked, and it stays
    // checked.
    for (const auto& [checked, enabled] : uncheckable) {
        if (*checked && !enabled) {
            *checked = false;
            return true;
        }
    }
    // Returning false ends the pass loop in ApplyAvailabilityRules.
    return false;
}

} // namespace

QString DateStamp(const QDateTime& now)
{
    // The fixed pattern does not depend on the locale, so archive names look the same on every
    // system.
    return now.toString(QStringLiteral("yyyy-MM-dd"));
}

QString DateTimeStamp(const QDateTime& now)
{
    return now.toString(QStringLiteral("yyyy-MM-dd_hh-mm"));
}

QString ChkDateCaption(const QDateTime& now)
{
    return QStringLiteral("Datum als Dateiname (") + DateStamp(now) + QStringLiteral(".ZIP)");
}

QString ChkDateTimeCaption(const QDateTime& now)
{
    // The doubled ampersand shows as a single literal "&" in a control label.
    return QStringLiteral("Datum && Uhrzeit als Dateiname (") + DateTimeStamp(now) + QStringLiteral(".ZIP)");
}

ControlStates ApplyAvailabilityRules(ProfileFields& fields, const QDateTime& now)
{
    ControlStates states;
    // Each pass unchecks at most one of three options, so at most four passes.
    for (int pass = 0; pass < 4 && applyOnce(fields, states); ++pass) {
    }
    // ChkDate is enabled exactly when ChkDateTime is unchecked, so the preview uses the date stamp
    // then, and the date-and-time stamp otherwise.
    const QString stamp = states.ChkDate ? DateStamp(now) : DateTimeStamp(now);
    states.ChkAddNameCaption = QStringLiteral("Archivname voranstellen (") + ArchiveBaseName(fields.EdtZiel) +
                               QLatin1Char('_') + stamp + QStringLiteral(".ZIP)");
    return states;
}

std::vector<std::pair<QString, bool>> controlStateList(const ControlStates& s)
{
    const auto entry = [](const char* name, bool enabled) { return std::pair(QString::fromLatin1(name), enabled); };
    // Each name is spelled as the member and control it stands for, and the order follows the
    // struct, so binding by object name finds every control.
    return {
        entry("ChkDate", s.ChkDate),
        entry("ChkDateTime", s.ChkDateTime),
        entry("ChkAddName", s.ChkAddName),
        entry("ChkDiskSpan", s.ChkDiskSpan),
        entry("ChkSplit", s.ChkSplit),
        entry("EdtSplitSize", s.EdtSplitSize),
        entry("EdtPsw", s.EdtPsw),
        entry("EdtPsw2", s.EdtPsw2),
        entry("CbxEncryptStrength", s.CbxEncryptStrength),
        entry("ChkFromDate", s.ChkFromDate),
        entry("ChkToDate", s.ChkToDate),
        entry("ChkLastXDays", s.ChkLastXDays),
        entry("EdtLastXDays", s.EdtLastXDays),
        entry("EdtFromDate", s.EdtFromDate),
        entry("EdtToDate", s.EdtToDate),
        entry("ChkAddDirEntriesOnRecurse", s.ChkAddDirEntriesOnRecurse),
        entry("ChkCheckArchive", s.ChkCheckArchive),
        entry("ChkDeleteBeforeZIP", s.ChkDeleteBeforeZIP),
        entry("ChkDeleteOldArchives", s.ChkDeleteOldArchives),
        entry("EdtDeleteOldArchives", s.EdtDeleteOldArchives),
        entry("RadProtDstPath", s.RadProtDstPath),
        entry("RadProtUserPath", s.RadProtUserPath),
        entry("CbxProtPath", s.CbxProtPath),
        entry("ChkDiskSpanErase", s.ChkDiskSpanErase),
        entry("ChkFTP", s.ChkFTP),
        entry("EdtFTPHost", s.EdtFTPHost),
        entry("EdtFTPPort", s.EdtFTPPort),
        entry("EdtFTPUser", s.EdtFTPUser),
        entry("EdtFTPPsw", s.EdtFTPPsw),
        entry("EdtFTPPath", s.EdtFTPPath),
        entry("ChkFTPNoAccess", s.ChkFTPNoAccess),
        entry("ChkFTPDeleteLocal", s.ChkFTPDeleteLocal),
        entry("ChkFTPTLS", s.ChkFTPTLS),
    };
}

ListActions UpdateListActions(qsizetype rowCount, bool rowSelected)
{
    // A selection only counts when the list has rows, so a leftover selection flag on an empty
    // list enables nothing.
    const bool selected = rowSelected && rowCount > 0;
    const bool hasRows = rowCount > 0;
    ListActions actions;
    actions.ActDelete = selected;
    actions.ActEditItem = selected;
    actions.ActDuplicate = selected;
    actions.BtnSearch = selected;
    actions.ActCheck = hasRows;
    actions.ActCopyFileList = hasRows;
    actions.ActEditExecute = hasRows;
    return actions;
}

} // namespace app
