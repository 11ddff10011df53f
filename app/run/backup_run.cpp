// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/run/backup_run.h"

#include "app/app_error.h"
#include "app/engine_strings.h"
#include "app/message_service.h"
#include "app/profile/availability.h"
#include "app/profile/explorer_places.h"
#include "app/profile/profile_io.h"
#include "app/run/archive_check.h"
#include "app/run/backup_target.h"
#include "app/run/ftp_upload_step.h"
#include "app/run/remote_upload_step.h"
#include "app/run/run_password.h"
#include "app/run/run_priority.h"
#include "archive/concurrency/worker_pool.h"
#include "archive/format/errors.h"
#include "platform/codepage.h"
#include "platform/drives.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/terminal.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace app {

using archive::writer::TDADEve;

QString ShutdownBlockReason()
{
    return QStringLiteral("Es wird eine Sicherung durchgeführt.");
}

QString SfxStubName()
{
    return QStringLiteral("sfx32pro.bin");
}

QString UnencryptedArchiveReportLine()
{
    return QStringLiteral("Das Archiv ist nicht verschlüsselt, da kein Passwort angegeben wurde "
                          "(die Verschlüsselung ist im Profil eingeschaltet).");
}

// Only an unencrypted archive that the profile asks to encrypt counts: ChkEncrypt on, with EdtPsw
// and EdtPswSealed both empty. With ChkEncrypt off the result is false, so no confirmation and no
// report line follow. checkProfile uses it to ask the user, and prepare uses it to add
// UnencryptedArchiveReportLine to the run's failures.
bool WritesUnencryptedArchive(const ProfileFields& fields)
{
    // A password that cannot be decrypted here stops the run instead.
    return fields.ChkEncrypt && fields.EdtPsw.isEmpty() && fields.EdtPswSealed.isEmpty();
}

// The writer's callbacks below capture this and lead into the runner's own handlers, so engine
// events during Zip, MakeNewSFX or the test reach processMessages, the disk handlers and the
// message box.
BackupRunner::BackupRunner(MessageService& messages, FileDialogService& dialogs, Clock clock,
                           BackupRunServices services)
    : m_messages(messages), m_dialogs(dialogs), m_boxPrompt(messages), m_clock(std::move(clock)),
      m_services(std::move(services)), m_progress(messages, m_clock)
{
    // The writer settings every backup run starts from; the profile's own
    // settings are put on top of them for each run.
    m_zip.OverwriteMode = archive::reader::ifNewer;
    m_zip.FlushFilesOnClose = true;
    m_zip.PackLevel = 9;
    m_zip.Recurse = true;
    m_zip.SetStorePaths(true);
    m_zip.SetIncludeHiddenFiles(true);
    m_zip.SetIncludeSysFiles(true);
    // Both date filters start off; ApplyWriterSettings in prepare puts the profile's own choice on
    // top for each run.
    m_zip.FilterByDateFrom = false;
    m_zip.FilterByDateTo = false;
    // Source files are read while nobody else writes them (start-up).
    m_zip.FileOpenMode = platform::fmOpenRead | platform::fmShareDenyWrite;
    // An entry whose encryption is not the run's is written again also when
    // its file was not read (gone, filtered): from its own data.
    m_zip.ReEncryptKeptEntries = true;
    // Called by the engine for every entry, so cancelling, the progress tick and event pumping all
    // happen during long writes.
    m_zip.OnProcessMessages = [this] { processMessages(); };
    // A spanned archive asks here for its next medium; ZIPGetNextDisk refuses by clearing
    // fileName.
    m_zip.OnGetNextDisk = [this](archive::reader::TZEZIrUzo&, int diskNum, std::string& fileName) {
        ZIPGetNextDisk(diskNum, fileName);
    };
    // m_controller is set only while BtnBackupClick runs. Outside a run the preparation of the
    // next disk, which may erase it, is skipped.
    m_zip.OnPrepareNextDisk = [this](TDADEve&, int diskNum) {
        if (m_controller != nullptr) {
            ZIPPrepareNextDisk(*m_controller, diskNum);
        }
    };
    // The engine's message becomes a dialog, and the pressed button returns to it as a
    // Windows-style IDOK/IDYES/IDNO/IDCANCEL in result.
    m_zip.OnHandleMessage = [this](archive::reader::TZEZIrUzo&, int messageId, const std::string& msg1,
                                   const std::string& msg2, unsigned flags,
                                   int& result) { result = ZIPHandleMessage(messageId, msg1, msg2, flags); };
    // Hooks the progress tracker to the writer's events, so its counters and lists fill during the
    // run and finish reads them afterwards.
    m_progress.bind(m_zip);
}

void BackupRunner::processMessages()
{
    // A cancel request is acted on only when the service offers the check, the check says yes, and
    // the progress already has figures.
    if (m_services.cancelRequested && m_services.cancelRequested() && m_progress.figures().exists) {
        m_progress.cancelNow();
    }
    // The engine comes here for every entry, the times shown change once a
    // second, and the run's clock reads local time, which costs a look at
    // the time zone's file each time: the tick is given a few times a second.
    if (!m_sinceTick.isValid() || m_sinceTick.elapsed() >= TickPollMs) {
        // An invalid timer means this is the first call, so the first tick comes at once; after
        // that, ticks are at least TickPollMs apart.
        m_sinceTick.start();
        m_progress.tick();
    }
    // Without a processEvents service the window is not repainted during the run.
    if (m_services.processEvents) {
        m_services.processEvents();
    }
}

