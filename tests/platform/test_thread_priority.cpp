// SPDX-License-Identifier: GPL-3.0-or-later
// Lowering a thread's priority: nice value and I/O class read back, the I/O
// class set back, and a thread started afterwards inherits both. Each case
// runs on a thread of its own, so the test program keeps its priority.
#include "platform/thread_priority.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace {

using platform::IoClass;
using platform::ThreadPriority;

TEST(ThreadPriority, LoweredReadBackInheritedAndSetBack)
{
    ThreadPriority before;
    ThreadPriority lowered;
    ThreadPriority inherited;
    ThreadPriority restored;
    int error = -1;
    std::thread([&] {
        error = platform::lowerThreadPriority(10, before);
        lowered = platform::currentThreadPriority();
        std::thread([&] { inherited = platform::currentThreadPriority(); }).join();
        platform::restoreThreadPriority(before);
        restored = platform::currentThreadPriority();
    }).join();
    ASSERT_EQ(error, 0) << "the system refused: " << error;
    EXPECT_EQ(lowered.nice, std::max(10, before.nice));
    EXPECT_EQ(lowered.ioClass, IoClass::Idle);
    EXPECT_EQ(inherited, lowered) << "a worker started by the run runs as gently";
    EXPECT_EQ(restored.ioClass, before.ioClass);
    EXPECT_EQ(restored.ioLevel, before.ioLevel);
    EXPECT_EQ(platform::currentThreadPriority(), before) << "other threads keep theirs";
}

TEST(ThreadPriority, NeverRaisesAThreadThatIsAlreadyLower)
{
    ThreadPriority first;
    ThreadPriority second;
    ThreadPriority after;
    int error = -1;
    std::thread([&] {
        (void)platform::lowerThreadPriority(15, first);
        error = platform::lowerThreadPriority(10, second);
        after = platform::currentThreadPriority();
    }).join();
    ASSERT_EQ(error, 0);
    EXPECT_EQ(second.nice, std::max(15, first.nice));
    EXPECT_EQ(after.nice, second.nice);
}

} // namespace
