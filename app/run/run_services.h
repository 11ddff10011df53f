// SPDX-License-Identifier: GPL-3.0-or-later
// What a backup run needs from its surroundings besides messages and file
// dialogs, as interfaces: the system session (holding off a shutdown while a
// run is in progress, asking for a shutdown after it), the finish sound, the
// FTP upload, and the main window's reactions (pages, focus, enabling).
//
// The window layer and the program without a display supply their own
// implementations; tests supply recording doubles. Each interface has a
// do-nothing implementation here.
#pragma once

#include <QString>
#include <QStringList>

namespace app {

class ProgressTracker;
struct ProfileFields;
struct RotationSet;

// The system's session: logind on Linux (logind_session.h).
class SystemSession {
public:
    virtual ~SystemSession() = default;
    // While a run is in progress the system is asked not to shut down or
    // sleep; reason is shown to the user who tries.
    virtual void blockShutdown(const QString& reason) = 0;
    virtual void unblockShutdown() = 0;
    // Asks for an ordinary shutdown of the system (other programs may still
    // object). Never called by tests on a real session.
    virtual void requestShutdown() = 0;
};

// Plays the finish sound. Without a display nothing is played.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // Starts playing the sound file and returns at once.
    virtual void playAsync(const QString& soundFile) = 0;
};

class SilentSound final : public SoundPlayer {
public:
    void playAsync(const QString& /*soundFile*/) override {}
};

// The upload of archive and report after a run (UploadToFtp). The run calls
// it only when ChkFTP is enabled and checked and the archive exists or a
// report was saved. archivePath is the archive just written (it may be gone
// when it was split), reportPath the saved report or "". fields are the
// profile's FTP settings. progress is the run's progress dialog: the upload
// shows its figures there (setFTP, the transfer panel) and stops when
// progress.ftpCancelRequested() reads true. A failure is shown by the upload
// itself ("FTP-Fehler") and returned; the run then goes on and lists it in
// the report's errors.
class FtpUploadStep {
public:
    virtual ~FtpUploadStep() = default;
    // "" when the upload succeeded, else the text of its failure.
    [[nodiscard]] virtual QString UploadToFtp(const QString& archivePath, const QString& reportPath,
                                              const ProfileFields& fields, ProgressTracker& progress) = 0;
    // The copy to the profile's target off this machine (ChkRemote;
    // remote_upload_step.h): localFiles are the archive or its split set,
    // set the profile's archives for the rotation on the target. "" when
    // stored and checked, else the line for the report's errors (the box
    // "Übertragungsfehler" was shown).
    [[nodiscard]] virtual QString UploadToRemote(const QStringList& localFiles, const RotationSet& set,
                                                 const ProfileFields& fields, ProgressTracker& progress) = 0;
};

// The main window's pages, by their index in the settings key "PC".
enum class MainPage {
    Auswahl = 0, // "Verzeichnis-/Dateiauswahl"
    Profileinstellungen = 1,
    ErweiterteEinstellungen = 2,
    Protokoll = 3,
    Wiederherstellen = 4,
};

// What the run asks of the main window. Without a window nothing happens.
class RunView {
public:
    virtual ~RunView() = default;
    virtual void showPage(MainPage page) { (void)page; }
    // Puts the keyboard focus on the control of that name ("EdtPsw").
    virtual void focusControl(const QString& control) { (void)control; }
    // The main window accepts no input while a run writes.
    virtual void setMainWindowEnabled(bool enabled) { (void)enabled; }
    // The page "Protokoll" was filled with a new report.
    virtual void reportChanged() {}
    // Asked before a run started by the user writes an archive that is not
    // encrypted although ChkEncrypt is checked, because the password is
    // empty: true goes on, false stops the run before anything is touched
    // (the run then shows the page "Profileinstellungen" with the focus on
    // EdtPsw). The window asks the user here. The default goes on, so a run
    // without a window, and the automatic run of start-up (/S), are never
    // held up; the report lists the unencrypted archive as an error either
    // way.
    [[nodiscard]] virtual bool confirmUnencryptedArchive() { return true; }
    // Asked after a run with "Computer nach Sicherung herunterfahren", before
    // the shutdown is requested: true shuts down, false keeps the computer
    // on. The window announces the shutdown with a countdown that the user
    // can cancel. The default shuts down at once, so a run without a window
    // (unattended) behaves as it always did.
    [[nodiscard]] virtual bool confirmShutdown() { return true; }
    // Whether the user sees the run end in the window: the program is the
    // active application. A run that ends unseen is notified on the
    // desktop. Without a window nobody sees it.
    [[nodiscard]] virtual bool inFrontOfUser() { return false; }
    // A run was kept in the profile's history (historyFile, its entry).
    virtual void historyChanged() {}
    // The user took a notification's action to see the report kept in
    // historyFile.
    virtual void openReport(const QString& historyFile) { (void)historyFile; }
};

} // namespace app
