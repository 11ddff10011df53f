// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/writer/entry_prefetch.h"

#include "platform/stream.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace archive::writer {

namespace {

enum class SlotState : std::uint8_t { Waiting, Running, Ready, NotPrepared, Dropped };

} // namespace

struct EntryPrefetcher::State : std::enable_shared_from_this<EntryPrefetcher::State> {
    struct Slot {
        SlotState state = SlotState::Waiting;
        std::size_t reserved = 0;
        std::optional<PreparedData> data;
    };

    WorkerPool& pool;
    std::vector<Candidate> candidates;
    int level;
    std::uint32_t openMode;
    std::size_t budget;

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Slot> slots;
    std::size_t next = 0;     // first candidate not yet started
    std::size_t inFlight = 0; // source bytes reserved by running and ready slots
    int running = 0;
    bool stopped = false;

    State(WorkerPool& p, std::vector<Candidate> c, int l, std::uint32_t m, std::size_t b)
        : pool(p), candidates(std::move(c)), level(l), openMode(m), budget(b), slots(candidates.size())
    {
    }

    // Starts what the limits allow; called with the mutex held.
    void pump()
    {
        while (!stopped && running < pool.workers() && next < candidates.size()) {
            Slot& slot = slots[next];
            const Candidate& c = candidates[next];
            if (slot.state != SlotState::Waiting || c.path.empty() || c.size > WholeBufferLimit) {
                if (slot.state == SlotState::Waiting) {
                    slot.state = SlotState::NotPrepared;
                }
                ++next;
                continue;
            }
            const std::size_t size = static_cast<std::size_t>(c.size);
            if (inFlight > 0 && inFlight + size > budget) {
                break;
            }
            slot.state = SlotState::Running;
            slot.reserved = size;
            inFlight += size;
            ++running;
            const std::size_t index = next++;
            pool.submit([self = shared_from_this(), index] { self->run(index); });
        }
    }

    // A worker's task: reads, checks and deflates one file.
    void run(std::size_t index)
    {
        std::optional<PreparedData> made;
        {
            std::unique_lock lock(mutex);
            if (stopped || slots[index].state == SlotState::Dropped) {
                lock.unlock();
            } else {
                lock.unlock();
                made = prepare(candidates[index]);
            }
        }
        const std::lock_guard lock(mutex);
        Slot& slot = slots[index];
        --running;
        if (slot.state == SlotState::Running && made) {
            slot.state = SlotState::Ready;
            slot.data = std::move(made);
        } else {
            if (slot.state == SlotState::Running) {
                slot.state = SlotState::NotPrepared;
            }
            inFlight -= slot.reserved;
            slot.reserved = 0;
        }
        pump();
        changed.notify_all();
    }

    [[nodiscard]] std::optional<PreparedData> prepare(const Candidate& c) const
    {
        try {
            platform::FileStream file(c.path, openMode);
            // Room for the gathered size and one byte more, so that growth
            // shows; a file that grew gets more room, up to one byte past a
            // whole buffer.
            std::vector<std::uint8_t> data;
            std::size_t have = 0;
            std::size_t room = static_cast<std::size_t>(c.size) + 1;
            for (;;) {
                data.resize(room);
                const std::size_t got = file.read(data.data() + have, room - have);
                have += got;
                if (got == 0 || have > WholeBufferLimit) {
                    break;
                }
                if (have == room) {
                    room = std::min(room * 2, WholeBufferLimit + 1);
                }
            }
            if (have > WholeBufferLimit) {
                return std::nullopt; // grew past a buffer: the run streams it
            }
            data.resize(have);
            return prepareWhole(std::move(data), c.deflate, threadWholeDeflater(level));
        } catch (...) {
            return std::nullopt; // the run meets the failure again and reports it
        }
    }
};

EntryPrefetcher::EntryPrefetcher(WorkerPool& pool, std::vector<Candidate> candidates, int level, std::uint32_t openMode,
                                 std::size_t budget)
    : m_state(std::make_shared<State>(pool, std::move(candidates), level, openMode, budget))
{
}

EntryPrefetcher::~EntryPrefetcher()
{
    const std::lock_guard lock(m_state->mutex);
    m_state->stopped = true;
    for (auto& slot : m_state->slots) {
        slot.data.reset();
    }
}

void EntryPrefetcher::start()
{
    const std::lock_guard lock(m_state->mutex);
    m_state->pump();
}

std::optional<PreparedData> EntryPrefetcher::take(std::size_t index, const std::function<void()>& poll)
{
    State& s = *m_state;
    std::unique_lock lock(s.mutex);
    if (index >= s.slots.size()) {
        return std::nullopt;
    }
    // Everything before this place is past.
    for (std::size_t i = 0; i < index; ++i) {
        State::Slot& slot = s.slots[i];
        if (slot.state == SlotState::Ready) {
            slot.data.reset();
            s.inFlight -= slot.reserved;
            slot.reserved = 0;
        }
        if (slot.state != SlotState::NotPrepared) {
            slot.state = SlotState::Dropped;
        }
    }
    s.pump();
    State::Slot& slot = s.slots[index];
    while (slot.state == SlotState::Waiting || slot.state == SlotState::Running) {
        if (!s.changed.wait_for(lock, DeflatePollInterval,
                                [&] { return slot.state != SlotState::Waiting && slot.state != SlotState::Running; }) &&
            poll) {
            lock.unlock();
            poll();
            lock.lock();
        }
    }
    std::optional<PreparedData> result;
    if (slot.state == SlotState::Ready) {
        result = std::move(slot.data);
        slot.data.reset();
        s.inFlight -= slot.reserved;
        slot.reserved = 0;
    }
    slot.state = SlotState::Dropped;
    s.pump();
    return result;
}

} // namespace archive::writer