// Steps in order: skip on battery, check the profile, prepare the writer, then write and finish. A
// skip counts as Completed. A failed check returns Failed without a page or history entry, since
// checkProfile has already told the user.
RunOutcome BackupRunner::BtnBackupClick(MainController& controller)
{
    // The Forget guard resets m_controller on every way out, throws included, so a later disk
    // callback never sees a controller from an earlier run.
    m_controller = &controller;
    const struct Forget {
        MainController*& controller;
        ~Forget() { controller = nullptr; }
    } forget{m_controller};
    // Every per-run field is reset before anything can throw, so failed() and recordRun never
    // report values left over from the last run.
    m_cancelled = false;
    m_lastRun.reset();
    m_runStart = now();
    m_reportFilled = false;
    m_stubSize = 0;
    m_historyFile.clear();
    m_test = ArchiveTest::NotTested;
    m_written = false;
    try {
        if (skippedOnBattery(controller)) {
            return RunOutcome::Completed;
        }
        if (!checkProfile(controller)) {
            return RunOutcome::Failed;
        }
        prepare(controller);
        return writeAndFinish(controller);
    } catch (const archive::EUserCanceled&) {
        cancelled(controller);
    } catch (const std::exception& error) {
        // The failure is recorded in the history before the controller's exception handler sees
        // the reason.
        const QString reason = errorText(error);
        failed(controller, reason);
        recordRun(controller);
        controller.ApplicationEvents1Exception(reason);
    }
    // Both a cancel and a failure end here with Failed.
    return RunOutcome::Failed;
}

void BackupRunner::cancelled(MainController& controller)
{
    // A cancel is no error: the page says so, and the user is told.
    m_cancelled = true;
    // A cancelled run counts no files, bytes or errors; its duration runs from m_runStart up to
    // now.
    m_lastRun = RunResult{RunEnd::Cancelled, 0, 0, m_runStart.msecsTo(now()), 0, QString()};
    m_report = CancelledReportPage(m_runStart, now(), controller.editor().locale());
    // No saved report belongs to the cancelled page.
    m_reportPath.clear();
    m_services.view.reportChanged();
    recordRun(controller);
    m_messages.TaskMessageDlg(BackupCancelledText(), QString(), MessageKind::Information, 0, MessageButton::Ok);
}

void BackupRunner::failed(MainController& controller, const QString& reason)
{
    // A failure counts as one error with its reason, whatever was counted before.
    m_lastRun = RunResult{RunEnd::Failed, 0, 0, m_runStart.msecsTo(now()), 1, reason};
    const QLocale& locale = controller.editor().locale();
    // m_reportFilled is set by publishReport. If the failure came after the report was built, for
    // example while saving it or in an upload, the reason joins the run's failures and the full
    // page is rebuilt with the failure status. m_reportPath then keeps naming the report already
    // saved.
    if (m_reportFilled) {
        m_figures.FFileListFail.append(reason);
        m_report = FillReportPage(m_figures, locale);
        m_report.LblStatus = FailedRunStatus(reason);
    } else {
        // Before any report existed, only start, end and reason can be shown.
        m_report = FailedReportPage(m_runStart, now(), reason, locale);
        m_reportPath.clear();
    }
    m_services.view.reportChanged();
}

// ------------------------------------------------------------------ checking

bool BackupRunner::skippedOnBattery(MainController& controller)
{
    // Only a power service that answers a definite true skips the run. A missing service, or the
    // option switched off, lets it go ahead.
    if (!controller.editor().fields().ChkNotOnBattery || m_services.power == nullptr ||
        m_services.power->onBattery() != true) {
        return false;
    }
    const QString reason = OnBatteryReason();
    // A skip has no duration and no errors, but it is still recorded in the history and may raise
    // a notice.
    m_lastRun = RunResult{RunEnd::Skipped, 0, 0, 0, 0, reason};
    m_report = SkippedReportPage(m_runStart, now(), reason, controller.editor().locale());
    m_reportPath.clear();
    m_services.view.reportChanged();
    recordRun(controller);
    // An automatic run skips silently.
    if (!controller.isAutoRun()) {
        m_messages.TaskMessageDlg(QStringLiteral("Sicherung übersprungen"), reason, MessageKind::Information, 0,
                                  MessageButton::Ok);
    }
    return true;
}

void BackupRunner::BtnZielClick(ProfileEditor& editor)
{
    const QString current = editor.fields().EdtZiel;
    FileDialogOptions options;
    options.title = QStringLiteral("Zieldatei wählen");
    options.filter = QStringLiteral("Archivdateien (*.zip)|*.zip|Alle Dateien (*.*)|*.*");
    options.defaultSuffix = QStringLiteral("zip");
    // With a target already set, the dialog opens in its folder, and the file name is the text
    // after that folder's prefix.
    if (!current.isEmpty()) {
        options.folder = folderOf(current);
        options.fileName = current.mid(options.folder.size());
    } else {
        // With no target yet, the dialog starts in a folder chosen from the home folder and the
        // mounted volumes.
        options.folder = NewArchiveFolder(QDir::homePath(), MountedVolumes());
    }
    const std::optional<QString> chosen = m_dialogs.getSaveFileName(options);
    // A cancelled or empty choice leaves EdtZiel as it was. A choice passes through EdtZielChange
    // so the editor takes note of it.
    if (chosen && !chosen->isEmpty()) {
        editor.fields().EdtZiel = *chosen;
        editor.EdtZielChange();
    }
}

