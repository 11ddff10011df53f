// SPDX-License-Identifier: GPL-3.0-or-later
// Progress of a backup run: the main window's handlers of the writer's and
// the reader's events, the run's counters and report lists, and the figures
// of the progress dialog TFrmProgress as data.
//
// The dialog itself is a window of the user interface; it shows the members
// of ProgressFigures in the controls named like them and learns of every
// change through a ProgressObserver. Without a window the figures are kept
// all the same (a hidden dialog still receives every update), and an observer
// may show them elsewhere (one line on a terminal).
//
// Counting new and updated entries: the writer raises OnUpdate(uaReplacing)
// right before the OnStartZip of the file that replaces an entry, so an
// OnStartZip that follows no such event is a new entry. When the file that
// was to replace an entry, or a new file, cannot be written after all (a
// skip for that file follows its OnStartZip, or the writer keeps the old
// entry after announcing its replacement), its count is taken back, so the
// report counts what the archive holds.
//
// The overall bar "Gesamt", "KB:" and "Restzeit:" follow bytes, not files:
// the bytes of finished entries plus the part of the current entry that is
// done (one large file moves the bar as it is compressed). "Anzahl:" counts
// the entries. The remaining time comes from a smoothed byte rate and reads
// "–" until a rate is known (and while the archive is saved after the last
// byte); while bytes remain it is never shown as 00:00. When the writer
// announces no bytes at all (only empty files) the bar counts entries.
//
// Times come from a clock (the program's date and time); the one-second
// timer of the dialog is TimerTimer, driven by the window's timer or, while
// the engine works, by tick() from its message hook.
#pragma once

#include "app/profile/profile_editor.h"

#include "archive/writer/zip_writer.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace app {

class MessageService;

// The dialog's controls as data; member names are the control names.
struct ProgressFigures {
    bool exists = false;  // created by the run, released at its end
    bool visible = false; // shown (not with /F)
    QString LblAktion = InitialAction();
    QString LblProfil;
    QString LblProfilHint;  // the full profile path
    qint64 ProgressMax = 0; // the overall bar "Gesamt" (bytes of the phase)
    qint64 ProgressPosition = 0;
    // The copy panel PnlCopy.
    bool PnlCopy = true;
    QString LblNr;
    QString LblSize;
    QString LblTime;
    QString LblTimeToGo;
    QString LblFileFail = QStringLiteral("0");
    QString LblFileNew = QStringLiteral("0");
    QString LblSizeNew;
    QString LblFileUpdated = QStringLiteral("0");
    QString LblSizeUpdated;
    int ProgressFile = 0; // the per-file bar, 0..100
    QString LblFile;
    QString LblFileSize;
    QStringList EdtErrors;
    // The transfer panel PnlFTP (filled by the upload).
    bool PnlFTP = false;
    QString LblProgressFTP;
    QStringList LbxFTPStatus;
    bool Timer = false; // the one-second timer runs

    [[nodiscard]] static QString InitialAction() { return QStringLiteral("Ermittlung der zu sichernden Dateien"); }
    // "Restzeit" while no estimate can be made.
    [[nodiscard]] static QString Unknown() { return QStringLiteral("–"); }
};

// The main window's run counters (reset before each write).
struct RunCounters {
    int FFileCountNew = 0;
    int FFileCountUpdated = 0;
    int FFileCountUpdatedLast = 0;
    qint64 FFileSizeAll = 0;
    qint64 FFileSizeNew = 0;
    qint64 FFileSizeUpdated = 0;
    qint64 FFileSizeMax = 0;
    // Old entries written again because their encryption was not the run's.
    int reEncrypted = 0;
};

// Learns of every change of the dialog's figures.
class ProgressObserver {
public:
    virtual ~ProgressObserver() = default;
    virtual void progressChanged(const ProgressFigures& figures) = 0;
};

// "12.345/..." texts of the dialog.
// ShortenPath: text unchanged when shorter than n characters; otherwise its
// first three characters, "..." and its last n - 5 characters cut back to
// start at their first "/" (when they hold one).
[[nodiscard]] QString ShortenPath(const QString& text, int n);

class ProgressTracker {
public:
    ProgressTracker(MessageService& messages, Clock clock);

    // Binds the handlers to the writer's (and its reader's) events. The
    // writer is also the dialog's ZIP: the one that BtnCancelClick cancels.
    void bind(archive::writer::TDADEve& zip);
    void setObserver(ProgressObserver* observer) { m_observer = observer; }

    // The start of a run: both lists empty, every counter 0. copiedFiles is
    // ChkProtForCopiedFiles (whether saved files are listed).
    void resetRun(bool copiedFiles);
    // The run creates the dialog (initial figures), shows it unless hidden,
    // hides it after the upload and releases it at its end.
    void createDialog(const QString& profileName, bool visible);
    void hideDialog();
    void releaseDialog();

