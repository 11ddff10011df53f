// SPDX-License-Identifier: GPL-3.0-or-later
// A temporary home for velScheduler's tests with stand-ins for the programs
// it runs: "crontab" keeps the table in a file of the home, "systemctl"
// records its calls and answers "running", and a stand-in for kastello in a
// folder with a blank and a "%" records the arguments it was started with.
// Nothing outside the temporary home is read or changed.
#pragma once

#include "app/scheduler/task_installer.h"
#include "tests/support/temp_dir.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <ostream>

// Readable failure output for Qt's strings.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}

namespace scheduler_testing {

class StandInHome {
public:
    StandInHome();

    [[nodiscard]] QString path(const QString& relative = {}) const;
    // crontab, systemctl, unit folder and runtime folder of the home; the
    // runtime folder holds "systemd" only with a user service manager.
    [[nodiscard]] app::scheduler::SchedulerConfig config(bool userSystemd) const;

    [[nodiscard]] QString crontabFile() const { return path(QStringLiteral("crontab.txt")); }
    // The table as the stand-in keeps it (empty when none was written).
    [[nodiscard]] QString crontab() const;
    void setCrontab(const QString& text) const;
    // The calls of the stand-in systemctl, one line each ("--user daemon-reload").
    [[nodiscard]] QStringList systemctlCalls() const;
    // Makes "crontab -l" fail with another error than "no crontab for".
    void failCrontabRead() const;
    // Makes "systemctl --user enable" fail.
    void failEnable() const;

    // The stand-in for kastello and what it recorded at its last start.
    [[nodiscard]] QString kastello() const { return path(QStringLiteral("Programme 100%/kastello")); }
    [[nodiscard]] QStringList recordedArguments() const;
    // "DISPLAY=<unset>", "LANG=...", ... as the stand-in saw them.
    [[nodiscard]] QStringList recordedEnvironment() const;

    // The environment of the user whose home this is: a display, a language.
    [[nodiscard]] QProcessEnvironment userEnvironment() const;

private:
    testing_support::TempDir m_dir;
};

// Runs the command part of a crontab line as cron does: the text up to the
// first "%" that is not written "\%" (with "\%" turned into "%") goes to
// /bin/sh -c, in the given environment. Returns the shell's exit code.
int runAsCron(const QString& commandPart, const QProcessEnvironment& environment);

// The command part of an entry line ("m h dom mon dow command" or "@reboot command").
QString commandPartOf(const QString& entryLine);

} // namespace scheduler_testing
