// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/reader/detail/decode_ahead.h"

#include "archive/format/crc32.h"
#include "archive/format/zip_records.h"
#include "platform/stream.h"

#include <libdeflate.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace archive::reader {

namespace {

constexpr std::chrono::milliseconds PollInterval{20};

enum class SlotState : std::uint8_t { Waiting, Running, Ready, NotPrepared, Dropped };

struct Decompressor {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    ~Decompressor() { libdeflate_free_decompressor(d); }
    Decompressor() = default;
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;
};

} // namespace

std::optional<std::size_t> inflateWhole(const std::uint8_t* data, std::size_t size, std::uint8_t* out, std::size_t room)
{
    thread_local Decompressor decompressor;
    if (decompressor.d == nullptr) {
        return std::nullopt;
    }
    std::size_t made = 0;
    const libdeflate_result rc =
        libdeflate_deflate_decompress_ex(decompressor.d, data, size, out, room, nullptr, &made);
    if (rc != LIBDEFLATE_SUCCESS) {
        return std::nullopt;
    }
    return made;
}

struct DecodeAhead::State : std::enable_shared_from_this<DecodeAhead::State> {
    struct Slot {
        SlotState state = SlotState::Waiting;
        std::size_t reserved = 0;
        std::optional<Decoded> data;
    };

    format::WorkerPool& pool;
    std::string archiveName;
    std::vector<Candidate> candidates;
    std::size_t budget;

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Slot> slots;
    std::size_t next = 0;
    std::size_t inFlight = 0;
    int running = 0;
    bool stopped = false;

    State(format::WorkerPool& p, std::string name, std::vector<Candidate> c, std::size_t b)
        : pool(p), archiveName(std::move(name)), candidates(std::move(c)), budget(b), slots(candidates.size())
    {
    }

    void pump()
    {
        while (!stopped && running < pool.workers() && next < candidates.size()) {
            Slot& slot = slots[next];
            const Candidate& c = candidates[next];
            if (slot.state != SlotState::Waiting || !c.wanted) {
                if (slot.state == SlotState::Waiting) {
                    slot.state = SlotState::NotPrepared;
                }
                ++next;
                continue;
            }
            const auto size = static_cast<std::size_t>(c.uncompressedSize);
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

    void run(std::size_t index)
    {
        std::optional<Decoded> made;
        bool wanted = false;
        {
            const std::lock_guard lock(mutex);
            wanted = !stopped && slots[index].state == SlotState::Running;
        }
        if (wanted) {
            made = decode(candidates[index]);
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

    [[nodiscard]] std::optional<Decoded> decode(const Candidate& c) const
    {
        try {
            platform::FileStream file(archiveName, platform::fmOpenRead | platform::fmShareDenyNone);
            file.seek(static_cast<std::int64_t>(c.offset), platform::soBeginning);
            format::local_file_header local;
            if (!format::readLocalHeader(file, local)) {
                return std::nullopt;
            }
            file.seek(std::int64_t{local.filename_length} + local.extra_field_length, platform::soCurrent);
            std::vector<std::uint8_t> packed(static_cast<std::size_t>(c.compressedSize));
            if (file.read(packed.data(), packed.size()) != packed.size()) {
                return std::nullopt;
            }
            Decoded d;
            if (c.method == 0) {
                if (c.compressedSize != c.uncompressedSize) {
                    return std::nullopt;
                }
                d.data = std::move(packed);
            } else {
                // One byte of room more than stated, so that data making more show.
                d.data.resize(static_cast<std::size_t>(c.uncompressedSize) + 1);
                const auto made = inflateWhole(packed.data(), packed.size(), d.data.data(), d.data.size());
                if (!made || *made != c.uncompressedSize) {
                    return std::nullopt;
                }
                d.data.resize(*made);
            }
            d.crcState = format::crc32Update(format::Crc32Begin, d.data.data(), d.data.size());
            if (format::crc32Finish(d.crcState) != c.crc32) {
                return std::nullopt;
            }
            return d;
        } catch (...) {
            return std::nullopt; // the run meets the fault itself and reports it
        }
    }
};

DecodeAhead::DecodeAhead(format::WorkerPool& pool, std::string archiveName, std::vector<Candidate> candidates,
                         std::size_t budget)
    : m_state(std::make_shared<State>(pool, std::move(archiveName), std::move(candidates), budget))
{
}

DecodeAhead::~DecodeAhead()
{
    const std::lock_guard lock(m_state->mutex);
    m_state->stopped = true;
    for (auto& slot : m_state->slots) {
        slot.data.reset();
    }
}

void DecodeAhead::start()
{
    const std::lock_guard lock(m_state->mutex);
    m_state->pump();
}

std::optional<DecodeAhead::Decoded> DecodeAhead::take(std::size_t index, const std::function<void()>& poll)
{
    State& s = *m_state;
    std::unique_lock lock(s.mutex);
    if (index >= s.slots.size()) {
        return std::nullopt;
    }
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
        if (!s.changed.wait_for(lock, PollInterval,
                                [&] { return slot.state != SlotState::Waiting && slot.state != SlotState::Running; }) &&
            poll) {
            lock.unlock();
            poll();
            lock.lock();
        }
    }
    std::optional<Decoded> result;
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

} // namespace archive::reader
