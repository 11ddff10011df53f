// SPDX-License-Identifier: GPL-3.0-or-later
// What the window says after a backup run, and which report its page
// "Protokoll" shows.
//
// RunResult is how a run ended, in figures; OutcomeText turns it into the
// line of the status bar and above the pages ("Sicherung erfolgreich: 7
// Dateien, 1,2 MB, 00:04"). ReportBook keeps the report of each profile's
// last run in this session and knows which page belongs to the open profile.
#pragma once

#include "app/run/backup_report.h"

#include <QHash>
#include <QString>

namespace app {

// How a run ended.
enum class RunEnd {
    Completed,           // no error lines
    CompletedWithErrors, // the report lists errors
    Cancelled,
    Failed, // an error ended the run; reason says which
    // Not run: a condition of the profile held it back (on battery with
    // "Nicht im Akkubetrieb"); reason says which. Nothing failed.
    Skipped,
};

struct RunResult {
    RunEnd end = RunEnd::Completed;
    int files = 0;         // files saved (new and updated)
    qint64 bytes = 0;      // their size
    qint64 durationMs = 0; // from the writer's start to the end of the test
    int errors = 0;        // error entries of the report (separating blank lines not counted)
    QString reason;        // Failed: the error's text

    friend bool operator==(const RunResult&, const RunResult&) = default;
};

// A byte count as a person reads it: "512 Bytes", "3,4 KB", "1,2 MB",
// "2,5 GB" (binary units, one decimal, German decimal comma).
[[nodiscard]] QString ReadableSize(qint64 bytes);

// The outcome of a run in one line:
//   "Sicherung erfolgreich: 7 Dateien, 1,2 MB, 00:04"
//   "Sicherung mit 1 Fehler" / "Sicherung mit 3 Fehlern"
//   "Sicherung abgebrochen"
//   "Sicherung fehlgeschlagen: <reason>"
//   "Sicherung übersprungen: <reason>"
[[nodiscard]] QString OutcomeText(const RunResult& result);
// Whether the line offers the report page (a run that left error lines).
[[nodiscard]] bool OutcomeLinksReport(const RunResult& result);
// The words of that offer: "Protokoll anzeigen".
[[nodiscard]] QString ShowReportText();

// The report page of the open profile. A run's page belongs to the profile
// it ran for; opening another profile or "Neu" shows that profile's last
// run of this session, or NoReportPage when there is none. A page shown
// from elsewhere (a restore's result) stays until the profile changes.
class ReportBook {
public:
    ReportBook();

    // The page to show.
    [[nodiscard]] const ReportPage& page() const { return m_page; }

    // Called whenever the editor may have changed its profile: number counts
    // the profiles the editor took up (ProfileEditor::profileNumber), path is
    // its file ("" unsaved), LblCount and LblLastDate its statistics. True
    // when another profile is open now (the page changed). A profile saved
    // under a new name keeps its run.
    bool follow(int number, const QString& path, const QString& LblCount, const QString& LblLastDate);

    // The open profile's run filled page (also a cancelled or failed one).
    void runReported(const ReportPage& page);

    // Whether the open profile ran in this session.
    [[nodiscard]] bool hasRun() const { return m_hasRun; }

    // A page that belongs to no profile's run (a restore, an earlier run
    // from the history); it shows until
    // the profile changes or the next run reports.
    void showOther(const ReportPage& page);

private:
    int m_number = -1;
    QString m_path;
    bool m_hasRun = false; // the open profile ran in this session
    ReportPage m_run;      // its last run's page
    ReportPage m_page;
    QHash<QString, ReportPage> m_byPath; // saved profiles' last runs in this session
};

} // namespace app
