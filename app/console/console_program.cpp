// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/console/console_program.h"

#include "app/app_error.h"
#include "app/console/console_backup.h"
#include "app/engine_strings.h"
#include "app/message_service.h"
#include "app/profile/keyring.h"
#include "app/profile/secrets.h"
#include "app/version.h"
#include "platform/terminal.h"

namespace app {

namespace {

// Writes the UTF-8 bytes and flushes at once, so the text is not held in the buffer.
void print(std::FILE* out, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), out);
    std::fflush(out);
}

// The value of a failed run. A start refused for a bad switch, a missing profile or /R: therefore
// looks the same to a script as a failed backup.
constexpr int StartupFailedExitCode = static_cast<int>(RunOutcome::Failed);

} // namespace

// Product name and version, then the fixed German help. It is printed when /S is not given.
QString UsageText()
{
    return ProductName() + QLatin1Char(' ') + ProductVersion() +
           QStringLiteral(" – Datensicherung in ZIP-Archive\n"
                          "\n"
                          "Aufruf: kastello [/P:Profil] [/S] [/X] [/F] [/L] [/Q] [/R:Archiv]\n"
                          "       kastello --version\n"
                          "       kastello --waechter\n"
                          "\n"
                          "  /P:Datei  Sicherungsprofil öffnen (ein relativer Pfad zuerst im aktuellen\n"
                          "            Ordner; ein Name ohne Ordner dann im Ordner der\n"
                          "            Programmeinstellungen, dann im Programmordner)\n"
                          "  /S        Sicherung sofort starten\n"
                          "  /X        Programm nach der Sicherung beenden\n"
                          "  /F        Fortschrittsdialog nicht anzeigen\n"
                          "  /L        Wechseldatenträger ohne Sicherheitsabfrage löschen\n"
                          "  /Q        still: bei Erfolg keine Ausgabe; Fehler und Warnungen auf der\n"
                          "            Standardfehlerausgabe\n"
                          "  /R:Datei  Fenster auf der Seite \"Wiederherstellen\" mit diesem Archiv öffnen\n"
                          "            (nur mit grafischer Sitzung)\n"
                          "\n"
                          "Die Schalter dürfen auch mit \"\\\" beginnen; Groß- und Kleinschreibung spielt\n"
                          "keine Rolle. Ohne /S gibt das Programm nur diese Hilfe aus.\n"
                          "--version nennt die Version und die der Bibliotheken.\n"
                          "--waechter startet ohne Fenster die Profile mit \"Sicherung starten, wenn der\n"
                          "Zieldatenträger eingesteckt wird\", sobald ihr Datenträger eingehängt wird.\n"
                          "Rückgabewert mit /S: 0 Sicherung fehlerfrei, 1 Fehler im Protokoll,\n"
                          "2 Sicherung fehlgeschlagen oder abgelehnt. Ein unbekannter Schalter wird\n"
                          "mit Rückgabewert 2 abgelehnt. Eine im Akkubetrieb übersprungene Sicherung\n"
                          "(\"Nicht im Akkubetrieb\") endet mit 0.\n");
}

// This overload takes every service as a parameter; the other overload supplies the real console
// ones. FormCreate parses the arguments, and when it returns false the start counts as failed
// without further output here.
int RunWithoutDisplay(const QStringList& arguments, MessageService& messages, FileDialogService& dialogs,
                      SecretStore& secrets, StartupEnvironment environment, const MainController::BackupRunner& runner,
                      std::FILE* out)
{
    MainController controller(messages, dialogs, secrets, std::move(environment));
    controller.setBackupRunner(runner);
    if (!controller.FormCreate(arguments)) {
        return StartupFailedExitCode;
    }
    // /R: needs the window's restore page, so without a display it is refused after the arguments
    // were accepted.
    if (!controller.FRestoreArchive.isEmpty()) {
        controller.ApplicationEvents1Exception(
            QStringLiteral("/R: braucht eine grafische Sitzung; ohne Bildschirm kann die Seite \"Wiederherstellen\" "
                           "nicht geöffnet werden. Entpacken Sie mit kastello-zip x."));
        return StartupFailedExitCode;
    }
    // Without /S nothing runs: the help goes to out and the exit code is 0.
    if (!controller.FAutoStart) {
        print(out, UsageText());
        return 0;
    }
    // Read before FormClose, so an error while closing is reported but cannot change the code. A
    // controller holding no outcome counts as a failed run.
    const int exitCode = static_cast<int>(controller.autoRunOutcome().value_or(RunOutcome::Failed));
    // The unattended program ends like a window closed after the run. Without
    // a display nobody can answer a save prompt, so it is not asked.
    try {
        controller.FormClose();
    } catch (const AppError& error) {
        // Only AppError is shown here. Other exceptions reach the catch of the overload below.
        controller.ApplicationEvents1Exception(error.text());
    }
    return exitCode;
}

// stderr gets the progress line only when it is a terminal.
int RunWithoutDisplay(const QStringList& arguments)
{
    ConsoleFileDialogs dialogs;
    ConsoleBackup backup(dialogs, stdout, stderr, platform::stderrIsTerminal());
    MessageService& messages = backup.messages();
    try {
        SecretStore secrets(SecretStore::defaultKeyFile());
        // A run without a display may still have a session with a keyring;
        // without one the sealed copies are used.
        SessionKeyring keyring;
        // secrets keeps a pointer to keyring, which lives only until this try block ends. secrets
        // must not be used beyond it.
        secrets.setKeyring(&keyring);
        return RunWithoutDisplay(arguments, messages, dialogs, secrets, SystemEnvironment(), backup.runner(), stdout);
    } catch (const std::exception& error) {
        // Any std::exception, from opening the secret store or from the run, becomes one "Fehler"
        // message. messages belongs to backup, which outlives the try block.
        messages.TaskMessageDlg(QStringLiteral("Fehler"), errorText(error), MessageKind::Error, 0, MessageButton::Ok);
        return StartupFailedExitCode;
    }
}

} // namespace app
