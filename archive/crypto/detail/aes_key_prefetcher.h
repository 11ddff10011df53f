// SPDX-License-Identifier: GPL-3.0-or-later
// Key derivation ahead of time for the AES entries a writer is about to
// write. PBKDF2 (1000 iterations of HMAC-SHA1) is the dominant cost of an
// AES entry when files are small; every entry has its own random salt, so the
// keys of the next entries can be derived on a helper thread while the
// current entry is compressed.
//
// One worker thread, started by the first job, takes jobs in order. A job
// holds its own copies of password and salt; the worker touches nothing
// else. take() hands back the oldest job when it was made for the same
// password and strength (waiting until it is done), else drops every queued
// job: the caller then derives its key itself. Keys and passwords are wiped
// when a job is dropped or destroyed.
#pragma once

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
    std::string password;
    int strength = 0;
    std::vector<std::uint8_t> salt;
    std::vector<std::uint8_t> derived; // 2 x key length + 2 verifier bytes
    bool done = false;
    bool failed = false; // the derivation threw: the caller derives again
    ~PreparedAesKey();
};

class AesKeyPrefetcher {
public:
    // Keys kept in the making.
    static constexpr std::size_t Depth = 32;

    AesKeyPrefetcher() = default;
    ~AesKeyPrefetcher();
    AesKeyPrefetcher(const AesKeyPrefetcher&) = delete;
    AesKeyPrefetcher& operator=(const AesKeyPrefetcher&) = delete;

    void submit(std::unique_ptr<PreparedAesKey> job);
    [[nodiscard]] std::unique_ptr<PreparedAesKey> take(std::string_view password, int strength);
    [[nodiscard]] std::size_t queued();

private:
    void work();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::unique_ptr<PreparedAesKey>> m_jobs; // oldest first
    PreparedAesKey* m_inProgress = nullptr;
    bool m_stop = false;
    std::thread m_worker;
};

} // namespace archive::crypto::detail
