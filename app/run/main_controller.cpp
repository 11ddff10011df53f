// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/run/main_controller.h"

#include "app/app_error.h"
#include "app/engine_strings.h"
#include "app/message_service.h"
#include "app/profile/ini_file.h"
#include "app/run/command_line.h"
#include "app/run/plug_watch.h"
#include "app/run/run_notifier.h"
#include "app/version.h"
#include "platform/paths.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace app {

StartupEnvironment SystemEnvironment()
{
    StartupEnvironment environment;
    environment.programFolder = QString::fromStdString(platform::programFolder());
    environment.appDataFolder = QString::fromStdString(platform::appDataFolder());
    environment.dataFolder = QString::fromStdString(platform::userDataFolder());
    return environment;
}

// Reports Failed, the exit code 2 of an unattended run, after the error box has been shown.
RunOutcome BackupNotAvailable(MainController& controller)
{
    controller.editor().messages().TaskMessageDlg(
        QStringLiteral("Sicherung nicht verfügbar"),
        QStringLiteral("Die Sicherung ist in dieser Programmversion noch nicht verfügbar."), MessageKind::Error, 0,
        MessageButton::Ok);
    return RunOutcome::Failed;
}

// m_editor takes the locale and clock from m_environment, not from the moved-from parameter; this
// works because m_environment is declared, and so filled, before m_editor.
MainController::MainController(MessageService& messages, FileDialogService& dialogs, SecretStore& secrets,
                               StartupEnvironment environment)
    : m_messages(messages), m_environment(std::move(environment)),
      m_editor(messages, dialogs, secrets, m_environment.locale, m_environment.clock)
{
    // A profile that starts when its medium is plugged in: the watcher's
    // list and autostart entry follow each save, and the watcher is started
    // at once rather than with the next session (a second one ends at once).
    m_editor.setSavedHook([this](const QString& path, const ProfileFields& fields) {
        // Built anew on each save; the returned warning goes back to the editor, empty when there
        // is nothing to report.
        const PlugWatchFiles files(m_environment.dataFolder, m_environment.appDataFolder);
        const QString program = m_environment.programFolder + QStringLiteral("kastello");
        const QString warning = files.profileSaved(path, fields, m_environment.programFolder, program);
        // The watcher is launched only with the option set, a history folder and a non-empty
        // session bus address; otherwise only its files change.
        if (fields.ChkPlugStart && !m_environment.dataFolder.isEmpty() && !SessionBusAddress().isEmpty()) {
            QProcess::startDetached(program, {QStringLiteral("--waechter")});
        }
        return warning;
    });
}

void MainController::ApplicationEvents1Exception(const QString& message)
{
    m_messages.TaskMessageDlg(QStringLiteral("Fehler"), message, MessageKind::Error, 0, MessageButton::Ok);
}

RunOutcome MainController::BtnBackupClick()
{
    // Without a runner every run, the automatic one included, shows the not-available box and
    // fails.
    if (!m_runner) {
        return BackupNotAvailable(*this);
    }
    return m_runner(*this);
}

void MainController::LoadSettings()
{
    const TvelIniFile ini(m_settingsFileName, m_environment.locale);
    // ReadProgramSettings gets the current settings as well as the file; startUp relies on this by
    // setting the sort defaults just before the call.
    m_settings = ReadProgramSettings(ini, m_settings, m_environment.monitors);
    m_editor.setFProfName(m_settings.Profil);
    // Example: MRU x, y, z is added as z, y, x, so x, the first stored entry, is added last.
    for (auto path = m_settings.MRU.crbegin(); path != m_settings.MRU.crend(); ++path) {
        m_editor.addRecentFile(*path); // the oldest first, so "0" ends on top
    }
    m_editor.setFWorkDir(m_settings.WorkDir);
}

void MainController::SaveSettings()
{
    // Only these three values are taken back from the editor; every other field of m_settings is
    // written as it stands.
    m_settings.Profil = m_editor.FProfName();
    m_settings.MRU = m_editor.MnuMRU().entries();
    m_settings.WorkDir = m_editor.FWorkDir();
    TvelIniFile ini(m_settingsFileName, m_environment.locale);
    WriteProgramSettings(ini, m_settings);
}

