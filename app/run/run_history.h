// SPDX-License-Identifier: GPL-3.0-or-later
// The run history: the report of every backup run of a profile, also of the
// unattended, cancelled and failed ones, kept in the user's data folder so
// that earlier reports can be opened again.
//
// Location: <data folder>/Kastello/Verlauf/<profile>/, where <profile> is the
// profile file's name without its extension ("Unbenannt" for a profile that
// was never saved). Each run is one file "<start>.json" (the start as
// yyyyMMdd-HHmmss-zzz, so the names sort by time; a second run of the same
// millisecond gets "_2", "_3" ...). A folder keeps at most MaxHistoryEntries
// runs: keeping one more removes the oldest first. Files are written with
// mode 0600, as reports name the user's files.
//
// An entry holds how the run ended, its figures (the whole report page), the
// archive it wrote and whether that archive was tested after writing, so the
// page "Wiederherstellen" can show the tested state of each archive.
#pragma once

#include "app/run/backup_report.h"
#include "app/run/run_outcome.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

namespace app {

inline constexpr int MaxHistoryEntries = 50;

// Whether the archive a run wrote was tested after writing.
enum class ArchiveTest {
    NotTested,
    Sound,  // the test found no fault
    Faulty, // the test reported a fault
};

struct HistoryEntry {
    QString file; // the entry's file ("" until it is kept)
    // False: the file could not be read (the other members are empty); the
    // list shows it as such rather than leaving it out.
    bool readable = true;
    RunEnd end = RunEnd::Completed;
    QDateTime start;
    QDateTime finish;
    int added = 0;       // files new in the archive
    int updated = 0;     // files updated in it
    int errors = 0;      // error entries of the report
    QString archivePath; // the archive written ("" when the run wrote none)
    ArchiveTest test = ArchiveTest::NotTested;
    ReportPage page; // the report as the page "Protokoll" shows it

    friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};

// The history folder of a profile (see the file comment); dataFolder ends in
// "/". Empty when dataFolder is empty (no history is kept).
[[nodiscard]] QString HistoryFolder(const QString& dataFolder, const QString& profilePath);

// The outcome of an entry in a word or two for the list: "Erfolgreich",
// "Mit Fehlern", "Abgebrochen", "Fehlgeschlagen", "Übersprungen", "Nicht
// lesbar".
[[nodiscard]] QString HistoryOutcomeText(const HistoryEntry& entry);

// The row of an entry in the list "Verlauf": the start as the user reads
// it, HistoryOutcomeText, and the numbers of added and updated files and of
// errors ("" for an entry that cannot be read).
[[nodiscard]] QStringList HistoryColumns(const HistoryEntry& entry, const QLocale& locale);

// The state of a tested archive for the page "Wiederherstellen":
// "fehlerfrei", "fehlerhaft", "" when not tested.
[[nodiscard]] QString ArchiveTestText(ArchiveTest test);

class RunHistory {
public:
    explicit RunHistory(QString folder);

    [[nodiscard]] const QString& folder() const { return m_folder; }

    // Keeps entry as a new file (creating the folder), then removes the
    // oldest files beyond MaxHistoryEntries. Returns the new file's path.
    // Throws AppError naming the file and the reason when it cannot be
    // written.
    QString keep(const HistoryEntry& entry);

    // The kept entries, newest first. A file that cannot be read is listed
    // with readable = false. An empty or missing folder gives none.
    [[nodiscard]] QList<HistoryEntry> entries() const;

    // Reads one entry file; readable = false when it cannot be read.
    [[nodiscard]] static HistoryEntry read(const QString& file);

private:
    [[nodiscard]] QStringList files() const; // oldest first
    QString m_folder;
};

// The newest tested state of each archive path in entries (newest first):
// an archive written again by a later run without a test has none.
[[nodiscard]] QHash<QString, ArchiveTest> TestedArchives(const QList<HistoryEntry>& entries);

} // namespace app
