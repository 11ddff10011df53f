// SPDX-License-Identifier: GPL-3.0-or-later
// A fixed set of worker threads taking tasks from one queue in the order
// they were given. With no workers (one thread in all: the caller's) a task
// runs at once inside submit(). Tasks must not throw (they catch and keep
// their own failures). On destruction the tasks not started are dropped and
// the running ones are waited for, so a task keeps what it needs alive
// itself (shared state), never relying on its submitter.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace archive::format {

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

} // namespace archive::format
