// SPDX-License-Identifier: GPL-3.0-or-later
// The worker pool and the ordered make-ahead on their own: limits, dropped
// and missing results, faults, stopping. Nothing here measures time; tasks
// that must stay running wait on a gate the test opens.
#include "archive/concurrency/ordered_ahead.h"
#include "archive/concurrency/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using archive::concurrency::OrderedAhead;
using archive::concurrency::WorkerPool;

enum class Maker : std::uint8_t { Value, Nothing, Throws };

// A result that counts how many of its kind are alive.
struct Made {
    int value = 0;
    std::shared_ptr<std::atomic<int>> alive;
    Made(int v, std::shared_ptr<std::atomic<int>> counter) : value(v), alive(std::move(counter)) { ++*alive; }
    Made(const Made&) = delete;
    Made& operator=(const Made&) = delete;
    Made(Made&& other) noexcept : value(other.value), alive(std::move(other.alive)) {}
    Made& operator=(Made&& other) noexcept
    {
        release();
        value = other.value;
        alive = std::move(other.alive);
        return *this;
    }
    ~Made() { release(); }
    void release()
    {
        if (alive) {
            --*alive;
            alive.reset();
        }
    }
};

int valueOf(std::size_t index)
{
    return static_cast<int>(index) * 10 + 1;
}

struct Case {
    const char* name;
    int workers;
    std::size_t budget;
    std::vector<std::optional<std::size_t>> costs; // per item; nothing: not made ahead
    std::vector<Maker> makers;                     // per item
    std::vector<std::size_t> takes;                // the caller's order
    std::vector<bool> expectMade;                  // per take: a result or nothing
};

// What the makers saw, shared with their tasks.
struct Watch {
    std::mutex mutex;
    std::vector<int> calls;            // make() per item
    std::vector<bool> returned;        // per item: its bytes are counted out
    long long inFlight = 0;            // bytes of items started and not counted out
    std::vector<std::string> breaches; // budget faults seen at a start

    // An item's bytes go back to the budget when its maker gives nothing
    // (at once) or when the caller reaches or passes it (inside take()).
    // Counting them out at the earlier of the two, and before the object
    // does, keeps this count at or below the object's own.
    void countOut(std::size_t i, std::size_t bytes)
    {
        if (!returned[i]) {
            returned[i] = true;
            inFlight -= static_cast<long long>(bytes);
        }
    }
};

TEST(OrderedAhead, KeepsItsLimitsAndOrderInEveryCase)
{
    const std::vector<Case> cases = {
        {"budget never exceeded",
         3,
         10,
         std::vector<std::optional<std::size_t>>(12, 4),
         std::vector<Maker>(12, Maker::Value),
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
         std::vector<bool>(12, true)},
        {"one item larger than the budget runs alone",
         3,
         8,
         {3, 3, 40, 3, 3},
         std::vector<Maker>(5, Maker::Value),
         {0, 1, 2, 3, 4},
         std::vector<bool>(5, true)},
        {"items passed are dropped",
         2,
         8,
         std::vector<std::optional<std::size_t>>(6, 4),
         std::vector<Maker>(6, Maker::Value),
         {3, 1, 5, 9},
         {true, false, true, false}},
        {"a maker that returns nothing",
         2,
         4,
         std::vector<std::optional<std::size_t>>(5, 2),
         {Maker::Value, Maker::Nothing, Maker::Value, Maker::Nothing, Maker::Value},
         {0, 1, 2, 3, 4},
         {true, false, true, false, true}},
        {"a maker that throws leaves the item to the caller",
         2,
         4,
         std::vector<std::optional<std::size_t>>(5, 2),
         {Maker::Throws, Maker::Value, Maker::Throws, Maker::Throws, Maker::Value},
         {0, 1, 2, 3, 4},
         {false, true, false, false, true}},
        {"items without a cost are not made",
         2,
         8,
         {std::nullopt, 2, std::nullopt, 2},
         std::vector<Maker>(4, Maker::Value),
         {0, 1, 2, 3},
         {false, true, false, true}},
        {"zero workers make nothing ahead",
         0,
         8,
         std::vector<std::optional<std::size_t>>(3, 2),
         std::vector<Maker>(3, Maker::Value),
         {0, 1, 2},
         {false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.takes.size(), c.expectMade.size());
        const std::size_t count = c.costs.size();
        auto alive = std::make_shared<std::atomic<int>>(0);
        auto watch = std::make_shared<Watch>();
        watch->calls.assign(count, 0);
        watch->returned.assign(count, false);
        const auto costs = c.costs;
        const auto makers = c.makers;
        const std::size_t budget = c.budget;
        {
            WorkerPool pool(c.workers);
            OrderedAhead<Made> ahead(
                pool, count, budget, [costs](std::size_t i) { return costs[i]; },
                [costs, makers, budget, watch, alive](std::size_t i, const std::atomic<bool>&) -> std::optional<Made> {
                    {
                        const std::lock_guard lock(watch->mutex);
                        ++watch->calls[i];
                        const auto own = static_cast<long long>(costs[i].value_or(0));
                        if (!watch->returned[i]) { // not yet reached by the caller
                            watch->inFlight += own;
                        }
                        // Within the budget, or a single larger item alone.
                        if (watch->inFlight > static_cast<long long>(budget) && watch->inFlight > own) {
                            watch->breaches.push_back("item " + std::to_string(i) + " started with " +
                                                      std::to_string(watch->inFlight) + " bytes in flight");
                        }
                    }
                    if (makers[i] == Maker::Value) {
                        return Made(valueOf(i), alive);
                    }
                    {
                        const std::lock_guard lock(watch->mutex);
                        watch->countOut(i, costs[i].value_or(0));
                    }
                    if (makers[i] == Maker::Throws) {
                        throw std::runtime_error("unreadable");
                    }
                    return std::nullopt;
                });
            ahead.start();
            std::size_t passed = 0;
            for (std::size_t k = 0; k < c.takes.size(); ++k) {
                const std::size_t index = c.takes[k];
                {
                    const std::lock_guard lock(watch->mutex);
                    for (; passed < count && passed <= index; ++passed) {
                        watch->countOut(passed, costs[passed].value_or(0));
                    }
                }
                const std::optional<Made> got = ahead.take(index, {});
                EXPECT_EQ(got.has_value(), c.expectMade[k]) << "take " << index;
                if (got) {
                    EXPECT_EQ(got->value, valueOf(index));
                }
            }
        }
        // Pool gone: every task has ended and every result is gone with it.
        EXPECT_EQ(*alive, 0);
        EXPECT_TRUE(watch->breaches.empty()) << watch->breaches.front();
        for (std::size_t i = 0; i < count; ++i) {
            EXPECT_LE(watch->calls[i], 1) << "item " << i << " made twice";
            if (!costs[i] || c.workers == 0) {
                EXPECT_EQ(watch->calls[i], 0) << "item " << i << " made without being asked for";
            }
        }
    }
}

// Makers that stay running until the test lets them go.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    bool open = false;
    bool sawStop = false;

    void markStarted()
    {
        {
            const std::lock_guard lock(mutex);
            ++started;
        }
        changed.notify_all();
    }
    void waitStarted(int n)
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return started >= n; });
    }
    void release()
    {
        {
            const std::lock_guard lock(mutex);
            open = true;
        }
        changed.notify_all();
    }
};

