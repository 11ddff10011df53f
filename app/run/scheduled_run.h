// SPDX-License-Identifier: GPL-3.0-or-later
// Handing a profile to the scheduler program velScheduler.
//
// The program installs no task itself. "Planen..." (and "Zeitgesteuerte
// Sicherung...") asks the time, the days and four options in the dialog
// "Aufgabe planen" and runs velScheduler (in the program folder), which
// installs the command line that a scheduled run must execute:
//
//   "<this program>" "/P:<profile>" /S /X /F /L
//
// The program path and "/P:" + profile are each enclosed in double quotes;
// the switches follow in this order, each only when its box is checked. A
// path that holds a double quote or a backslash gets a backslash in front of
// each of them inside its quotes, so that every path stays one argument; for
// other paths (the normal case) the text is exactly the form above.
//
// On Linux a program receives its parameters as separate arguments, so the
// command line reaches velScheduler split by SplitCommandLine: its arguments
// are the program path followed by the program's own arguments.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace app {

class MessageService;

// The check boxes of the dialog "Aufgabe planen"; all start checked.
struct ScheduledRunOptions {
    bool CbxSync = true;                  // " /S" start the backup at once
    bool CbxClose = true;                 // " /X" close after the backup
    bool ChkHideProgressDialog = true;    // " /F" no progress dialog
    bool ChkHideEraseConfirmation = true; // " /L" erase removable disks without asking
};

// The arguments of the scheduled run: "/P:" + profile, then the switches of
// the checked boxes in the order /S, /X, /F, /L.
[[nodiscard]] QStringList ScheduledRunArguments(const QString& FProfName, const ScheduledRunOptions& options);

// One argument in double quotes; '"' and '\' inside are preceded by '\'.
[[nodiscard]] QString QuoteCommandArgument(const QString& argument);

// The command line handed to the scheduler (see the file comment).
[[nodiscard]] QString SchedulerParameters(const QString& programPath, const QString& FProfName,
                                          const ScheduledRunOptions& options);

// Any argument list as a command line that SplitCommandLine reads back: the
// program (first argument) quoted, the others quoted only when they are empty
// or hold a blank, a tab, a double quote or a backslash.
[[nodiscard]] QString JoinCommandLine(const QStringList& arguments);

// Splits a command line into arguments: words are separated by blanks or
// tabs; a double quote opens or closes a quoted part, in which blanks are
// kept and "\"" and "\\" stand for '"' and '\'. Outside quotes a backslash is
// an ordinary character. nullopt when a quote is left open.
[[nodiscard]] std::optional<QStringList> SplitCommandLine(const QString& commandLine);

// The scheduler program in the program folder (which ends in "/").
[[nodiscard]] QString SchedulerProgramPath(const QString& programFolder);

// What the planning dialog answers: the options of the run and the
// switches that tell velScheduler what to do with its command (plan it at a
// time, or remove the profile's tasks). withCommand false: the switches stand
// alone, no command follows them.
struct PlannedRun {
    ScheduledRunOptions options;
    QStringList schedulerSwitches;
    bool withCommand = true;
};

// How velScheduler ended: started false when it could not be run at all;
// otherwise error holds its German message when it refused or failed.
struct SchedulerOutcome {
    bool started = false;
    QString error;
};

// What the hand-off needs from the window layer.
struct SchedulerHandOff {
    QString programPath;   // this program's executable
    QString schedulerPath; // SchedulerProgramPath(program folder)
    // Shows the planning dialog modally; nullopt when it closed without OK.
    std::function<std::optional<PlannedRun>()> ask;
    // Runs velScheduler with these arguments and waits for its end.
    std::function<SchedulerOutcome(const QString& program, const QStringList& arguments)> run;
};

// The handler of "Planen..." and ActExtrasScheduler. Without a saved profile
// (FProfName empty) it shows "Kein Profil" and stops; when the dialog is
// cancelled it stops; otherwise it runs velScheduler with the dialog's
// switches followed by the command line of the scheduled run split into
// arguments. A scheduler that is missing, cannot be started or reports an
// error is shown in an error box. True when velScheduler did its work.
bool PlanScheduledRun(const QString& FProfName, MessageService& messages, const SchedulerHandOff& handOff);

} // namespace app
