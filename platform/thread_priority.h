// SPDX-License-Identifier: GPL-3.0-or-later
// The scheduling priority of the calling thread: its CPU nice value and its
// I/O scheduling class (ioprio_get/ioprio_set).
//
// On Linux both belong to the thread, not the process, and a thread started
// later inherits them from the thread that starts it. So a backup run that
// lowers its own thread before the engine starts its worker threads runs
// gently as a whole, while other threads of the program keep theirs.
//
// An unprivileged thread may raise its nice value but not lower it again
// (unless RLIMIT_NICE allows it); its I/O class can be set back freely.
#pragma once

namespace platform {

// I/O scheduling classes (the kernel's numbering).
enum class IoClass {
    None = 0, // not set: follows the nice value in the best-effort class
    RealTime = 1,
    BestEffort = 2,
    Idle = 3, // only when no other I/O is waiting
};

struct ThreadPriority {
    int nice = 0;
    IoClass ioClass = IoClass::None;
    int ioLevel = 0; // 0 (highest) .. 7 within RealTime and BestEffort

    friend bool operator==(const ThreadPriority&, const ThreadPriority&) = default;
};

// The calling thread's priority.
[[nodiscard]] ThreadPriority currentThreadPriority();

// Sets the calling thread's nice value to at least nice (never raises the
// thread's priority) and its I/O class to Idle; before receives the priority
// it had. Returns 0, or the errno value of the change the system refused
// (the other change may have been made; restoreThreadPriority undoes what
// it can).
[[nodiscard]] int lowerThreadPriority(int nice, ThreadPriority& before);

// Sets the calling thread's I/O class and level back to before's, and its
// nice value where the system allows it (see the file comment). Never throws.
void restoreThreadPriority(const ThreadPriority& before) noexcept;

} // namespace platform
