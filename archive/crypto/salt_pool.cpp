// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/crypto/salt_pool.h"

#include "archive/crypto/detail/primitives.h"
#include "platform/errors.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace archive::crypto {

namespace {

constexpr std::size_t kDigest = detail::kSha1DigestSize;
constexpr int kInitialMixRounds = 20;

std::uint32_t loadLittleEndian(const std::uint8_t* p) noexcept
{
    // Assembles the word byte by byte, so the result is the same on any host byte order.
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void storeLittleEndian(std::uint8_t* p, std::uint32_t v) noexcept
{
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

} // namespace

SaltPool::~SaltPool()
{
    salt_pool_clear();
}

void SaltPool::mix(Buffer& b)
{
    // Thirteen whole 20-byte steps cover the 260-byte buffer exactly, with no partial step at the
    // end.
    static_assert(kPoolSize % kDigest == 0);
    std::array<std::uint8_t, detail::kSha1BlockSize> block{};
    for (std::size_t i = 0; i < kPoolSize; i += kDigest) {
        // The state words come from the 20 bytes before i, cyclically: i = 0 gives (0 + 260 - 20)
        // % 260 = 240, the last 20 bytes; i = 20 gives 0.
        const std::size_t stateAt = (i + kPoolSize - kDigest) % kPoolSize;
        detail::Sha1State state{};
        for (std::size_t w = 0; w < state.size(); ++w) {
            state[w] = loadLittleEndian(&b[stateAt + 4 * w]);
        }
        // The 64-byte block wraps around the buffer: for i = 240 it takes bytes 240..259 and then
        // 0..43.
        for (std::size_t k = 0; k < block.size(); ++k) {
            block[k] = b[(i + k) % kPoolSize];
        }
        detail::sha1Compress(state, block);
        for (std::size_t w = 0; w < state.size(); ++w) {
            // The new state overwrites b[i..i+19] in place, so the next step's state and any
            // wrapped block bytes already carry this step's result.
            storeLittleEndian(&b[i + 4 * w], state[w]);
        }
        detail::secureWipe(state.data(), sizeof state);
    }
    detail::secureWipe(block.data(), block.size());
}

void SaltPool::fillFromEntropy(Buffer& b)
{
    std::size_t filled = 0;
    while (filled < b.size()) {
        const std::size_t wanted = b.size() - filled;
        const std::size_t got = m_entropy(std::span<std::uint8_t>(b.data() + filled, wanted));
        // A source that stops delivering would make this loop endless.
        if (got == 0 || got > wanted) {
            throw platform::Exception("Entropy source delivered " + std::to_string(got) + " of " +
                                      std::to_string(wanted) + " bytes asked for the AES salt");
        }
        filled += got;
    }
}

void SaltPool::refresh()
{
    // The output takes the old pool before the pool is refilled. Each pool byte is then XORed with
    // the complement of the matching output byte.
    m_output = m_pool;
    fillFromEntropy(m_pool);
    for (std::size_t k = 0; k < kPoolSize; ++k) {
        m_pool[k] ^= static_cast<std::uint8_t>(~m_output[k]);
    }
    mix(m_pool);
    mix(m_output);
}

void SaltPool::salt_pool_init(EntropySource entropy)
{
    // Wiping first drops any earlier source and pool. A null argument then leaves the generator
    // empty rather than still drawing from the old source.
    salt_pool_clear();
    if (!entropy) {
        throw std::invalid_argument("salt generator without an entropy source");
    }
    m_entropy = std::move(entropy);
    refresh();
    for (int round = 0; round < kInitialMixRounds; ++round) {
        mix(m_pool);
    }
    refresh();
}

void SaltPool::salt_pool_read(std::span<std::uint8_t> buffer)
{
    if (!m_entropy) {
        throw std::logic_error("salt generator read before salt_pool_init");
    }
    std::size_t done = 0;
    while (done < buffer.size()) {
        // The copy stops at the end of the output. For example, with m_position 250 and 30 bytes
        // asked for, 10 are copied, the generator refreshes, and the other 20 come from the new
        // output.
        const std::size_t n = std::min(buffer.size() - done, kPoolSize - m_position);
        std::copy_n(m_output.begin() + static_cast<std::ptrdiff_t>(m_position), n,
                    buffer.begin() + static_cast<std::ptrdiff_t>(done));
        done += n;
        m_position += n;
        // The refresh follows as soon as the last byte is taken. Between calls m_position
        // therefore stays below kPoolSize.
        if (m_position == kPoolSize) {
            refresh();
            m_position = 0;
        }
    }
}

void SaltPool::salt_pool_clear() noexcept
{
    detail::secureWipe(m_pool.data(), m_pool.size());
    detail::secureWipe(m_output.data(), m_output.size());
    m_position = 0;
    // With no source left, salt_pool_read throws std::logic_error until salt_pool_init runs again.
    m_entropy = nullptr;
}

} // namespace archive::crypto
