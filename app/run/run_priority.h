// SPDX-License-Identifier: GPL-3.0-or-later
// How gently a backup run works: whether it lowers its priority (CPU nice
// GentleNice and the idle I/O class, through platform/thread_priority.h) and
// how many threads the engine uses, from the program settings and whether
// the run is unattended (the automatic run of /S, as a scheduled run
// starts it) or started from the window.
//
//   LowPriorityWindow / LowPriorityUnattended  default off / on
//   ThreadsWindow / ThreadsUnattended          0: automatic (all cores for
//                                              the window, half of them,
//                                              at least one, unattended);
//                                              otherwise that many threads
#pragma once

#include "app/profile/settings.h"

namespace app {

inline constexpr int GentleNice = 10;

struct RunPriority {
    bool gentle = false; // lower the run's CPU and I/O priority
    int threads = 1;     // the engine's thread count (at least 1)

    friend bool operator==(const RunPriority&, const RunPriority&) = default;
};

// cores: the processor's hardware threads (at least 1).
[[nodiscard]] RunPriority PriorityOfRun(const ProgramSettings& settings, bool unattended, int cores);

// The report's error line when the system refused to lower the priority
// (errnoValue: its reason).
[[nodiscard]] QString GentleRunRefusedLine(int errnoValue);

} // namespace app