    // ------------------------------------------------------------ handlers
    void ZIPStartZipInfo(int numFiles, qint64 totalBytes);
    void ZIPStartZip(const QString& fileName, qint64 uncompressedSize);
    // uaKeeping: entryPath/entrySize are the kept entry's stored path and
    // uncompressed size; uaReplacing: the replaced entry's recorded size.
    void ZIPUpdate(archive::writer::TUpdateAction action, int fileIndex, const QString& entryPath, qint64 entrySize);
    void ZIPEndZip(const QString& fileName, qint64 uncompressedSize);
    void ZIPFilePercentDone(int percent);
    void ZIPSkippingFile(archive::TSkipReason reason, const QString& fileName);
    void ZIPBadCRC(const QString& entryFileName);
    void ZIPStartUnZipInfo(int numFiles, qint64 totalBytes);
    void ZIPEndUnZip(int fileIndex);
    // The integrity test's share of its announced bytes, in percent.
    void ZIPTotalPercentDone(int percent);
    // The run starts the integrity test.
    void startTestPhase();

    // ------------------------------------------------------ dialog actions
    // Every second while the timer runs: elapsed and remaining time.
    void TimerTimer();
    // From the engine's message hook: TimerTimer once a second has passed
    // since the last tick (by the clock) while the timer runs.
    void tick();
    // "Abbrechen": asks "Sicherung abbrechen?"; Yes cancels the upload when
    // one runs, else the writer; No restarts the timer and moves both start
    // times by the time the question took.
    void BtnCancelClick();
    // Cancels at once, without asking (a signal to an unattended run).
    void cancelNow();
    // Appends one line to the dialog's error list.
    void LogError(const QString& error);

    // The upload phase (used by the FTP step): while set, cancelling stops
    // the transfer; ftpCancelRequested() then reads true.
    void setFTP(bool active);
    [[nodiscard]] bool FTP() const { return m_ftpActive; }
    [[nodiscard]] bool ftpCancelRequested() const { return m_ftpCancel; }

    // ---------------------------------------------------------------- state
    [[nodiscard]] const ProgressFigures& figures() const { return m_figures; }
    [[nodiscard]] ProgressFigures& figures() { return m_figures; }
    [[nodiscard]] const RunCounters& counters() const { return m_counters; }
    [[nodiscard]] QStringList& FFileListOK() { return m_listOK; }
    [[nodiscard]] QStringList& FFileListFail() { return m_listFail; }
    // Tells the observer that figures() was changed from outside.
    void changed();

    QDateTime BackupStartTime; // program-wide: the writer's start
    QDateTime PhaseStartTime;  // start of the current phase

private:
    void ShowFileProgress(const QString& name, qint64 size);
    void AddProcessedBytes(qint64 size);
    void showFailCount();
    void showNr();
    void showBytes();
    void startPhase(qint64 totalBytes, int numFiles);
    void startTimer();
    void takeBackStartedEntry();
    [[nodiscard]] qint64 elapsedMs(const QDateTime& since) const;

    MessageService& m_messages;
    Clock m_clock;
    archive::writer::TDADEve* m_zip = nullptr;
    ProgressObserver* m_observer = nullptr;

    ProgressFigures m_figures;
    RunCounters m_counters;
    QStringList m_listOK;
    QStringList m_listFail;
    bool m_copiedFiles = true;
    QDateTime m_lastTick;

    // The current phase (writing, then the test): entries started of those
    // announced, and bytes done of those announced.
    qint64 m_nr = 0;
    qint64 m_nrMax = 0;
    qint64 m_phaseBytes = 0;
    qint64 m_phaseBytesMax = 0;
    qint64 m_fileBytes = 0; // the done part of the entry being written
    bool m_testPhase = false;
    // The byte rate behind "Restzeit": bytes per millisecond, smoothed over
    // samples at least a second apart; negative while unknown.
    double m_rate = -1.0;
    QDateTime m_sampleTime;
    qint64 m_sampleBytes = 0;
    [[nodiscard]] qint64 bytesDone() const;
    void sampleRate();

    // An announced replacement not yet started: the entry and its size.
    struct PendingReplace {
        int fileIndex;
        qint64 size;
    };
    std::optional<PendingReplace> m_pendingReplace;
    // The entry between its OnStartZip and its OnEndZip.
    struct StartedEntry {
        QString fileName;
        qint64 size;
        bool isNew;
        qint64 replacedSize;
    };
    std::optional<StartedEntry> m_started;

    bool m_ftpActive = false;
    bool m_ftpCancel = false;
};

} // namespace app
