// SPDX-License-Identifier: GPL-3.0-or-later
// The backup run (BtnBackupClick): the current profile of a MainController
// turned into an archive, a report and advanced statistics.
//
// Phases, in order:
//   skipping   a profile with "Nicht im Akkubetrieb" (ChkNotOnBattery) is
//              not run while the computer runs on battery (power_state.h):
//              the page "Protokoll" and the history say so
//              ("Sicherung übersprungen: Der Computer läuft im
//              Akkubetrieb."), a window run in front of the user also in a
//              box, and the outcome is Completed (an unattended run ends
//              with exit status 0: nothing failed). Unknown power: the run
//              goes ahead;
//   checking   an empty selection, a password that differs from its repeat
//              or cannot be decrypted here, an empty password with
//              encryption checked that the user does not confirm (the
//              window asks; RunView::confirmUnencryptedArchive), a missing target (the target
//              dialog), a missing split size, the extension, the target
//              folder (created on request): each stops the run with its
//              message before anything is touched;
//   preparing  the writer's file list and settings (an archive left
//              unencrypted for want of a password is a report error), the date-stamped name,
//              the temporary folder, erasing a removable medium, deleting
//              the old archive (only a ZIP archive); the engine's thread
//              count and, for a gentle run, the lowered priority of the
//              run's thread, inherited by the engine's workers
//              (run_priority.h; a refusal is a report error);
//   writing    the progress dialog, the shutdown block, Zip or MakeNewSFX,
//              the deletion of an empty archive, the integrity test, the
//              split, deleting old stamped archives (only after a complete,
//              sound new archive), the missing source folders;
//   finishing  the report (shown, saved by policy), the upload (a failed
//              upload becomes a line of the report, which is then shown
//              and saved again), the statistics;
//   cleaned up the shutdown block lifted, the I/O priority set back, the
//              window enabled, the dialog released; then the sound, the report page and the shutdown
//              (once the view confirms it: RunView::confirmShutdown).
// An error while writing or finishing (a cancel included) cleans up and
// skips everything after it: no report, no upload, no statistics, no sound,
// no shutdown. Every error ends in the application's error handler ("Fehler")
// with its German text; a cancel is no error: the page "Protokoll" says that
// the run was cancelled, and an information box "Die Sicherung wurde
// abgebrochen." tells the user.
//
// The runner lives as long as the main window; its writer ZIP, the progress
// figures and the last report persist from one run to the next.
#pragma once

#include "app/run/backup_report.h"
#include "app/run/main_controller.h"
#include "app/run/medium_prompt.h"
#include "app/run/power_state.h"
#include "app/run/progress_tracker.h"
#include "app/run/run_history.h"
#include "app/run/run_notifier.h"
#include "app/run/run_outcome.h"
#include "app/run/run_services.h"
#include "app/run/split_parts.h"

#include "archive/writer/zip_writer.h"
#include "platform/thread_priority.h"

#include <QElapsedTimer>
#include <QString>

#include <functional>
#include <optional>

namespace app {

class FileDialogService;
class MessageService;

// Everything of the surroundings a run uses besides messages and dialogs.
struct BackupRunServices {
    SystemSession& session;
    SoundPlayer& sound;
    FtpUploadStep& upload;
    RunView& view;
    // The engine's message hook: the window processes its events here (the
    // progress dialog's timer and cancel button). May be empty.
    std::function<void()> processEvents;
    // True once the run is to be cancelled without asking (SIGINT, SIGTERM
    // of an unattended run). May be empty.
    std::function<bool()> cancelRequested;
    // Asks for each medium of a spanned backup. Null: a box of the message
    // service (the window).
    MediumPrompt* mediumPrompt = nullptr;
    // Tells the desktop how a run ended that nobody watched. Null: nothing
    // is notified.
    DesktopNotifications* notifications = nullptr;
    // The power supply, asked before a run of a profile with "Nicht im
    // Akkubetrieb". Null: never on battery.
    PowerSource* power = nullptr;
};

// The message texts of the run that tests and the window layer refer to.
[[nodiscard]] QString ShutdownBlockReason(); // "Es wird eine Sicherung durchgeführt."
[[nodiscard]] QString SfxStubName();         // "sfx32pro.bin"
// The report's error line of a run that writes an unencrypted archive
// although ChkEncrypt is checked, because no password was given.
[[nodiscard]] QString UnencryptedArchiveReportLine();
// Whether a run of fields writes such an archive: ChkEncrypt checked, the
// password empty (and not merely undecryptable here, which stops the run).
[[nodiscard]] bool WritesUnencryptedArchive(const ProfileFields& fields);

// The largest self-extracting archive that is still usable (2 GiB - 1).
inline constexpr qint64 MaxSfxArchiveSize = (qint64{1} << 31) - 1;

class BackupRunner {
public:
    BackupRunner(MessageService& messages, FileDialogService& dialogs, Clock clock, BackupRunServices services);
    BackupRunner(const BackupRunner&) = delete;
    BackupRunner& operator=(const BackupRunner&) = delete;

    // Runs a backup of controller's current profile. Completed: no error
    // lines; CompletedWithErrors: the report lists errors; Failed: the run
    // was refused, failed or was cancelled (its error was shown).
    RunOutcome BtnBackupClick(MainController& controller);

