// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/cancel_signal.h"

namespace platform {

namespace {

// The handler writes only this sig_atomic_t; it holds the number of the last signal that arrived
// rather than a plain flag, so signalNumber() can report which one it was.
volatile std::sig_atomic_t g_signalled = 0;

extern "C" void onCancelSignal(int signal)
{
    g_signalled = signal;
}

} // namespace

CancelSignal::CancelSignal()
{
    // Cleared on each construction, so a signal caught by an earlier CancelSignal does not count
    // for this one.
    g_signalled = 0;
    struct sigaction action {};
    action.sa_handler = &onCancelSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND; // the second signal takes the default way
    sigaction(SIGINT, &action, &m_oldInt);
    sigaction(SIGTERM, &action, &m_oldTerm);
}

CancelSignal::~CancelSignal()
{
    sigaction(SIGINT, &m_oldInt, nullptr);
    sigaction(SIGTERM, &m_oldTerm, nullptr);
}

bool CancelSignal::pending()
{
    return g_signalled != 0;
}

int CancelSignal::signalNumber()
{
    return g_signalled;
}

} // namespace platform