TEST(OrderedAhead, DestroyedWhileTasksRunStopsThemAndDropsTheirResults)
{
    auto gate = std::make_shared<Gate>();
    auto alive = std::make_shared<std::atomic<int>>(0);
    {
        WorkerPool pool(2);
        {
            OrderedAhead<Made> ahead(
                pool, 6, 100, [](std::size_t) { return std::optional<std::size_t>(1); },
                [gate, alive](std::size_t i, const std::atomic<bool>& stop) -> std::optional<Made> {
                    gate->markStarted();
                    // A long task: looks at stop between its steps.
                    while (!stop) {
                        std::this_thread::yield();
                    }
                    {
                        const std::lock_guard lock(gate->mutex);
                        gate->sawStop = true;
                    }
                    return Made(valueOf(i), alive);
                });
            ahead.start();
            gate->waitStarted(2); // both workers are inside a task
        }
        // The caller has gone: the running tasks see stop and end; the pool
        // waits for them.
    }
    EXPECT_TRUE(gate->sawStop);
    EXPECT_EQ(gate->started, 2) << "no item starts after the caller left";
    EXPECT_EQ(*alive, 0) << "what the stopped tasks made is dropped";
}

TEST(OrderedAhead, APollThatThrowsReachesTheTakerWhileTheItemIsStillMade)
{
    auto gate = std::make_shared<Gate>();
    auto alive = std::make_shared<std::atomic<int>>(0);
    {
        WorkerPool pool(1);
        OrderedAhead<Made> ahead(
            pool, 2, 100, [](std::size_t) { return std::optional<std::size_t>(1); },
            [gate, alive](std::size_t i, const std::atomic<bool>&) -> std::optional<Made> {
                gate->markStarted();
                std::unique_lock lock(gate->mutex);
                gate->changed.wait(lock, [&] { return gate->open; });
                return Made(valueOf(i), alive);
            });
        ahead.start();
        int polls = 0;
        EXPECT_THROW((void)ahead.take(0,
                                      [&] {
                                          ++polls;
                                          throw std::runtime_error("cancelled");
                                      }),
                     std::runtime_error);
        EXPECT_EQ(polls, 1);
        gate->release();
    }
    EXPECT_EQ(*alive, 0);
}

TEST(WorkerPool, WithoutWorkersATaskRunsInsideSubmit)
{
    WorkerPool pool(0);
    EXPECT_EQ(pool.workers(), 0);
    const std::thread::id caller = std::this_thread::get_id();
    std::thread::id ranOn;
    pool.submit([&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, caller);
    EXPECT_EQ(WorkerPool::workersFor(1), 0);
    EXPECT_EQ(WorkerPool::workersFor(3), 3);
    EXPECT_GE(WorkerPool::threadsFor(0), 1);
}

} // namespace
