// SPDX-License-Identifier: GPL-3.0-or-later
// The report of a backup run: the figures and lists of the page "Protokoll"
// as data, the report text built from them, saving it as a file, and the two
// page commands (save as, copy to the clipboard).
//
// After a run FillReportPage turns the run's counters and lists into the
// page; BuildReport turns the page into the text that is saved, copied and
// uploaded. The window layer shows the page's members in labels and memos
// named like the members.
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

namespace app {

class ClipboardService;
class FileDialogService;
class MessageService;

// A time span in milliseconds as "H:MM:SS" with the hours within the day,
// or "MM:SS" when those hours are 0. Fractions of seconds are dropped, whole
// days are not shown, a negative span counts as 0: 5000 -> "00:05",
// 3723000 -> "1:02:03".
[[nodiscard]] QString FormatDuration(qint64 spanMs);

// A date and time as the user reads it: the short date with a four-digit
// year, a blank and the long time (without a time-zone name); a time of
// exactly midnight shows the date only. An invalid value gives "".
[[nodiscard]] QString UserDateTimeText(const QDateTime& value, const QLocale& locale);

// The texts of the page that are fixed.
[[nodiscard]] QString CopiedFilesOffNotice(); // "Die Einstellung "Auch Dateien ..." ist abgeschaltet."

// What a run hands to the report (its counters, lists and times).
struct RunFigures {
    int FFileCountNew = 0;
    int FFileCountUpdated = 0;
    qint64 FFileSizeNew = 0;
    qint64 FFileSizeUpdated = 0;
    qint64 FFileSizeAll = 0; // all finished bytes, kept entries included
    qint64 archiveSize = 0;  // Z: the archive's size in bytes
    qint64 durationMs = 0;   // D: from the writer's start to the end of the test
    QDateTime BackupStartTime;
    QDateTime BackupEndTime;
    QStringList FFileListOK;   // files saved without error
    QStringList FFileListFail; // error entries (an entry may hold line breaks)
    bool ChkProtForCopiedFiles = true;
    int reEncrypted = 0; // old entries written again with the run's encryption
    // Of archiveSize, the self-extractor program in front of the archive
    // (0 for a plain ZIP archive).
    qint64 stubSize = 0;
};

// The page "Protokoll" as data. Default values: the page before the first
// run (all empty).
struct ReportPage {
    // What the page is about when it is not an ordinary report: no run yet,
    // a cancelled or a failed run ("" for the report of a run that ended).
    QString LblStatus;
    QString start; // BackupStartTime as the user's date-time text
    QString end;   // BackupEndTime the same way
    QString LblDauer;
    QString LblSpeed;
    QString LblZipSize;
    QString LblKompFaktor;
    // The self-extractor's share of the archive size; "" for a plain ZIP
    // archive (the report then has no line for it).
    QString LblStubSize;
    QString LblFileNew;
    QString LblSizeNew;
    QString LblFileUpdated;
    QString LblSizeUpdated;
    QString LblFileAll;
    QString LblSizeAll;
    QString LblFileFail;
    // Entries written again with the run's encryption; "" when none (the
    // report then has no line for them).
    QString LblReEncrypted;
    QStringList EdtFilesError; // one line per memo line
    QStringList EdtFilesOK;

    friend bool operator==(const ReportPage&, const ReportPage&) = default;
};

// The page after a run: both lists, counts and sizes ("1.234 KB"),
// compression ("40%", "-5%", "0%" without data), duration and speed ("–"
// below one second, where no rate can be measured). The compression of a
// self-extracting archive is that of the archive behind the self-extractor;
// the self-extractor's size is shown on its own.
[[nodiscard]] ReportPage FillReportPage(const RunFigures& figures, const QLocale& locale);

// The page of a run that was cancelled: its start and end, the status
// "Die Sicherung wurde abgebrochen." and the same line in the list of errors.
[[nodiscard]] ReportPage CancelledReportPage(const QDateTime& start, const QDateTime& end, const QLocale& locale);

// The status of a run that failed: "Die Sicherung ist fehlgeschlagen: "
// and the reason as one paragraph, so that the page says it whole (the
// error list does not wrap its lines).
[[nodiscard]] QString FailedRunStatus(const QString& reason);

// The page of a run that failed before its report: its start and end, the
// status FailedRunStatus(reason) and the reason in the list of errors.
[[nodiscard]] ReportPage FailedReportPage(const QDateTime& start, const QDateTime& end, const QString& reason,
                                          const QLocale& locale);

// The page of a run that was skipped (on battery with "Nicht im
// Akkubetrieb"): its start and end and the status "Sicherung übersprungen: "
// with the reason. A skip is no error: the list of errors stays empty.
[[nodiscard]] ReportPage SkippedReportPage(const QDateTime& start, const QDateTime& end, const QString& reason,
                                           const QLocale& locale);

// The status of a profile that has no report in this session.
[[nodiscard]] QString NoBackupYetStatus(); // "Für dieses Profil wurde noch keine Sicherung durchgeführt."

// The page of a profile whose last run is not known in this session: with
// no backups counted (LblCount) NoBackupYetStatus(), otherwise the date of
// its last backup (LblLastDate) and that its report is not at hand.
[[nodiscard]] ReportPage NoReportPage(const QString& LblCount, const QString& LblLastDate);

// The report text, every line ended by CR LF: the page's status (when it has
// one), the summary, the error list ("Keine" when empty) and the list of
// saved files ("Keine" when empty).
[[nodiscard]] QString BuildReport(const ReportPage& page);

// Writes text as UTF-16 little-endian with a byte-order mark, replacing an
// existing file. Throws AppError naming the file and the system's reason when
// it cannot be written (a partly written file is not left behind).
void SaveReport(const QString& path, const QString& text);

// Where a run saves its report: beside the archive (RadProtDstPath) or in
// the folder CbxProtPath, named like the archive with the extension ".TXT".
// An empty CbxProtPath counts as the archive's folder.
[[nodiscard]] QString ReportPath(const QString& archivePath, bool RadProtDstPath, const QString& CbxProtPath);

// Whether the policy CbxSaveProt (0 never, 1 always, 2 only with errors)
// saves the report of page.
[[nodiscard]] bool ReportIsSaved(int CbxSaveProt, const ReportPage& page);

// "Speichern" on the page: the save dialog preset to the archive's name with
// ".txt"; a confirmed choice is written with SaveReport. False when the
// dialog was cancelled.
bool ActSaveBericht(const ReportPage& page, const QString& archivePath, FileDialogService& dialogs);

// "Kopieren" on the page: the report text to the clipboard, then the
// message "Protokoll kopiert".
void ActCopyBericht(const ReportPage& page, ClipboardService& clipboard, MessageService& messages);

} // namespace app