// True only when the run may go ahead. On each false the user has been told, or the user chose to
// stop, except for an empty source list, which stops silently. stopAt shows the page, focuses the
// control, shows an error box and returns false.
bool BackupRunner::checkProfile(MainController& controller)
{
    ProfileEditor& editor = controller.editor();
    ProfileFields& f = editor.fields();
    RunView& view = m_services.view;
    const auto stopAt = [&](MainPage page, const QString& control, const QString& caption, const QString& text) {
        view.showPage(page);
        view.focusControl(control);
        m_messages.TaskMessageDlg(caption, text, MessageKind::Error, 0, MessageButton::Ok);
        return false;
    };

    if (f.ListView.isEmpty()) {
        return false;
    }
    // The message differs by whether the profile has a keychain reference: with one, both the
    // keychain and the sealed copy failed.
    if (PasswordUnavailable(f)) {
        const QString reason =
            f.EdtPswRef.isEmpty()
                ? QStringLiteral("Das Passwort dieses Sicherungsprofils kann auf diesem Rechner nicht "
                                 "entschlüsselt werden.")
                : QStringLiteral("Das Passwort dieses Sicherungsprofils ist weder im Schlüsselbund erreichbar "
                                 "noch kann seine versiegelte Kopie auf diesem Rechner entschlüsselt werden.");
        return stopAt(MainPage::Profileinstellungen, QStringLiteral("EdtPsw"),
                      QStringLiteral("Passwort nicht verfügbar"),
                      reason + QStringLiteral(" Bitte geben Sie das Passwort neu ein. Ein "
                                              "unverschlüsseltes Archiv wird nicht geschrieben."));
    }
    // The two password fields must match only when the profile encrypts.
    if (f.ChkEncrypt && f.EdtPsw != f.EdtPsw2) {
        return stopAt(MainPage::Profileinstellungen, QStringLiteral("EdtPsw"),
                      QStringLiteral("Passwort und Wiederholung abweichend"),
                      QStringLiteral("Passwort und Wiederholung müssen identisch sein."));
    }
    // The automatic run of start-up is unattended: nobody could answer.
    if (WritesUnencryptedArchive(f) && !controller.isAutoRun() && !view.confirmUnencryptedArchive()) {
        view.showPage(MainPage::Profileinstellungen);
        view.focusControl(QStringLiteral("EdtPsw"));
        return false;
    }
    // An empty target offers the file dialog once; if the user leaves it empty, the run stops.
    if (f.EdtZiel.isEmpty()) {
        BtnZielClick(editor);
        if (f.EdtZiel.isEmpty()) {
            return false;
        }
    }
    if (!TargetHasFileName(f.EdtZiel)) {
        return stopAt(MainPage::Profileinstellungen, QStringLiteral("EdtZiel"),
                      QStringLiteral("Kein Archivname angegeben"),
                      QStringLiteral("Kein Archivname angegeben: das Ziel \"%1\" nennt nur ein Verzeichnis. Bitte "
                                     "geben Sie auch den Namen der Archivdatei an.")
                          .arg(f.EdtZiel));
    }
    // The availability rules run on a copy, so the editor's fields stay as typed; only the
    // resulting control states are used.
    ProfileFields copy = f;
    const ControlStates states = ApplyAvailabilityRules(copy, now());
    bool isNumber = false;
    // When split is both available and ticked, the size must parse as a positive number. "abc",
    // "0" and "-5" all stop the run.
    const qint64 splitSize = f.EdtSplitSize.toLongLong(&isNumber);
    if (states.ChkSplit && f.ChkSplit && (!isNumber || splitSize <= 0)) {
        return stopAt(MainPage::ErweiterteEinstellungen, QStringLiteral("EdtSplitSize"),
                      QStringLiteral("Dateigröße fehlt"),
                      QStringLiteral("Wenn die Archivdatei in mehrere Dateien aufgeteilt werden soll muss eine "
                                     "Dateigröße angegeben werden."));
    }
    // A relative target lies beside the profile file, wherever the program
    // was started from.
    const QString profile = editor.FProfName();
    // An unsaved profile has no folder, so a relative target cannot be expanded against it; the
    // absolute-path check further down catches that case.
    const QString profileFolder = profile.isEmpty() ? QString() : QFileInfo(profile).absolutePath() + QLatin1Char('/');
    const QString programFolder = controller.environment().programFolder;
    const QString withExtension = TargetWithZipExtension(f.EdtZiel);
    // The target is expanded with its ".zip" extension, against the program and profile folders.
    const QString target = ExpandTarget(withExtension, programFolder, profileFolder);
    // The archive as the run will name it, against the name as typed.
    const QString archive = ArchiveName(target, f, now());
    // The name checked is the final file: the self-extracting name when ChkSfx is on. It is
    // checked against the typed target, expanded the same way.
    if (states.ChkSplit && f.ChkSplit &&
        IsSplitSetName(f.ChkSfx ? SelfExtractingName(archive) : archive,
                       ExpandTarget(f.EdtZiel, programFolder, profileFolder).trimmed())) {
        return stopAt(MainPage::Profileinstellungen, QStringLiteral("EdtZiel"), QStringLiteral("Archivname"),
                      QStringLiteral("Der Archivname kollidiert mit den Namen der Teildateien: \"%1\" wäre auch "
                                     "der Name einer Datei, die beim Aufteilen des Archivs geschrieben wird. Bitte "
                                     "wählen Sie einen anderen Archivnamen.")
                          .arg(f.EdtZiel));
    }
    // Only a target starting with '/' is taken as absolute.
    if (!target.startsWith(QLatin1Char('/'))) {
        return stopAt(MainPage::Profileinstellungen, QStringLiteral("EdtZiel"), QStringLiteral("Ziel ohne Ordner"),
                      QStringLiteral("Das Ziel \"%1\" ist ein relativer Pfad. Relative Pfade gelten vom Ordner "
                                     "der Profildatei aus, und dieses Profil ist noch nicht gespeichert. Bitte "
                                     "speichern Sie das Profil oder geben Sie einen vollständigen Pfad an.")
                          .arg(f.EdtZiel));
    }
    // The added extension is written back to the profile, and announced, only after the name
    // checks passed.
    if (withExtension != f.EdtZiel) {
        f.EdtZiel = withExtension;
        editor.EdtZielChange();
    }
    // m_target is the base for prepare's archive name and for the rotation set of old archives.
    m_target = target;

    const QString folder = folderOf(m_target);
    // A folder of a medium that is not plugged in would land on the system disk.
    if (platform::unmountedMediumOf(toBytes(folder))) {
        return stopAt(MainPage::Profileinstellungen, QStringLiteral("EdtZiel"),
                      QStringLiteral("Datenträger nicht eingehängt"),
                      QStringLiteral("Der Datenträger für \"%1\" ist nicht eingehängt. Bitte schließen Sie ihn an "
                                     "und starten Sie die Sicherung erneut.")
                          .arg(folder));
    }
    // If the folder exists, the run goes ahead. Otherwise the user is asked whether to create it,
    // and "No" stops on the target field.
    if (platform::directoryExists(toBytes(folder))) {
        return true;
    }
    const MessageResult answer = m_messages.TaskMessageDlg(
        QStringLiteral("Zielverzeichnis erstellen"),
        QStringLiteral("Das Zielverzeichnis \"%1\" ist nicht vorhanden.\n\nSoll das Verzeichnis erstellt werden?")
            .arg(folder),
        MessageKind::Confirmation, 0, MessageButton::Yes | MessageButton::No);
    if (answer != MessageResult::Yes) {
        view.showPage(MainPage::Profileinstellungen);
        view.focusControl(QStringLiteral("EdtZiel"));
        return false;
    }
    // The folder is checked again after creating it, so a call that reports success without a
    // folder still stops the run.
    if (!platform::forceDirectories(toBytes(folder)) || !platform::directoryExists(toBytes(folder))) {
        m_messages.TaskMessageDlg(
            QStringLiteral("Verzeichniserstellung fehlgeschlagen"),
            QStringLiteral("Beim Erstellen des Verzeichnisses \"%1\" ist ein Fehler aufgetreten.").arg(folder),
            MessageKind::Error, 0, MessageButton::Ok);
        view.showPage(MainPage::Profileinstellungen);
        view.focusControl(QStringLiteral("EdtZiel"));
        return false;
    }
    return true;
}

