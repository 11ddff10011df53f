// SPDX-License-Identifier: GPL-3.0-or-later
// The life of the main window without its widgets: start-up (FormCreate),
// the program settings, the command line, the automatic backup, and the end
// (FormCloseQuery, FormClose). It owns the profile editor. The window layer
// creates one MainController, calls FormCreate before showing the window and
// applies what it computed; without a display the console program drives it.
#pragma once

#include "app/profile/profile_editor.h"
#include "app/profile/settings.h"
#include "app/user_locale.h"

#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace app {

class FileDialogService;
class MessageService;
class SecretStore;

// How a backup run ended; the value is the exit code of an unattended run.
enum class RunOutcome {
    Completed = 0,           // no errors; also a run skipped on battery (nothing failed)
    CompletedWithErrors = 1, // the report's error list is not empty
    Failed = 2,              // the run failed or was refused
};

// What start-up needs from its surroundings; tests supply their own.
struct StartupEnvironment {
    QString programFolder; // ends in "/"
    QString appDataFolder; // ends in "/"
    // The per-user data folder that holds the run history (ends in "/");
    // empty: no history is kept (tests that do not look at it).
    QString dataFolder;
    QLocale locale = UserLocale();
    Clock clock = &QDateTime::currentDateTime;
    std::vector<MonitorArea> monitors; // empty without a display
};

// The environment of the running program (platform folders, system locale).
[[nodiscard]] StartupEnvironment SystemEnvironment();

class MainController {
public:
    using BackupRunner = std::function<RunOutcome(MainController&)>;

    MainController(MessageService& messages, FileDialogService& dialogs, SecretStore& secrets,
                   StartupEnvironment environment);

    [[nodiscard]] ProfileEditor& editor() { return m_editor; }
    [[nodiscard]] ProgramSettings& settings() { return m_settings; }
    [[nodiscard]] const QString& SettingsFileName() const { return m_settingsFileName; }
    [[nodiscard]] const StartupEnvironment& environment() const { return m_environment; }

    // Set by the command line.
    bool FAutoStart = false;
    bool FAutoClose = false;
    bool FHideProgressDialog = false;
    bool FHideEraseConfirmation = false;
    // /Q: an unattended run prints nothing on success (errors and warnings
    // still go to standard error).
    bool FQuiet = false;
    // /R: the archive to open on the page "Wiederherstellen" (absolute; "" without /R:).
    QString FRestoreArchive;
    // True while a backup run executes (the runner sets it).
    bool FBackupInProgress = false;

    // Captions of the two date options with today's preview, made at start-up.
    [[nodiscard]] const QString& chkDateCaption() const { return m_chkDateCaption; }
    [[nodiscard]] const QString& chkDateTimeCaption() const { return m_chkDateTimeCaption; }

    // The backup run (BtnBackupClick). Until one is set, a run reports that
    // the backup is not available and fails.
    void setBackupRunner(BackupRunner runner) { m_runner = std::move(runner); }
    RunOutcome BtnBackupClick();
    // True while the automatic run of start-up (/S) executes: nobody may be
    // there to answer a question.
    [[nodiscard]] bool isAutoRun() const { return m_inAutoRun; }
    // The outcome of the automatic run of start-up, if one ran.
    [[nodiscard]] std::optional<RunOutcome> autoRunOutcome() const { return m_autoRunOutcome; }

    // Start-up, step by step, with arguments = the command-line
    // parameters without the program name. An error (a /P: profile not
    // found, a failing profile load) is shown in the "Fehler" box and ends
    // start-up at that step; the result is then false.
    bool FormCreate(const QStringList& arguments);
    // The window is shown: true when it is to close at once (/S with /X; the
    // automatic backup has already run inside start-up).
    [[nodiscard]] bool FormShow() const { return FAutoStart && FAutoClose; }
    // Whether the window may close; asks to save a modified profile unless /X.
    bool FormCloseQuery();
    // The window closes: SaveSettings.
    void FormClose();
    // The system asks whether it may shut down or log off.
    [[nodiscard]] bool queryEndSession() const { return !FBackupInProgress; }

    void LoadSettings();
    void SaveSettings();

    // The application-wide error handler: the "Fehler" box with the message.
    void ApplicationEvents1Exception(const QString& message);

private:
    void startUp(const QStringList& arguments);
    void processCommandLine(const QStringList& arguments);
    // Runs a step; an error is shown by the error handler. False on error.
    bool guarded(const std::function<void()>& step);

    MessageService& m_messages;
    StartupEnvironment m_environment;
    ProfileEditor m_editor;
    ProgramSettings m_settings;
    QString m_settingsFileName;
    QString m_chkDateCaption;
    QString m_chkDateTimeCaption;
    BackupRunner m_runner;
    std::optional<RunOutcome> m_autoRunOutcome;
    bool m_inAutoRun = false;
};

// The message of a run that is not available yet.
[[nodiscard]] RunOutcome BackupNotAvailable(MainController& controller);

} // namespace app
