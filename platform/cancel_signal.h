// SPDX-License-Identifier: GPL-3.0-or-later
// SIGINT and SIGTERM during a long operation (an unattended backup run, a
// write of kastello-zip): while a CancelSignal exists, either signal only sets
// a flag, which the caller reads at the engine's next poll and answers by
// cancelling (the old archive stays as it was, no temporary file is left, the
// operation ends as a cancelled one). A second signal
// of the same kind ends the process the usual way, so a run that does not
// reach a poll can still be stopped. The previous handlers come back when the
// CancelSignal is destroyed.
#pragma once

#include <csignal>

namespace platform {

class CancelSignal {
public:
    CancelSignal();
    ~CancelSignal();
    CancelSignal(const CancelSignal&) = delete;
    CancelSignal& operator=(const CancelSignal&) = delete;

    // True once SIGINT or SIGTERM arrived while this object existed.
    [[nodiscard]] static bool pending();
    // The signal that arrived (SIGINT or SIGTERM), 0 before one did; it stays
    // readable after the CancelSignal is gone, for the exit status.
    [[nodiscard]] static int signalNumber();

private:
    struct sigaction m_oldInt {};
    struct sigaction m_oldTerm {};
};

} // namespace platform