// ----------------------------------------------------------------- preparing

void BackupRunner::prepare(MainController& controller)
{
    // m_zip is reused from run to run, so its lists and names are set anew here.
    const ProfileFields& f = controller.editor().fields();
    // The directory of the last run's archive may be stale (the file may be
    // deleted or replaced before this run writes): the writer reads it anew.
    m_zip.ClearZip();
    m_zip.FilesList = BuildFilesList(f.ListView);
    m_zip.ExcludeList.clear();
    for (const QString& line : f.EdtIgnore) {
        m_zip.ExcludeList.push_back(toBytes(line));
    }
    // The profile's settings go on top of the constructor's defaults; today's date is passed
    // along.
    ApplyWriterSettings(m_zip, f, now().date());
    // From the stored hash, the writer's last password and the newly typed one, it works out
    // whether the password changed and which old one to keep for the writer.
    const RunPasswords passwords =
        PasswordsOfRun(f.PswHash, m_zip.Password, platform::passwordToAnsi(toBytes(f.EdtPsw)).value_or(std::string()));
    m_zip.RenewPassword = passwords.changed;
    m_zip.OldPassword = passwords.old;
    // The archive name is worked out once per run; it is used for the SFX name, the temp path, the
    // erase and delete steps, and, through m_archivePath, the report.
    m_zipName = ArchiveName(m_target, f, now());
    // Symbolic links and foreign split files stop the run before the name is handed to the writer
    // and before anything is erased or deleted.
    checkTargetNames(f);
    m_zip.SetZipName(toBytes(m_zipName));
    m_zip.TempPath = toBytes(TempPathFor(controller.settings(), f.ChkDiskSpan, m_zipName));

    // The progress lists start empty. The unencrypted-archive line, when it applies, is the first
    // failure of the run.
    m_progress.resetRun(f.ChkProtForCopiedFiles);
    if (WritesUnencryptedArchive(f)) {
        m_progress.FFileListFail().append(UnencryptedArchiveReportLine());
    }
    m_written = false;
    m_entryCount = 0;
    m_archiveSize = 0;
    m_durationMs = 0;
    // m_archivePath holds the computed name until write replaces it with the name the writer used.
    m_archivePath = m_zipName;

    // Here only the first medium is erased; later media are erased in ZIPPrepareNextDisk.
    if (f.ChkDiskSpan && f.ChkDiskSpanErase) {
        eraseTarget(controller, m_zipName);
    }
    // An existing file is deleted only if it is a ZIP archive; any other file stops the run with
    // an AppError.
    if (f.ChkDeleteBeforeZIP && platform::fileExists(toBytes(m_zipName))) {
        if (!IsZipArchive(m_zipName)) {
            throw AppError(QStringLiteral("Die Datei \"%1\" ist kein ZIP-Archiv und wird nicht gelöscht "
                                          "(\"Archiv vor Sicherung löschen\"). Die Sicherung wurde nicht "
                                          "durchgeführt; bitte wählen Sie einen anderen Archivnamen.")
                               .arg(m_zipName));
        }
        platform::deleteFile(toBytes(m_zipName));
    }

    // Last, as nothing after it throws before cleanUp sets it back.
    const RunPriority priority =
        PriorityOfRun(controller.settings(), controller.isAutoRun(), archive::concurrency::WorkerPool::threadsFor(0));
    m_zip.ThreadCount = priority.threads;
    // m_gentle is set before lowering the priority, so cleanUp restores it even if the lowering
    // was only partly refused. A refusal becomes a failure line, but the run goes on.
    if (priority.gentle) {
        m_gentle = true;
        const int refused = platform::lowerThreadPriority(GentleNice, m_priorityBefore);
        if (refused != 0) {
            m_progress.FFileListFail().append(GentleRunRefusedLine(refused));
        }
    }
}