    // The writer ZIP of the main window.
    [[nodiscard]] archive::writer::TDADEve& ZIP() { return m_zip; }
    // The progress dialog's figures and the run's counters.
    [[nodiscard]] ProgressTracker& progress() { return m_progress; }
    // The page "Protokoll" of the last run: its report, or the page of a
    // cancelled or failed run (a run refused by its checks leaves it).
    [[nodiscard]] const ReportPage& reportPage() const { return m_report; }
    // How the last run ended; none when its checks refused it (their
    // message said why) or before the first run.
    [[nodiscard]] const std::optional<RunResult>& lastRun() const { return m_lastRun; }
    // R: the report saved by the last run ("" when none was saved).
    [[nodiscard]] const QString& reportPath() const { return m_reportPath; }
    // The archive the last run wrote (the writer's ZipName after the run).
    [[nodiscard]] const QString& archivePath() const { return m_archivePath; }
    // The history entry the last run was kept in ("" when none was kept:
    // a run refused by its checks, or no data folder).
    [[nodiscard]] const QString& historyFile() const { return m_historyFile; }
    // Whether the last run was cancelled (by the user, a signal, or a
    // medium prompt that was cancelled).
    [[nodiscard]] bool wasCancelled() const { return m_cancelled; }
    // The web address in the join batch of split archives.
    void setMakerWebAddress(const QString& address) { m_makerWebAddress = address; }

    // The target dialog (BtnZielClick): a confirmed choice goes into EdtZiel
    // and marks the profile modified.
    void BtnZielClick(ProfileEditor& editor);
    // Before each further disk of a spanned archive (diskNum > 1; the first
    // one was prepared before writing): erases the disk when
    // ChkDiskSpanErase is checked and the drive is removable, asking first
    // unless /L.
    void ZIPPrepareNextDisk(MainController& controller, int diskNum);
    // Before each disk of a spanned archive is written or read: asks for the
    // medium. fileName keeps the archive's name, or becomes empty to cancel.
    // Where nobody can be asked, the first disk written is the medium at the
    // target; any other cancels and the report says why.
    void ZIPGetNextDisk(int diskNum, std::string& fileName);
    // The engine's message hook: a file that shrank while it was read becomes
    // a report line; every other message a box of the message service.
    [[nodiscard]] int ZIPHandleMessage(int messageId, const std::string& msg1, const std::string& msg2, unsigned flags);

private:
    // True when the run is skipped on battery (see the file comment).
    [[nodiscard]] bool skippedOnBattery(MainController& controller);
    [[nodiscard]] bool checkProfile(MainController& controller);
    void prepare(MainController& controller);
    // Before anything is deleted or written: no link at the archive's name,
    // and with splitting no file of a part's name that an earlier split of
    // this archive did not make. Throws AppError.
    void checkTargetNames(const ProfileFields& f);
    void eraseTarget(MainController& controller, const QString& path);
    [[nodiscard]] RunOutcome writeAndFinish(MainController& controller);
    void write(MainController& controller);
    void finish(MainController& controller);
    // Fills the page "Protokoll" from figures, tells the window and saves the
    // report when the policy asks for it (setting m_reportPath).
    void publishReport(MainController& controller, const RunFigures& figures);
    void cleanUp(MainController& controller);
    void cancelled(MainController& controller);
    // An error ended the run: the page names the reason (after the figures
    // when the run had reached its report).
    void failed(MainController& controller, const QString& reason);
    void afterRun(MainController& controller);
    // The run ended (m_lastRun and the page are set): keeps it in the
    // profile's history and notifies the desktop when nobody watched.
    void recordRun(MainController& controller);
    void processMessages();
    // Runs an operation of the writer that may ask for media; a cancel
    // because nobody could be asked becomes the report's line. False then.
    template <class Operation> bool askingForMedia(Operation&& operation);
    [[nodiscard]] QDateTime now() const { return m_clock(); }

    MessageService& m_messages;
    FileDialogService& m_dialogs;
    MessageMediumPrompt m_boxPrompt;
    Clock m_clock;
    BackupRunServices m_services;
    archive::writer::TDADEve m_zip;
    ProgressTracker m_progress;
    ReportPage m_report;
    QString m_reportPath;
    QString m_archivePath;
    QString m_makerWebAddress{DefaultMakerWebAddress};

    // Local to one run.
    QString m_target;                       // folder and name pattern of the archive, as the profile gives them
    QString m_zipName;                      // ZipName as the run computed it
    bool m_written = false;                 // the writer produced an archive
    int m_entryCount = 0;                   // entries of the archive written
    qint64 m_archiveSize = 0;               // bytes of the archive written (0: none, or incomplete)
    qint64 m_durationMs = 0;                // from the writer's start to the run's end
    MainController* m_controller = nullptr; // during a run
    bool m_writingArchive = false;          // inside Zip or MakeNewSFX
    bool m_firstDiskTaken = false;          // the first disk was taken without asking
    int m_missingMedium = 0;                // the disk nobody could be asked for
    QDateTime BackupEndTime;
    bool m_cancelled = false; // the last run was cancelled
    QString m_historyFile;
    ArchiveTest m_test = ArchiveTest::NotTested; // the archive test after writing
    bool m_gentle = false;                       // the run lowered its thread's priority
    platform::ThreadPriority m_priorityBefore;   // to set back after the run
    std::optional<RunResult> m_lastRun;
    QDateTime m_runStart;      // the click, then the writer's start
    QElapsedTimer m_sinceTick; // real time since the progress timer was last given a tick
    // How often, in milliseconds of real time, the engine's message hook
    // gives the progress timer a tick.
    static constexpr qint64 TickPollMs = 100;
    qint64 m_stubSize = 0;       // the self-extractor in front of the archive
    bool m_reportFilled = false; // this run filled the page from m_figures
    RunFigures m_figures;        // the figures of the page
};

} // namespace app
