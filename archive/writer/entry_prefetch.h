// SPDX-License-Identifier: GPL-3.0-or-later
// Making the data of the next files ahead on the worker threads while the
// run writes the current one.
//
// The run knows the files it will add, in order. The prefetcher reads each
// file that fits a whole buffer on a worker, computes its CRC and deflates it
// (PreparedData), and encrypts it there when the run encrypts: the entry's
// random bytes come from the cipher's numbered sequence (candidate i is
// entry number i), so they are those a run on one thread draws. The run takes
// the result when it reaches that file, after its own events for it
// (OnStartZip and the rest) in their usual order, and writes it. A file that is not prepared
// (longer than a buffer, unreadable, not a regular file, or its result taken
// too late) is produced by the run itself as without workers; since the
// bytes depend only on the data, the archive is the same either way.
//
// Memory: the files being read or waiting to be written hold at most
// `budget` bytes of source data together (one file more when a single one is
// larger), whatever the sizes; running tasks are at most one per worker, so
// the pieces of a long entry never wait behind more than that.
#pragma once

#include "archive/concurrency/ordered_ahead.h"
#include "archive/concurrency/worker_pool.h"
#include "archive/writer/entry_writer.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace archive::writer {

using concurrency::WorkerPool;

class EntryPrefetcher {
public:
    struct Candidate {
        std::string path;       // empty: nothing to prepare at this place
        std::uint64_t size = 0; // as gathered
        bool deflate = true;    // the method the run will choose unless a handler renames
    };

    // How the workers encrypt the prepared data (cipher null: not at all).
    struct Encryption {
        crypto::EntryCipher* cipher = nullptr; // must outlive the prefetcher's tasks
        std::string password;
        int strength = -1;
    };

    // The pool must outlive the prefetcher's use. openMode: the source files' open mode.
    EntryPrefetcher(WorkerPool& pool, std::vector<Candidate> candidates, int level, std::uint32_t openMode,
                    std::size_t budget, Encryption encryption);
    ~EntryPrefetcher();
    EntryPrefetcher(const EntryPrefetcher&) = delete;
    EntryPrefetcher& operator=(const EntryPrefetcher&) = delete;

    // Starts the first tasks.
    void start();
    // The data of candidate index (waiting for them; poll runs every
    // concurrency::PollInterval meanwhile and may throw), or nothing when they were
    // not prepared. Results of earlier candidates are dropped; so is this
    // one once taken.
    std::optional<PreparedData> take(std::size_t index, const std::function<void()>& poll);

private:
    std::unique_ptr<concurrency::OrderedAhead<PreparedData>> m_ahead;
};

} // namespace archive::writer