void BackupRunner::checkTargetNames(const ProfileFields& f)
{
    // The writer replaces an archive under its name; a link planted there
    // (a shared folder) must not lead it elsewhere.
    const QString archive = f.ChkSfx ? SelfExtractingName(m_zipName) : m_zipName;
    for (const QString& name : {m_zipName, archive}) {
        if (platform::isSymbolicLink(toBytes(name))) {
            throw AppError(QStringLiteral("An der Stelle der Archivdatei \"%1\" liegt eine symbolische "
                                          "Verknüpfung. Ihr wird nicht gefolgt; die Sicherung wurde nicht "
                                          "durchgeführt.")
                               .arg(name));
        }
    }
    // A file that looks like a split part but does not belong to this archive stops the run.
    if (f.ChkSplit) {
        const QString foreign = ForeignSplitFile(archive);
        if (!foreign.isEmpty()) {
            throw AppError(ForeignSplitFileText(foreign));
        }
    }
}

void BackupRunner::eraseTarget(MainController& controller, const QString& path)
{
    const QString root = RemovableRootOf(path);
    // A path that is not on a removable medium is never erased, and no confirmation is asked for
    // it.
    if (root.isEmpty()) {
        return; // only a removable medium is ever erased
    }
    // The confirmation can be switched off. "No" skips the erase but leaves the run going.
    if (!controller.FHideEraseConfirmation) {
        const MessageResult answer =
            m_messages.TaskMessageDlg(QStringLiteral("Datenträger löschen?"),
                                      QStringLiteral("Soll der Wechseldatenträger \"%1\" gelöscht werden?").arg(root),
                                      MessageKind::Confirmation, 0, MessageButton::Yes | MessageButton::No);
        if (answer != MessageResult::Yes) {
            return;
        }
    }
    EraseRemovableDrive(root);
}

void BackupRunner::ZIPPrepareNextDisk(MainController& controller, int diskNum)
{
    // Disk 1 was erased in prepare, so only the media from the second on are erased here.
    if (diskNum > 1 && controller.editor().fields().ChkDiskSpanErase) {
        eraseTarget(controller, fromBytes(m_zip.ZipName()));
    }
}

void BackupRunner::ZIPGetNextDisk(int diskNum, std::string& fileName)
{
    // A prompt from the services replaces the message-box prompt when one is given.
    MediumPrompt& prompt = m_services.mediumPrompt != nullptr ? *m_services.mediumPrompt : m_boxPrompt;
    switch (prompt.askForMedium(diskNum, fromBytes(fileName))) {
    case MediumAnswer::Inserted:
        return;
    // An empty fileName refuses the medium. m_missingMedium stays 0, so askingForMedia lets the
    // resulting cancel through as the user's cancel.
    case MediumAnswer::Cancelled:
        fileName.clear();
        return;
    case MediumAnswer::Unavailable:
        // Only while Zip is writing, and only once per run, an unavailable first disk is accepted,
        // because the target itself holds it. Any other unavailable disk is noted, so its cancel
        // becomes a report line.
        if (m_writingArchive && diskNum == 1 && !m_firstDiskTaken) {
            m_firstDiskTaken = true; // the medium at the target
            return;
        }
        m_missingMedium = diskNum;
        fileName.clear();
        return;
    }
}

int BackupRunner::ZIPHandleMessage(int messageId, const std::string& msg1, const std::string& msg2, unsigned flags)
{
    using namespace archive::reader;
    // A source file that shrank while being read gives no dialog: the escaped name (msg2) and a
    // note go into the failures and the log, and the engine gets IDOK.
    if (messageId == archive::writer::MsgSourceShrank) {
        const QString line = QStringLiteral("%1 - %2").arg(
            fromBytes(platform::escapeControlChars(msg2)),
            QStringLiteral("Datei wurde beim Lesen kürzer, gesichert ist der gelesene Teil"));
        m_progress.FFileListFail().append(line);
        m_progress.LogError(line);
        return IDOK;
    }
    MessageKind kind = MessageKind::Information;
    // As in Windows message-box flags, bits 4–7 pick the icon and bits 0–3 the buttons. Button
    // sets other than OK/Cancel and Yes/No fall back to OK alone.
    switch (flags & 0xF0U) {
    case MB_ICONERROR:
        kind = MessageKind::Error;
        break;
    case MB_ICONQUESTION:
        kind = MessageKind::Confirmation;
        break;
    case MB_ICONWARNING:
        kind = MessageKind::Warning;
        break;
    default:
        break;
    }
    MessageButtons buttons = MessageButton::Ok;
    if ((flags & 0x0FU) == MB_OKCANCEL) {
        buttons = MessageButton::Ok | MessageButton::Cancel;
    } else if ((flags & 0x0FU) == MB_YESNO) {
        buttons = MessageButton::Yes | MessageButton::No;
    }
    // msg2 becomes the caption; when it is empty, a fixed caption is used.
    const QString caption = msg2.empty() ? QStringLiteral("Meldung des Archivs") : EngineMessageText(msg2);
    switch (m_messages.TaskMessageDlg(caption, EngineMessageText(msg1), kind, 0, buttons)) {
    case MessageResult::Ok:
        return IDOK;
    case MessageResult::Yes:
        return IDYES;
    case MessageResult::No:
        return IDNO;
    default:
        // A dialog closed without one of the mapped answers gives the gentlest choice offered.
        // With Yes/No, closing it gives IDNO; with OK/Cancel it gives IDCANCEL.
        return buttons.testFlag(MessageButton::Cancel) ? IDCANCEL : buttons.testFlag(MessageButton::No) ? IDNO : IDOK;
    }
}

