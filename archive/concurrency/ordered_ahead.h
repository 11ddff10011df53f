// SPDX-License-Identifier: GPL-3.0-or-later
// Making the results of a known list of items ahead on a worker pool while
// the caller consumes them one by one in list order (worker_pool.h tells
// who runs what).
//
// The writer prepares the next files this way (read, CRC, deflate, encrypt)
// and the reader the next entries (read, inflate, CRC).
//   - cost(i) says how many bytes item i holds while it is made and waits,
//     or nothing when it is not made ahead. It runs with the object's lock
//     held, on the caller's thread (in start() and take()) or on a worker
//     (when a finished task starts the next ones): it must be cheap, must
//     not throw, and may only read what it captured.
//   - make(i, stop) runs on a worker and returns nothing when it could not
//     make the item; a long task looks at stop now and then and gives up
//     once it is set (the caller has gone). An exception from make counts
//     as nothing made. Either way the caller then does that item itself, so
//     results never depend on what was made ahead, and a fault is met and
//     reported by the caller as without workers.
//
// Memory: items being made or waiting hold at most `budget` bytes together
// (one item more when a single one is larger: it then runs alone); running
// tasks are at most one per worker. Items the caller has passed are dropped,
// started or not. With no workers nothing is made ahead.
#pragma once

#include "archive/concurrency/polled_wait.h"
#include "archive/concurrency/worker_pool.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace archive::concurrency {

template <typename Result> class OrderedAhead {
public:
    using Cost = std::function<std::optional<std::size_t>(std::size_t)>;
    using Make = std::function<std::optional<Result>(std::size_t, const std::atomic<bool>&)>;

    // The pool must outlive the use of this object; running tasks keep the
    // shared state (and cost/make with what they hold) alive themselves.
    OrderedAhead(WorkerPool& pool, std::size_t count, std::size_t budget, Cost cost, Make make)
        : m_state(std::make_shared<State>(pool, count, budget, std::move(cost), std::move(make)))
    {
    }
    ~OrderedAhead()
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->stopped = true;
        m_state->stopFlag = true;
        for (auto& slot : m_state->slots) {
            slot.data.reset();
        }
    }
    OrderedAhead(const OrderedAhead&) = delete;
    OrderedAhead& operator=(const OrderedAhead&) = delete;

    // Starts the first tasks.
    void start()
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->pump();
    }

    // The result of item index (waiting for it; poll runs every
    // PollInterval meanwhile and may throw), or nothing when it was not made.
    // Results of earlier items are dropped; so is this one once taken.
    std::optional<Result> take(std::size_t index, const std::function<void()>& poll)
    {
        State& s = *m_state;
        std::unique_lock lock(s.mutex);
        if (index >= s.slots.size()) {
            return std::nullopt;
        }
        for (; s.passed < index; ++s.passed) {
            s.drop(s.slots[s.passed]);
        }
        s.pump();
        Slot& slot = s.slots[index];
        waitPolling(
            lock, s.changed, [&] { return slot.state != SlotState::Waiting && slot.state != SlotState::Running; },
            poll);
        std::optional<Result> result;
        if (slot.state == SlotState::Ready) {
            result = std::move(slot.data);
        }
        s.drop(slot);
        s.pump();
        return result;
    }

private:
    enum class SlotState : std::uint8_t { Waiting, Running, Ready, NotMade, Dropped };
    struct Slot {
        SlotState state = SlotState::Waiting;
        std::size_t reserved = 0;
        std::optional<Result> data;
    };

    struct State : std::enable_shared_from_this<State> {
        WorkerPool& pool;
        std::size_t budget;
        Cost cost;
        Make make;

        std::mutex mutex;
        std::condition_variable changed;
        std::vector<Slot> slots;
        std::size_t next = 0;     // first item not yet looked at for starting
        std::size_t passed = 0;   // items before this one were dropped by take()
        std::size_t inFlight = 0; // bytes reserved by running and ready slots
        int running = 0;
        bool stopped = false;
        std::atomic<bool> stopFlag{false}; // stopped, for make() to read without the mutex

        State(WorkerPool& p, std::size_t count, std::size_t b, Cost c, Make m)
            : pool(p), budget(b), cost(std::move(c)), make(std::move(m)), slots(count)
        {
        }

        // A slot the caller is done with; its bytes return to the budget
        // unless its task still runs (run() returns them then).
        void drop(Slot& slot)
        {
            if (slot.state == SlotState::Ready) {
                slot.data.reset();
                inFlight -= slot.reserved;
                slot.reserved = 0;
            }
            slot.state = SlotState::Dropped;
        }

        // Starts what the limits allow; called with the mutex held.
        void pump()
        {
            if (pool.workers() == 0) {
                // Nobody to make anything ahead: every item is the caller's,
                // and take() must not wait for a task that never starts.
                for (; next < slots.size(); ++next) {
                    if (slots[next].state == SlotState::Waiting) {
                        slots[next].state = SlotState::NotMade;
                    }
                }
                return;
            }
            while (!stopped && running < pool.workers() && next < slots.size()) {
                Slot& slot = slots[next];
                const std::optional<std::size_t> bytes =
                    slot.state == SlotState::Waiting ? cost(next) : std::optional<std::size_t>();
                if (!bytes) {
                    if (slot.state == SlotState::Waiting) {
                        slot.state = SlotState::NotMade;
                    }
                    ++next;
                    continue;
                }
                if (inFlight > 0 && inFlight + *bytes > budget) {
                    break;
                }
                slot.state = SlotState::Running;
                slot.reserved = *bytes;
                inFlight += *bytes;
                ++running;
                const std::size_t index = next++;
                pool.submit([self = this->shared_from_this(), index] { self->run(index); });
            }
        }

        // A worker's task.
        void run(std::size_t index)
        {
            std::optional<Result> made;
            bool wanted = false;
            {
                const std::lock_guard lock(mutex);
                wanted = !stopped && slots[index].state == SlotState::Running;
            }
            if (wanted) {
                try {
                    made = make(index, stopFlag);
                } catch (...) {
                    made.reset(); // the caller meets the fault itself and reports it
                }
            }
            const std::lock_guard lock(mutex);
            Slot& slot = slots[index];
            --running;
            if (slot.state == SlotState::Running && made && !stopped) {
                slot.state = SlotState::Ready;
                slot.data = std::move(made);
            } else {
                if (slot.state == SlotState::Running) {
                    slot.state = SlotState::NotMade;
                }
                inFlight -= slot.reserved;
                slot.reserved = 0;
            }
            pump();
            changed.notify_all();
        }
    };

    std::shared_ptr<State> m_state;
};

} // namespace archive::concurrency
