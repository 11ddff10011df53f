// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/thread_priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

// ioprio_get/ioprio_set have no C library wrapper. A priority value packs
// the class into bits 13..15 and the level into bits 0..12.
constexpr int IoprioWhoProcess = 1; // with id 0: the calling thread
constexpr int IoprioClassShift = 13;
constexpr int IoprioLevelMask = (1 << IoprioClassShift) - 1;

int ioprioValue(IoClass ioClass, int level)
{
    return (static_cast<int>(ioClass) << IoprioClassShift) | (level & IoprioLevelMask);
}

long ioprioSet(int value)
{
    return syscall(SYS_ioprio_set, IoprioWhoProcess, 0, value);
}

} // namespace

ThreadPriority currentThreadPriority()
{
    ThreadPriority priority;
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, 0);
    priority.nice = errno == 0 ? nice : 0;
    const long value = syscall(SYS_ioprio_get, IoprioWhoProcess, 0);
    if (value >= 0) {
        priority.ioClass = static_cast<IoClass>((value >> IoprioClassShift) & 0x7);
        priority.ioLevel = static_cast<int>(value & IoprioLevelMask);
    }
    return priority;
}

int lowerThreadPriority(int nice, ThreadPriority& before)
{
    before = currentThreadPriority();
    if (before.nice < nice && setpriority(PRIO_PROCESS, 0, nice) != 0) {
        return errno;
    }
    if (ioprioSet(ioprioValue(IoClass::Idle, 0)) != 0) {
        return errno;
    }
    return 0;
}

void restoreThreadPriority(const ThreadPriority& before) noexcept
{
    (void)ioprioSet(ioprioValue(before.ioClass, before.ioLevel));
    // Refused for an unprivileged thread that lowered itself: it stays gentle.
    (void)setpriority(PRIO_PROCESS, 0, before.nice);
}

} // namespace platform
