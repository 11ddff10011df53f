// SPDX-License-Identifier: GPL-3.0-or-later
// The progress of an unattended run on a terminal: one line on standard
// error, redrawn in place at most ten times a second (and at once when the
// action changes), cleared when the dialog is released or before anything
// else is written to the terminal. Only used when standard error is a
// terminal; in cron nothing of it appears.
#pragma once

#include "app/run/progress_tracker.h"

#include <chrono>
#include <cstdio>

namespace app {

// The line for the figures, at most width characters:
// "Archivieren 12 von 345 (3%) | 1.234 von 5.678 KB (21%) | 00:12, Restzeit 00:40 | /home/..."
[[nodiscard]] QString ProgressLine(const ProgressFigures& figures, int width);

class TerminalProgress final : public ProgressObserver {
public:
    // width: columns of the terminal (the line stays one shorter).
    TerminalProgress(std::FILE* stream, int width);
    ~TerminalProgress() override;
    TerminalProgress(const TerminalProgress&) = delete;
    TerminalProgress& operator=(const TerminalProgress&) = delete;

    void progressChanged(const ProgressFigures& figures) override;
    // Removes the line (before other output).
    void clearLine();

    // The terminal's width from $COLUMNS, else 80.
    [[nodiscard]] static int terminalWidth();

private:
    std::FILE* m_stream;
    int m_width;
    bool m_lineShown = false;
    QString m_lastAction;
    std::chrono::steady_clock::time_point m_lastDraw{};
};

} // namespace app
