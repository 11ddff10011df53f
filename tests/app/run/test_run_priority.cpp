// SPDX-License-Identifier: GPL-3.0-or-later
// Gentle runs: the settings decide the priority and the engine's threads by
// how the run was started, and a gentle run works at nice 10 and in the idle
// I/O class (read back on the run's thread while it writes), then sets the
// I/O class back.
#include "app/run/run_priority.h"
#include "platform/thread_priority.h"
#include "tests/app/run_fixture.h"

#include <QDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <thread>

namespace {

using namespace app;
using namespace app_testing;

TEST(RunPriority, BySettingAndHowTheRunWasStarted)
{
    struct Case {
        const char* what;
        bool unattended;
        bool lowWindow;
        bool lowUnattended;
        int threadsWindow;
        int threadsUnattended;
        RunPriority expected;
    };
    const ProgramSettings defaults;
    const Case cases[] = {
        {"window, defaults", false, defaults.LowPriorityWindow, defaults.LowPriorityUnattended, 0, 0, {false, 8}},
        {"unattended, defaults", true, defaults.LowPriorityWindow, defaults.LowPriorityUnattended, 0, 0, {true, 4}},
        {"window, gentle, two threads", false, true, false, 2, 0, {true, 2}},
        {"unattended, not gentle, six threads", true, true, false, 0, 6, {false, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramSettings settings;
        settings.LowPriorityWindow = c.lowWindow;
        settings.LowPriorityUnattended = c.lowUnattended;
        settings.ThreadsWindow = c.threadsWindow;
        settings.ThreadsUnattended = c.threadsUnattended;
        EXPECT_EQ(PriorityOfRun(settings, c.unattended, 8), c.expected);
    }
    EXPECT_EQ(PriorityOfRun(defaults, true, 1).threads, 1) << "half of one core is still one thread";
}

class GentleRunTest : public RunFixture {};

TEST_F(GentleRunTest, TheRunWorksAtLowPriorityAndSetsTheIoClassBack)
{
    source("a.txt", "Inhalt A");
    source("b.txt", std::string(300000, 'b'));
    select("src");
    QDir().mkpath(path("ziel"));
    target("ziel/sicherung.zip");
    m_controller.settings().LowPriorityWindow = true;
    m_controller.settings().ThreadsWindow = 3;

    std::optional<platform::ThreadPriority> whileWriting;
    m_processEvents = [&] {
        if (!whileWriting) {
            whileWriting = platform::currentThreadPriority();
        }
    };
    platform::ThreadPriority before;
    platform::ThreadPriority after;
    RunOutcome outcome = RunOutcome::Failed;
    // On a thread of its own: the test program keeps its nice value.
    std::thread([&] {
        before = platform::currentThreadPriority();
        outcome = run();
        after = platform::currentThreadPriority();
    }).join();

    ASSERT_EQ(outcome, RunOutcome::Completed);
    ASSERT_TRUE(whileWriting.has_value());
    EXPECT_EQ(whileWriting->nice, std::max(GentleNice, before.nice));
    EXPECT_EQ(whileWriting->ioClass, platform::IoClass::Idle);
    EXPECT_EQ(m_runner.ZIP().ThreadCount, 3);
    EXPECT_EQ(after.ioClass, before.ioClass);
    EXPECT_EQ(after.ioLevel, before.ioLevel);

    // Not gentle: the run keeps the thread's priority.
    m_controller.settings().LowPriorityWindow = false;
    whileWriting.reset();
    std::thread([&] {
        before = platform::currentThreadPriority();
        outcome = run();
    }).join();
    ASSERT_TRUE(whileWriting.has_value());
    EXPECT_EQ(*whileWriting, before);
}

} // namespace
