// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/crypto/detail/aes_key_prefetcher.h"

#include "archive/crypto/aes_context.h"
#include "archive/crypto/detail/primitives.h"

namespace archive::crypto::detail {

PreparedAesKey::~PreparedAesKey()
{
    secureWipe(password.data(), password.size());
    secureWipe(derived.data(), derived.size());
}

AesKeyPrefetcher::~AesKeyPrefetcher()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    if (m_worker.joinable()) {
        m_worker.join();
    }
}

void AesKeyPrefetcher::submit(std::unique_ptr<PreparedAesKey> job)
{
    job->derived.assign(2 * aesKeyLength(job->strength) + kAesVerifierSize, 0);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.push_back(std::move(job));
        if (!m_worker.joinable()) {
            m_worker = std::thread([this] { work(); });
        }
    }
    m_changed.notify_all();
}

std::size_t AesKeyPrefetcher::queued()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_jobs.size();
}

std::unique_ptr<PreparedAesKey> AesKeyPrefetcher::take(std::string_view password, int strength)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_jobs.empty() || m_jobs.front()->strength != strength || m_jobs.front()->password != password) {
        // Other settings now: wait for the job in progress, drop the rest.
        m_changed.wait(lock, [this] { return m_inProgress == nullptr; });
        m_jobs.clear();
        return nullptr;
    }
    m_changed.wait(lock, [this] { return m_jobs.front()->done; });
    std::unique_ptr<PreparedAesKey> key = std::move(m_jobs.front());
    m_jobs.pop_front();
    return key->failed ? nullptr : std::move(key);
}

void AesKeyPrefetcher::work()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] {
            if (m_stop) {
                return true;
            }
            for (const auto& job : m_jobs) {
                if (!job->done) {
                    return true;
                }
            }
            return false;
        });
        if (m_stop) {
            return;
        }
        PreparedAesKey* job = nullptr;
        for (const auto& j : m_jobs) {
            if (!j->done) {
                job = j.get();
                break;
            }
        }
        m_inProgress = job;
        lock.unlock();
        // The job is owned by the queue, which only the holder of the lock
        // changes, and take()/drop wait while m_inProgress points at it.
        bool failed = false;
        try {
            AesContext::deriveKeys(job->strength, job->password, job->salt, job->derived);
        } catch (...) {
            failed = true;
        }
        lock.lock();
        job->failed = failed;
        job->done = true;
        m_inProgress = nullptr;
        m_changed.notify_all();
    }
}

} // namespace archive::crypto::detail