template <class Operation> bool BackupRunner::askingForMedia(Operation&& operation)
{
    // Reset so that only a medium reported unavailable during this operation turns a cancel into a
    // report line.
    m_missingMedium = 0;
    try {
        operation();
    } catch (const archive::EUserCanceled&) {
        // A cancel with no missing medium is the user's own, and goes on to BtnBackupClick.
        if (m_missingMedium == 0) {
            throw;
        }
        // A missing medium ends the write without ending the run: the run goes on, with the line
        // in its failures, and false means incomplete.
        m_progress.FFileListFail().append(MediumUnavailableLine(m_missingMedium));
        return false;
    }
    return true;
}

// ------------------------------------------------------- writing, finishing

RunOutcome BackupRunner::writeAndFinish(MainController& controller)
{
    // From here on cleanUp must run, whatever happens; the try below does that on both paths.
    controller.FBackupInProgress = true;
    m_progress.createDialog(controller.editor().FProfName(), !controller.FHideProgressDialog);
    // Also a run in which the writer announces nothing has a start.
    m_progress.BackupStartTime = m_progress.PhaseStartTime = now();
    // m_runStart moves to the writer's start, so a later failure's duration and history count from
    // here.
    m_runStart = m_progress.BackupStartTime;
    m_services.session.blockShutdown(ShutdownBlockReason());
    m_services.view.setMainWindowEnabled(false);
    try {
        write(controller);
        finish(controller);
    } catch (...) {
        cleanUp(controller);
        // cleanUp runs first, then the error goes to BtnBackupClick, which builds the failure
        // page.
        throw;
    }
    cleanUp(controller);
    // Whether the run had errors is read from the page, which also shows lines such as the
    // unencrypted-archive note.
    const bool withErrors = !m_report.EdtFilesError.isEmpty();
    // Empty entries are separators (see the blank line in write) and do not count. {"a", "", "b"}
    // gives 2 errors.
    const auto errors = std::count_if(m_figures.FFileListFail.cbegin(), m_figures.FFileListFail.cend(),
                                      [](const QString& entry) { return !entry.isEmpty(); });
    m_lastRun = RunResult{withErrors ? RunEnd::CompletedWithErrors : RunEnd::Completed,
                          m_figures.FFileCountNew + m_figures.FFileCountUpdated,
                          m_figures.FFileSizeNew + m_figures.FFileSizeUpdated,
                          m_figures.durationMs,
                          static_cast<int>(errors),
                          QString()};
    // The history entry is written before the sound, the page switch and a shutdown.
    recordRun(controller);
    afterRun(controller);
    return withErrors ? RunOutcome::CompletedWithErrors : RunOutcome::Completed;
}

