// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/crypto/detail/aes_key_prefetcher.h"

#include "archive/crypto/aes_context.h"
#include "archive/crypto/detail/primitives.h"
#include "archive/crypto/detail/sha1_lanes.h"
#include "archive/crypto/salt_pool.h"

#include <algorithm>

namespace archive::crypto::detail {

// Both buffers are wiped before their vectors release memory, so a key that is dropped, discarded
// after a stale batch or destroyed after being taken leaves no salt or key bytes behind.
PreparedAesKey::~PreparedAesKey()
{
    secureWipe(salt.data(), salt.size());
    secureWipe(derived.data(), derived.size());
}

AesKeyPrefetcher::~AesKeyPrefetcher()
{
    {
        // m_stop is set under the lock so the worker's wait predicate sees it. The worker reads it
        // only while waiting, so a batch in progress finishes its PBKDF2 first and join() waits
        // for that. clearLocked bumps the generation, so that batch is then discarded.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        clearLocked();
    }
    m_changed.notify_all();
    if (m_worker.joinable()) {
        m_worker.join();
    }
}

bool AesKeyPrefetcher::sameSettings(std::string_view password, int strength) const noexcept
{
    // Both must match exactly. A plan with a different password or strength counts as another
    // plan.
    return strength == m_strength && password == m_password;
}

// Caller holds m_mutex. m_making is left alone because only the worker resets it. The generation
// bump makes the worker discard a batch it started before this call.
void AesKeyPrefetcher::clearLocked() noexcept
{
    secureWipe(m_password.data(), m_password.size());
    m_password.clear();
    m_strength = 0;
    m_wanted = 0;
    m_ready.clear();
    ++m_generation;
}

void AesKeyPrefetcher::plan(std::string_view password, int strength, std::size_t count)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Same settings add to the plan: plan("pw", 3, 10) then plan("pw", 3, 5) leaves 15 wanted,
        // less any already started. Other settings first drop everything of the old plan.
        if (!sameSettings(password, strength)) {
            clearLocked();
            m_password.assign(password);
            m_strength = strength;
        }
        m_wanted += count;
        // The worker is started once, by the first plan, and runs until the destructor.
        if (!m_worker.joinable()) {
            m_worker = std::thread([this] { work(); });
        }
    }
    m_changed.notify_all();
}

std::size_t AesKeyPrefetcher::planned(std::string_view password, int strength)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!sameSettings(password, strength)) {
        return 0;
    }
    // Counts every key still to come: not started, in the making, and ready.
    return m_wanted + m_ready.size() + m_making;
}

std::unique_ptr<PreparedAesKey> AesKeyPrefetcher::take(std::string_view password, int strength)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!sameSettings(password, strength)) {
        return nullptr;
    }
    // Waits while keys are in the making or still wanted. It returns when a key is ready, or when
    // no key can come any more.
    m_changed.wait(lock, [this] { return !m_ready.empty() || (m_wanted == 0 && m_making == 0); });
    if (m_ready.empty()) {
        return nullptr; // nothing planned (any more), or making keys failed
    }
    std::unique_ptr<PreparedAesKey> key = std::move(m_ready.front());
    m_ready.pop_front();
    lock.unlock();
    // The queue may have been full; the worker waits for room below MaxReady.
    m_changed.notify_all(); // room for one more
    return key;
}

void AesKeyPrefetcher::drop() noexcept
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        clearLocked();
    }
    m_changed.notify_all();
}

void AesKeyPrefetcher::work()
{
    SaltPool saltPool;
    std::string password;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        // Sleeps until stop, or until there is work and room in the queue.
        m_changed.wait(lock, [this] { return m_stop || (m_wanted > 0 && m_ready.size() < MaxReady); });
        if (m_stop) {
            return;
        }
        // Several keys at once fill the vector unit: PBKDF2 runs all their
        // 20-byte blocks side by side (four keys of AES-256, eight of AES-128).
        const int strength = m_strength;
        // Strength 3 needs 66 bytes, which is 4 SHA-1 blocks, so 16 / 4 = 4 keys per batch.
        // Strength 1 needs 34 bytes, 2 blocks, so 8 keys.
        const std::size_t derivedSize = 2 * aesKeyLength(strength) + kAesVerifierSize;
        const std::size_t perBatch =
            std::max<std::size_t>(1, kSha1Lanes / ((derivedSize + kSha1DigestSize - 1) / kSha1DigestSize));
        const std::size_t count = std::min({perBatch, m_wanted, MaxReady - m_ready.size()});
        m_wanted -= count;
        // take() waits for these keys and planned() counts them while the lock is released.
        m_making = count;
        // Remembers which plan this batch belongs to, in case a drop or new plan comes meanwhile.
        const std::uint64_t generation = m_generation;
        // A private copy, because plan or drop may overwrite m_password while the lock is
        // released.
        password.assign(m_password);
        lock.unlock();

        // Nothing shared is touched here but the random source.
        std::vector<std::unique_ptr<PreparedAesKey>> keys;
        bool failed = false;
        try {
            std::vector<std::span<const std::uint8_t>> salts;
            std::vector<std::span<std::uint8_t>> outs;
            for (std::size_t i = 0; i < count; ++i) {
                auto key = std::make_unique<PreparedAesKey>();
                key->salt.resize(aesSaltLength(strength));
                freshSalt(saltPool, m_random, key->salt);
                key->derived.resize(derivedSize);
                salts.emplace_back(key->salt);
                outs.emplace_back(key->derived);
                keys.push_back(std::move(key));
            }
            pbkdf2HmacSha1Batch(password, salts, kAesKeyDerivationIterations, outs);
        } catch (...) {
            // An exception escaping the thread function would terminate the program, so any
            // failure is only recorded.
            failed = true;
        }
        secureWipe(password.data(), password.size());

        lock.lock();
        m_making = 0;
        // A batch of an older plan is thrown away; the key destructors wipe it.
        if (generation == m_generation) {
            if (failed) {
                // Clearing m_wanted makes waiting take() calls return null instead of waiting for
                // keys that will never come.
                m_wanted = 0; // the callers make their own keys (and see the error)
            } else {
                for (auto& key : keys) {
                    m_ready.push_back(std::move(key));
                }
            }
        }
        m_changed.notify_all();
    }
}

} // namespace archive::crypto::detail
