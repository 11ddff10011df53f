// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/writer/entry_prefetch.h"

#include "platform/stream.h"

#include <algorithm>

namespace archive::writer {

namespace {

// Reads one file whole, checks and deflates it (on a worker).
std::optional<PreparedData> prepare(const EntryPrefetcher::Candidate& c, int level, std::uint32_t openMode)
{
    platform::FileStream file(c.path, openMode);
    // Room for the gathered size and one byte more, so that growth shows; a
    // file that grew gets more room, up to one byte past a whole buffer.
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
}

} // namespace

EntryPrefetcher::EntryPrefetcher(WorkerPool& pool, std::vector<Candidate> candidates, int level, std::uint32_t openMode,
                                 std::size_t budget)
{
    auto shared = std::make_shared<const std::vector<Candidate>>(std::move(candidates));
    m_ahead = std::make_unique<format::OrderedAhead<PreparedData>>(
        pool, shared->size(), budget,
        [shared](std::size_t i) -> std::optional<std::size_t> {
            const Candidate& c = (*shared)[i];
            if (c.path.empty() || c.size > WholeBufferLimit) {
                return std::nullopt;
            }
            return static_cast<std::size_t>(c.size);
        },
        [shared, level, openMode](std::size_t i, const std::atomic<bool>&) {
            return prepare((*shared)[i], level, openMode);
        });
}

EntryPrefetcher::~EntryPrefetcher() = default;

void EntryPrefetcher::start()
{
    m_ahead->start();
}

std::optional<PreparedData> EntryPrefetcher::take(std::size_t index, const std::function<void()>& poll)
{
    return m_ahead->take(index, DeflatePollInterval, poll);
}

} // namespace archive::writer