void BackupRunner::write(MainController& controller)
{
    const ProfileFields& f = controller.editor().fields();
    QStringList& fail = m_progress.FFileListFail();
    // A self-extracting archive is written in one go with MakeNewSFX; it does not go through
    // askingForMedia or the disk prompts.
    if (f.ChkSfx) {
        const QString sfx = SelfExtractingName(m_zipName);
        const QString stub = controller.environment().programFolder + SfxStubName();
        if (!platform::fileExists(toBytes(stub))) {
            throw AppError(QStringLiteral("Der Selbstentpacker \"%1\" fehlt; ein selbstentpackendes Archiv kann "
                                          "nicht geschrieben werden.")
                               .arg(stub));
        }
        // An existing SFX file that cannot be deleted leaves nothing written: m_written stays
        // false, and the line explains why.
        if (platform::fileExists(toBytes(sfx)) && !platform::deleteFile(toBytes(sfx))) {
            fail.append(QStringLiteral("Die Sicherung wurde abgebrochen, da bereits eine Archivdatei gleichen "
                                       "Namens existiert, die nicht gelöscht oder überschrieben werden konnte."));
        } else {
            // The program never builds a header for the stub: length 0.
            m_entryCount = m_zip.MakeNewSFX(toBytes(stub), toBytes(sfx), nullptr, 0);
            // The stub's size is kept, so the report can show the self-extractor's share of the
            // archive size.
            m_stubSize = platform::fileSize(toBytes(stub));
            m_written = true;
            if (platform::fileSize(toBytes(sfx)) > MaxSfxArchiveSize) {
                fail.append(QStringLiteral("Die Archivdatei \"%1\" ist nicht verwendbar, da die Maximalgröße für "
                                           "selbstentpackende Archive (2 GB) überschritten wurde.")
                                .arg(sfx));
            }
        }
    } else {
        // m_writingArchive limits ZIPGetNextDisk's first-disk allowance to this call.
        m_writingArchive = true;
        m_firstDiskTaken = false;
        const bool complete = askingForMedia([this] { m_zip.Zip(); });
        m_writingArchive = false;
        // An incomplete write counts no entries and is not marked written.
        m_entryCount = complete ? m_zip.Count() : 0;
        m_written = complete;
    }
    m_archivePath = fromBytes(m_zip.ZipName());
    if (m_written) {
        // Names containing control characters are reported only when an archive was written.
        fail.append(ControlCharacterNameLines(m_zip));
    }
    const std::string archive = toBytes(m_archivePath);
    // A spanned archive left incomplete for want of a medium is neither
    // measured, emptied nor tested: its parts stay as they are.
    const bool incomplete = f.ChkDiskSpan && !m_written && !f.ChkSfx;

    // An incomplete spanned archive, or a missing file, counts as size 0.
    m_archiveSize = !incomplete && platform::fileExists(archive) ? platform::fileSize(archive) : 0;
    // An archive written without entries is deleted, so the test and the split below find no file.
    if (m_written && m_entryCount == 0) {
        platform::deleteFile(archive);
    }
    bool testFailed = false;
    // m_test stays NotTested when the profile does not test or no archive file is there.
    if (f.ChkCheckArchive && !incomplete && platform::fileExists(archive)) {
        m_progress.startTestPhase();
        // The test reads what is on the disk, not the directory in memory.
        m_zip.ClearZip();
        m_zip.SetZipName(archive);
        const QString problem = TestWrittenArchive(m_zip);
        if (!problem.isEmpty()) {
            testFailed = true;
            fail.append(problem);
        }
        m_test = testFailed ? ArchiveTest::Faulty : ArchiveTest::Sound;
    }
    // The duration runs from the writer's start to after the test.
    BackupEndTime = now();
    m_durationMs = m_progress.BackupStartTime.msecsTo(BackupEndTime);

    // Complete: the archive written with entries is there, whole or in parts.
    bool complete =
        m_written && m_entryCount > 0 && platform::fileExists(archive) && !platform::isSymbolicLink(archive);
    // Splitting happens whenever the file exists; split errors are reported, and completeness then
    // also needs at least one part.
    if (f.ChkSplit && platform::fileExists(archive)) {
        const SplitResult split = SplitArchive(m_archivePath, f.EdtSplitSize.toLongLong(), m_makerWebAddress);
        if (!split.error.isEmpty()) {
            fail.append(split.error);
        }
        complete = complete && split.parts > 0;
    } else if (m_written && m_entryCount > 0 && !complete && !incomplete) {
        fail.append(QStringLiteral("Die Sicherung hat keine vollständige Archivdatei hinterlassen (\"%1\" fehlt).")
                        .arg(m_archivePath));
    }
    // Old archives go only when the new one is complete and, where the
    // profile tests it, sound: a failed run leaves every backup there was.
    if (f.ChkDeleteOldArchives && complete && !testFailed) {
        DeleteOldArchives(RotationSetFor(m_target, f), f.EdtDeleteOldArchives, m_archivePath);
    }
    const QString invalid = InvalidSourceFolders(f.ListView);
    if (!invalid.isEmpty()) {
        // A blank line separates the invalid folders from earlier failures; it is not counted as
        // an error.
        if (!fail.isEmpty()) {
            fail.append(QString());
        }
        fail.append(QStringLiteral("Ungültige Quellverzeichnisse:\r\n") + invalid);
    }
}

void BackupRunner::finish(MainController& controller)
{
    ProfileEditor& editor = controller.editor();
    ProfileFields& f = editor.fields();
    const RunCounters& counters = m_progress.counters();

    // The figures are copied out and the progress lists cleared, so the next run starts with empty
    // lists. The copy can also be extended and published again after an upload.
    RunFigures figures;
    figures.FFileCountNew = counters.FFileCountNew;
    figures.FFileCountUpdated = counters.FFileCountUpdated;
    figures.FFileSizeNew = counters.FFileSizeNew;
    figures.FFileSizeUpdated = counters.FFileSizeUpdated;
    figures.FFileSizeAll = counters.FFileSizeAll;
    figures.archiveSize = m_archiveSize;
    figures.durationMs = m_durationMs;
    figures.BackupStartTime = m_progress.BackupStartTime;
    figures.BackupEndTime = BackupEndTime;
    figures.FFileListOK = m_progress.FFileListOK();
    figures.FFileListFail = m_progress.FFileListFail();
    figures.ChkProtForCopiedFiles = f.ChkProtForCopiedFiles;
    figures.reEncrypted = counters.reEncrypted;
    figures.stubSize = m_stubSize;
    m_progress.FFileListOK().clear();
    m_progress.FFileListFail().clear();
    // Cleared before publishing, so m_reportPath names only a report saved in this run, which is
    // handed to the FTP upload.
    m_reportPath.clear();
    publishReport(controller, figures);

    ProfileFields copy = f;
    const bool ftpEnabled = ApplyAvailabilityRules(copy, now()).ChkFTP;
    // FTP runs only when the availability rules allow it, the profile ticks it, and there is an
    // archive or a saved report to send.
    if (ftpEnabled && f.ChkFTP && (platform::fileExists(toBytes(m_archivePath)) || !m_reportPath.isEmpty())) {
        const QString failure = m_services.upload.UploadToFtp(m_archivePath, m_reportPath, f, m_progress);
        if (!failure.isEmpty()) {
            // The report was saved (and handed to the upload) before the
            // upload's outcome was known: the failure goes into the page
            // and the saved report afterwards. A report that the policy
            // saves only with errors is saved now; the local files are kept
            // after a failed upload, so this is the report beside them.
            figures.FFileListFail.append(FtpFailedReportLine(failure));
            publishReport(controller, figures);
        }
    }
    // The remote upload needs a URL that is not blank; an archive path that yields no files skips
    // it.
    if (f.ChkRemote && !f.EdtRemoteURL.trimmed().isEmpty()) {
        const QStringList files = RemoteUploadFiles(m_archivePath);
        if (!files.isEmpty()) {
            const QString failure = m_services.upload.UploadToRemote(files, RotationSetFor(m_target, f), f, m_progress);
            if (!failure.isEmpty()) {
                // As with FTP: the failure reaches the page and the saved
                // report; the local files stay.
                figures.FFileListFail.append(failure);
                publishReport(controller, figures);
            }
        }
    }
    m_progress.hideDialog();

    // LblLastDate is the time of finishing, not BackupEndTime. The success date moves only with an
    // empty error list.
    f.LblLastDate = UserDateTimeText(now(), editor.locale());
    f.LblCount = QString::number(BackupCountOf(f.LblCount) + 1);
    if (m_report.EdtFilesError.isEmpty()) {
        f.LblLastSuccessDate = f.LblLastDate;
    }
    // The password hash changes only when an archive was written with the run's password.
    if (m_written) {
        f.PswHash = PasswordHashAfterRun(f.PswHash, m_zip.Password, m_zip.RenewPassword);
    }
    editor.SaveStatistics();
}

