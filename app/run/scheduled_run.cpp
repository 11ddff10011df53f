// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/run/scheduled_run.h"

#include "app/message_service.h"

#include <QFileInfo>

namespace app {

namespace {

// Glued to the profile name so that switch and profile form one argument, e.g. "/P:Daily Backup"
// even though the name holds a blank.
const QString kProfileSwitch = QStringLiteral("/P:");

// True for the characters SplitCommandLine treats specially and for the empty string, which
// unquoted would vanish between two blanks instead of staying an empty argument.
bool needsQuotes(const QString& argument)
{
    if (argument.isEmpty()) {
        return true;
    }
    for (const QChar c : argument) {
        if (c == u' ' || c == u'\t' || c == u'"' || c == u'\\') {
            return true;
        }
    }
    return false;
}

} // namespace

// Example: profile "Daily" with only Sync and Close checked gives {"/P:Daily", "/S", "/X"}; with
// no box checked only the profile argument remains, so the list is never empty.
QStringList ScheduledRunArguments(const QString& FProfName, const ScheduledRunOptions& options)
{
    QStringList arguments{kProfileSwitch + FProfName};
    if (options.CbxSync) {
        arguments << QStringLiteral("/S");
    }
    if (options.CbxClose) {
        arguments << QStringLiteral("/X");
    }
    if (options.ChkHideProgressDialog) {
        arguments << QStringLiteral("/F");
    }
    if (options.ChkHideEraseConfirmation) {
        arguments << QStringLiteral("/L");
    }
    return arguments;
}

// Every argument is quoted, even one without blanks: a"b becomes "a\"b" and the empty string
// becomes "". SplitCommandLine undoes exactly these two escapes.
QString QuoteCommandArgument(const QString& argument)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == u'"' || c == u'\\') {
            quoted += u'\\';
        }
        quoted += c;
    }
    quoted += u'"';
    return quoted;
}

QString SchedulerParameters(const QString& programPath, const QString& FProfName, const ScheduledRunOptions& options)
{
    const QStringList arguments = ScheduledRunArguments(FProfName, options);
    // front() is the "/P:" argument, which ScheduledRunArguments always puts first. The switches
    // are plain words and follow bare, e.g. "/opt/k/kastello" "/P:My Backup" /S.
    QString text = QuoteCommandArgument(programPath) + u' ' + QuoteCommandArgument(arguments.front());
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        text += u' ' + arguments[i];
    }
    return text;
}

QString JoinCommandLine(const QStringList& arguments)
{
    QStringList words;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        // The first word is always quoted, as in SchedulerParameters; e.g. {"/usr/bin/x", "/S",
        // ""} gives "/usr/bin/x" /S "".
        words << (i == 0 || needsQuotes(arguments[i]) ? QuoteCommandArgument(arguments[i]) : arguments[i]);
    }
    return words.join(u' ');
}

std::optional<QStringList> SplitCommandLine(const QString& commandLine)
{
    QStringList arguments;
    QString word;
    bool inWord = false; // a word has started (possibly empty: "")
    bool inQuotes = false;
    // Trace: x"a b" c\d gives {"xa b", "c\d"}: touching quoted and unquoted parts join into one
    // word, and a backslash outside quotes stays.
    for (qsizetype i = 0; i < commandLine.size(); ++i) {
        const QChar c = commandLine[i];
        if (inQuotes) {
            if (c == u'\\' && i + 1 < commandLine.size() &&
                (commandLine[i + 1] == u'"' || commandLine[i + 1] == u'\\')) {
                word += commandLine[++i];
            } else if (c == u'"') {
                inQuotes = false;
            } else {
                word += c;
            }
        } else if (c == u' ' || c == u'\t') {
            if (inWord) {
                arguments << word;
                word.clear();
                inWord = false;
            }
        } else if (c == u'"') {
            inQuotes = true;
            // Set at the opening quote already, so "" yields an empty argument rather than
            // nothing.
            inWord = true;
        } else {
            word += c;
            inWord = true;
        }
    }
    // An unclosed quote gives no partial list.
    if (inQuotes) {
        return std::nullopt;
    }
    if (inWord) {
        arguments << word;
    }
    return arguments;
}

QString SchedulerProgramPath(const QString& programFolder)
{
    // Plain concatenation: a folder without the final "/" would give e.g. "/opt/kvelScheduler".
    return programFolder + QStringLiteral("velScheduler");
}

bool PlanScheduledRun(const QString& FProfName, MessageService& messages, const SchedulerHandOff& handOff)
{
    // Checked before the dialog, so without a saved profile the user is not asked for times and
    // options first.
    if (FProfName.isEmpty()) {
        messages.TaskMessageDlg(QStringLiteral("Kein Profil"),
                                QStringLiteral("Um eine Task zu planen müssen die Einstellungen zuvor als "
                                               "Sicherungsprofil gespeichert werden."),
                                MessageKind::Error, 0, MessageButton::Ok);
        return false;
    }
    const std::optional<PlannedRun> planned = handOff.ask();
    if (!planned) {
        return false;
    }
    // The dialog's switches come first, then the command line split into words.
    QStringList arguments = planned->schedulerSwitches;
    if (planned->withCommand) {
        const QString parameters = SchedulerParameters(handOff.programPath, FProfName, planned->options);
        // The text was quoted above, so splitting it cannot fail.
        arguments += SplitCommandLine(parameters).value_or(QStringList{});
    }

    // Checked after the dialog; isFile is also false for a folder of that name.
    if (!QFileInfo(handOff.schedulerPath).isFile()) {
        messages.TaskMessageDlg(QStringLiteral("Planungsprogramm nicht gefunden"),
                                QStringLiteral("Das Planungsprogramm velScheduler fehlt im Programmverzeichnis:\n%1")
                                    .arg(handOff.schedulerPath),
                                MessageKind::Error, 0, MessageButton::Ok);
        return false;
    }
    const SchedulerOutcome outcome = handOff.run(handOff.schedulerPath, arguments);
    if (!outcome.started) {
        messages.TaskMessageDlg(
            QStringLiteral("Planungsprogramm nicht gestartet"),
            QStringLiteral("Das Planungsprogramm konnte nicht gestartet werden:\n%1").arg(handOff.schedulerPath),
            MessageKind::Error, 0, MessageButton::Ok);
        return false;
    }
    // velScheduler started but failed: its own text is shown unchanged.
    if (!outcome.error.isEmpty()) {
        messages.TaskMessageDlg(QStringLiteral("Aufgabe nicht geändert"), outcome.error, MessageKind::Error, 0,
                                MessageButton::Ok);
        return false;
    }
    return true;
}

} // namespace app
