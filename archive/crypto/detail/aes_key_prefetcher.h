// SPDX-License-Identifier: GPL-3.0-or-later
// Keys made ahead of time for the AES entries a writer is about to write.
// PBKDF2 (1000 iterations of HMAC-SHA1) and a freshly initialised salt
// generator are the dominant costs of an AES entry when files are small;
// every entry has its own random salt, so the salts and keys of the coming
// entries are made on a helper thread while the current entry is compressed.
//
// The caller plans keys for a number of entries with one password and
// strength; one worker thread, started by the first plan, makes them in
// order, several at a time (at most MaxReady waiting to be taken), with a
// salt generator of its own. take() hands back the next key for the planned
// settings, waiting while it is in the making; for other settings, or when
// nothing is planned, it returns null and the caller makes its own key. A
// new plan with other settings drops every key of the old one. Keys and the
// password copy are wiped when dropped.
#pragma once

#include "archive/crypto/random_source.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace archive::crypto::detail {

struct PreparedAesKey {
    std::vector<std::uint8_t> salt;
    std::vector<std::uint8_t> derived; // 2 x key length + 2 verifier bytes
    PreparedAesKey() = default;
    PreparedAesKey(const PreparedAesKey&) = delete;
    PreparedAesKey& operator=(const PreparedAesKey&) = delete;
    ~PreparedAesKey();
};

class AesKeyPrefetcher {
public:
    // Keys made but not yet taken, at most (about 150 bytes each).
    static constexpr std::size_t MaxReady = 4096;

    // random feeds the worker's salt generator; it is called from the
    // worker thread and must be safe for that.
    explicit AesKeyPrefetcher(RandomSource& random) : m_random(random) {}
    // Stops the worker after the key in the making and wipes everything.
    ~AesKeyPrefetcher();
    AesKeyPrefetcher(const AesKeyPrefetcher&) = delete;
    AesKeyPrefetcher& operator=(const AesKeyPrefetcher&) = delete;

    // Plans keys for count more entries with these settings. Throws
    // std::system_error when the worker thread cannot be started.
    void plan(std::string_view password, int strength, std::size_t count);
    // Keys planned for these settings and not yet taken.
    [[nodiscard]] std::size_t planned(std::string_view password, int strength);
    [[nodiscard]] std::unique_ptr<PreparedAesKey> take(std::string_view password, int strength);
    // Forgets the plan, its keys and its password.
    void drop() noexcept;

private:
    void work();
    [[nodiscard]] bool sameSettings(std::string_view password, int strength) const noexcept;
    void clearLocked() noexcept;

    RandomSource& m_random;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_password;
    int m_strength = 0;
    std::size_t m_wanted = 0;       // planned, not yet started
    std::size_t m_making = 0;       // keys the worker is making now
    std::uint64_t m_generation = 0; // changes with every drop: a key of an older plan is thrown away
    std::deque<std::unique_ptr<PreparedAesKey>> m_ready; // oldest first
    bool m_stop = false;
    std::thread m_worker;
};

} // namespace archive::crypto::detail