// m_figures and m_reportFilled let failed() rebuild this page and let recordRun count new and
// updated files. Called twice, it rebuilds the page and saves the report again under the same
// path.
void BackupRunner::publishReport(MainController& controller, const RunFigures& figures)
{
    const ProfileFields& f = controller.editor().fields();
    m_figures = figures;
    m_reportFilled = true;
    m_report = FillReportPage(figures, controller.editor().locale());
    m_services.view.reportChanged();
    // SaveReport throws on failure, so m_reportPath is set only after a save that succeeded.
    if (ReportIsSaved(f.CbxSaveProt, m_report)) {
        const QString path = ReportPath(m_archivePath, f.RadProtDstPath, f.CbxProtPath);
        SaveReport(path, BuildReport(m_report));
        m_reportPath = path;
    }
}

// Undoes what writeAndFinish set up: the shutdown block, a lowered priority, the busy flag, the
// disabled window and the dialog.
void BackupRunner::cleanUp(MainController& controller)
{
    m_services.session.unblockShutdown();
    if (m_gentle) {
        platform::restoreThreadPriority(m_priorityBefore);
        m_gentle = false;
    }
    controller.FBackupInProgress = false;
    m_services.view.setMainWindowEnabled(true);
    m_progress.releaseDialog();
}

// Needs m_lastRun; every caller sets it first. Without a history folder nothing is stored, but the
// notice may still come.
void BackupRunner::recordRun(MainController& controller)
{
    const QString profile = controller.editor().FProfName();
    const QString folder = HistoryFolder(controller.environment().dataFolder, profile);
    if (!folder.isEmpty()) {
        HistoryEntry entry;
        entry.end = m_lastRun->end;
        entry.start = m_runStart;
        entry.finish = now();
        // Counts are known only once the report was built; before that they keep the entry's
        // defaults.
        if (m_reportFilled) {
            entry.added = m_figures.FFileCountNew;
            entry.updated = m_figures.FFileCountUpdated;
        }
        entry.errors = m_lastRun->errors;
        entry.archivePath = m_written ? m_archivePath : QString();
        entry.test = m_test;
        entry.page = m_report;
        try {
            // m_historyFile is the stored file, which a click on the notice opens. Only an
            // AppError is caught here.
            m_historyFile = RunHistory(folder).keep(entry);
            m_services.view.historyChanged();
        } catch (const AppError& error) {
            // The run itself is over and reported; only its history is missing.
            m_messages.TaskMessageDlg(QStringLiteral("Verlauf nicht gespeichert"), error.text(), MessageKind::Warning,
                                      0, MessageButton::Ok);
        }
    }
    if (m_services.notifications == nullptr) {
        return;
    }
    RunView& view = m_services.view;
    // An automatic run counts as unattended. Otherwise the notice depends on whether the window is
    // in front of the user.
    const RunStart start = controller.isAutoRun() ? RunStart::Unattended
                           : view.inFrontOfUser() ? RunStart::InFront
                                                  : RunStart::WindowInBackground;
    const std::optional<RunNotice> notice =
        RunEndNotice(start, *m_lastRun, QFileInfo(profile).completeBaseName(), controller.settings());
    if (notice) {
        // The history file is copied into the callback, so a later run does not change which
        // report it opens.
        m_services.notifications->notify(*notice, [&view, history = m_historyFile] { view.openReport(history); });
    }
}

void BackupRunner::afterRun(MainController& controller)
{
    const ProfileFields& f = controller.editor().fields();
    const QString& sound = controller.settings().EdtSoundFinish;
    // A sound file that is set but missing is skipped silently.
    if (!sound.isEmpty() && platform::fileExists(toBytes(sound))) {
        m_services.sound.playAsync(sound);
    }
    // CbxShowProt 1 always shows the report page, and 2 only with errors; with FAutoClose it never
    // does.
    if (!controller.FAutoClose && (f.CbxShowProt == 1 || (f.CbxShowProt == 2 && !m_report.EdtFilesError.isEmpty()))) {
        m_services.view.showPage(MainPage::Protokoll);
    }
    // The window announces the shutdown with a countdown that can be
    // cancelled; an automatic run (/S) shuts down at once, as nobody may be
    // there to answer.
    if (f.ChkShutdown && (controller.isAutoRun() || m_services.view.confirmShutdown())) {
        m_services.session.requestShutdown();
    }
}

} // namespace app
