// SPDX-License-Identifier: GPL-3.0-or-later
// Threads in the archive engine: read this first.
//
// Who runs what
//   - The caller's thread (the one that calls the reader's or writer's
//     operations; in the program it is the window's thread, which the engine
//     keeps alive through OnProcessMessages) runs every event, in entry
//     order and the same with any thread count; all writing (the archive,
//     its parts, extracted files); the central directory and the end
//     records; the reading and CRC of long entries (over 4 MiB) being
//     written; and the entries the workers do not make: folders, links,
//     files of at most 1 KiB, every file of a run that stores without
//     encryption, whatever a worker could not make (it gave nothing back),
//     encrypted and legacy-compressed entries when reading, and everything
//     when there are no workers. It also encrypts long stored entries (at
//     memory speed), entries with a data descriptor, and all entries when
//     the writer's OnEncrypt replaces the encryption.
//   - The workers of a WorkerPool (ThreadCount of them beside the caller,
//     0: one per core; none when ThreadCount is 1) run tasks only:
//       writer: the next files of up to 4 MiB whole (read, CRC, deflate in
//         one call, encrypt with the entry's numbered encryption: the
//         ordered make-ahead, ordered_ahead.h); the 1 MiB pieces of a long
//         entry (deflate, then encryption in entry order by the worker that
//         finds the next piece made);
//       reader (test and extraction): the next entries that are neither
//         encrypted nor legacy-compressed (read with pread, inflate, CRC;
//         a long entry of a test is only checked), and the one long deflated
//         entry being extracted, inflated block by block into a pipe while
//         the caller writes it.
//   - One more helper thread, not from a pool: the cipher makes the salts and
//     keys of AES entries ahead.
//
// What a worker may touch: only what its task holds. That is its own copy of
// the inputs (or a shared list nobody changes), a file it opens itself, the
// archive through a shared handle read with pread only, its thread's own
// deflater or inflater (thread_local), the cipher's numbered encryption
// (thread-safe), and the task's shared state under that state's mutex. Never
// the reader or writer component, its events, its streams or entry lists.
//
// Who owns each buffer: a result of the make-ahead belongs to its slot until
// take() moves it to the caller; a piece of a long entry (input and output)
// belongs to the worker until it is marked done under the mutex, then to the
// caller, which writes it and keeps the buffers for the next pieces; a block
// of the streamed entry is the worker's copy until queued, then the caller's,
// which hands it back for reuse. The caller's own buffers never go to a
// worker.
//
// Waiting and stop: the caller waits only through waitPolling
// (polled_wait.h), running its poll every 20 ms, so the window stays
// responsive and cancel works while workers run. Each kind of task shares a
// stop flag with the caller (the make-ahead's stop, the pieces' abandoned
// flag, the pipe's left flag), set when the caller leaves, also by an
// exception; workers look at it between blocks and give up. Tasks keep their
// shared state alive themselves (shared_ptr), so they may outlive the code
// that started them; the pool is made before and destroyed after its users.
//
// Memory budgets: the make-ahead holds at most 8 MiB (PrefetchBudget,
// DecodeAheadBudget) of source bytes (writer) or output bytes (reader) in items being made or waiting, one item
// more when a single one is larger, and at most one running task per
// worker; a long entry being written has at most min(8, 2 x workers) pieces
// in flight; the streamed entry at most 4 blocks of 256 KiB waiting.
//
// The output never depends on the threads: pieces are cut by length, not by
// thread count, random bytes are drawn by entry number, and whatever a
// worker could not make the caller makes itself.
//
// WorkerPool: a fixed set of worker threads taking tasks from one queue in
// the order they were given. With no workers (one thread in all: the
// caller's) a task runs at once inside submit(). Tasks must not throw (they
// catch and keep their own failures). On destruction the tasks not started
// are dropped and the running ones are waited for, so a task keeps what it
// needs alive itself (shared state), never relying on its submitter.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace archive::concurrency {

class WorkerPool {
public:
    // workers: number of threads (0: none, tasks run in the caller).
    explicit WorkerPool(int workers);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void submit(std::function<void()> task);
    [[nodiscard]] int workers() const { return static_cast<int>(m_threads.size()); }

    // The thread count of a setting: 0 or less means one per core.
    [[nodiscard]] static int threadsFor(int setting);
    // The workers beside the calling thread for a setting: none when one
    // thread does everything.
    [[nodiscard]] static int workersFor(int setting)
    {
        const int threads = threadsFor(setting);
        return threads > 1 ? threads : 0;
    }

private:
    void loop();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

} // namespace archive::concurrency
