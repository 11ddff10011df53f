// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/concurrency/worker_pool.h"

#include <algorithm>

namespace archive::concurrency {

WorkerPool::WorkerPool(int workers)
{
    // std::max turns a negative count into zero, so the loop below then starts no threads.
    m_threads.reserve(static_cast<std::size_t>(std::max(workers, 0)));
    for (int i = 0; i < workers; ++i) {
        // m_threads is declared last, so the mutex, condition and queue that loop() uses already
        // exist when each thread starts.
        m_threads.emplace_back([this] { loop(); });
    }
}

WorkerPool::~WorkerPool()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
        m_queue.clear(); // tasks not started are dropped; their owners are gone
    }
    m_wake.notify_all();
    for (std::thread& t : m_threads) {
        // join waits for each running task to finish before the members are destroyed.
        t.join();
    }
}

int WorkerPool::threadsFor(int setting)
{
    if (setting > 0) {
        return setting;
    }
    // hardware_concurrency returns 0 when the count is unknown; at least 1 is returned then.
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

void WorkerPool::submit(std::function<void()> task)
{
    // With no workers the task runs on the calling thread before submit returns.
    if (m_threads.empty()) {
        task();
        return;
    }
    {
        const std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(task));
    }
    m_wake.notify_one();
}

void WorkerPool::loop()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            // Stop is checked before the queue, so once it is set no further task starts.
            if (m_stop) {
                return;
            }
            task = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // The task runs without the lock, so other workers can take tasks and submit can queue
        // meanwhile.
        task();
    }
}

} // namespace archive::concurrency
