// SPDX-License-Identifier: GPL-3.0-or-later
// Running the helper programs of velScheduler (crontab, systemctl).
//
// The programs run through QProcess: it starts a program with an exact
// argument list (no shell in between), feeds standard input and collects
// both output streams, which is all velScheduler needs. velScheduler is a Qt
// program, and this is application code, so Qt Core is at hand here; the
// engine's plain platform layer stays free of process handling it does not
// need. Tests hand their own ProcessRunner or point the program paths at
// stand-in scripts.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace app::scheduler {

struct ProcessResult {
    bool started = false;  // false: the program was not found or could not run
    bool finished = false; // false: it did not end in time or crashed
    int exitCode = -1;
    QByteArray output;
    QByteArray errors;

    [[nodiscard]] bool succeeded() const { return started && finished && exitCode == 0; }
};

class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;
    // Runs program with arguments, writes input to its standard input and
    // waits for its end.
    virtual ProcessResult run(const QString& program, const QStringList& arguments, const QByteArray& input = {}) = 0;
};

class QtProcessRunner final : public ProcessRunner {
public:
    explicit QtProcessRunner(int timeoutMs = 30000) : m_timeoutMs(timeoutMs) {}
    ProcessResult run(const QString& program, const QStringList& arguments, const QByteArray& input = {}) override;

private:
    int m_timeoutMs;
};

} // namespace app::scheduler
