// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/scheduler/process_runner.h"

#include <QProcess>

namespace app::scheduler {

ProcessResult QtProcessRunner::run(const QString& program, const QStringList& arguments, const QByteArray& input)
{
    ProcessResult result;
    QProcess process;
    process.start(program, arguments);
    // If the program does not start within the timeout, the result keeps started false and no
    // output.
    if (!process.waitForStarted(m_timeoutMs)) {
        return result;
    }
    result.started = true;
    if (!input.isEmpty()) {
        process.write(input);
    }
    // Closing standard input even when input is empty tells the program no more input will come.
    process.closeWriteChannel();
    if (!process.waitForFinished(m_timeoutMs)) {
        // On timeout the program is killed, finished stays false and exitCode stays -1. Output
        // produced so far is still returned.
        process.kill();
        process.waitForFinished();
    } else {
        result.finished = process.exitStatus() == QProcess::NormalExit;
        result.exitCode = process.exitCode();
    }
    result.output = process.readAllStandardOutput();
    result.errors = process.readAllStandardError();
    return result;
}

} // namespace app::scheduler