void MainController::processCommandLine(const QStringList& arguments)
{
    // A parameter that is no switch refuses the whole line before any of
    // it takes effect.
    for (const QString& parameter : arguments) {
        if (MatchSwitch(parameter) == CommandSwitch::None) {
            throw EUnknownSwitch(UnknownSwitchText(parameter));
        }
    }
    const QString settingsFolder = QFileInfo(m_settingsFileName).absolutePath() + QLatin1Char('/');
    for (const QString& parameter : arguments) {
        switch (MatchSwitch(parameter)) {
        case CommandSwitch::Profile: {
            const QString file = ProfileParameterFile(parameter);
            const ProfileLookup lookup = LookUpProfile(file, settingsFolder, m_environment.programFolder);
            // The path is set even when the profile is missing; the exception then stops the loop,
            // so later switches take no effect.
            m_editor.setFProfName(lookup.path);
            if (!lookup.found) {
                throw EProfileNotFound(ProfileNotFoundText(file));
            }
            break;
        }
        case CommandSwitch::AutoStart:
            FAutoStart = true;
            break;
        case CommandSwitch::AutoClose:
            FAutoClose = true;
            break;
        case CommandSwitch::HideProgressDialog:
            FHideProgressDialog = true;
            break;
        case CommandSwitch::HideEraseConfirmation:
            FHideEraseConfirmation = true;
            break;
        case CommandSwitch::Quiet:
            FQuiet = true;
            break;
        case CommandSwitch::Restore:
            FRestoreArchive = QFileInfo(ProfileParameterFile(parameter)).absoluteFilePath();
            break;
        case CommandSwitch::None:
            break;
        }
    }
}

bool MainController::guarded(const std::function<void()>& step)
{
    // Only exceptions derived from std::exception are caught; their text goes to the Fehler box
    // and the result is false.
    try {
        step();
        return true;
    } catch (const std::exception& error) {
        ApplicationEvents1Exception(errorText(error));
    }
    return false;
}

void MainController::startUp(const QStringList& arguments)
{
    FBackupInProgress = false;
    // Must come first: the settings file name below is derived from the application name.
    m_editor.setFApplicationName(ProductName());

    m_settingsFileName =
        app::SettingsFileName(m_environment.programFolder, m_environment.appDataFolder, m_editor.FApplicationName());
    // The settings folder is created now so that SaveSettings at the end can write into it.
    QDir().mkpath(QFileInfo(m_settingsFileName).absolutePath());

    // One clock reading serves both dates and both captions, so they agree across midnight.
    const QDateTime now = m_environment.clock();
    m_editor.fields().EdtFromDate = now.date();
    m_editor.fields().EdtToDate = now.date();
    m_chkDateCaption = ChkDateCaption(now);
    m_chkDateTimeCaption = ChkDateTimeCaption(now);

    // Setting these after LoadSettings would overwrite the stored sort state.
    m_settings.SortColumnIndex = 0;
    m_settings.SortDirection = 1; // ascending until a stored state says otherwise
    LoadSettings();

    m_editor.EdtZielChange();
    m_editor.fields().CbxShowProt = 2;

    // After the settings, so that a /P: profile replaces the stored one.
    processCommandLine(arguments);
    if (!m_editor.FProfName().isEmpty()) {
        m_editor.LoadProfileFile(m_editor.FProfName());
    }
    // After all defaults and the load, so the window starts unmodified and closing at once asks
    // nothing.
    m_editor.SetModified(false);
}

bool MainController::FormCreate(const QStringList& arguments)
{
    if (!guarded([&] { startUp(arguments); })) {
        return false; // start-up ends at the failing step
    }
    if (FAutoStart) {
        m_autoRunOutcome = RunOutcome::Failed; // unless the run returns
        m_inAutoRun = true;
        guarded([&] { m_autoRunOutcome = BtnBackupClick(); });
        // Reached even when the run throws, because guarded catches it.
        m_inAutoRun = false;
    }
    // The hide switches are cleared after start-up, whether or not an automatic run happened, so
    // only that run sees them.
    FHideProgressDialog = false;
    FHideEraseConfirmation = false;
    return true;
}

bool MainController::FormCloseQuery()
{
    if (!m_editor.FModified() || FAutoClose) {
        return true;
    }
    return m_editor.resolveModified(CloseSavePromptText());
}

void MainController::FormClose()
{
    SaveSettings();
}

} // namespace app
