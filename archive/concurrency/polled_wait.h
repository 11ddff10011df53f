// SPDX-License-Identifier: GPL-3.0-or-later
// The caller's wait for work done on the workers (see worker_pool.h for who
// runs what).
//
// The caller's thread is the one that runs the events and, in the program,
// the window; it must not sleep for long. So it waits on a condition in
// slices of PollInterval and runs poll between them, without the lock held.
// poll may throw (cancel, a failed event): the wait ends there with the lock
// released, and the caller's own clean-up sets the stop flag its workers read.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace archive::concurrency {

// How often a waiting caller runs its poll.
inline constexpr std::chrono::milliseconds PollInterval{20};

// Waits until done() holds (checked with the lock held; lock must hold the
// mutex that guards what done() reads, and whoever changes it notifies
// changed). poll (when set) runs every PollInterval meanwhile, unlocked.
template <typename Done>
void waitPolling(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, Done done,
                 const std::function<void()>& poll)
{
    while (!done()) {
        if (!changed.wait_for(lock, PollInterval, done) && poll) {
            lock.unlock();
            poll();
            lock.lock();
        }
    }
}

} // namespace archive::concurrency
