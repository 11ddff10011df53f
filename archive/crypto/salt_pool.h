// SPDX-License-Identifier: GPL-3.0-or-later
// The salt generator of AES entries.
//
// How it works. The generator keeps a random pool R and an output buffer O of
// 260 bytes each (13 SHA-1 digests). Output is taken from O; when O is used up
// the generator refreshes:
//   O = R; R = fresh entropy; R[k] ^= ~O[k]; mix(R); mix(O)
// mix(B) walks B in 13 steps of 20 bytes. Step i runs the SHA-1 compression
// function once, with the five state words loaded little-endian from the 20
// bytes in front of i (cyclically: for i = 0 the last 20 bytes) and the
// 64-byte message block read from B[i...] (wrapping to B[0]), and stores the
// new state little-endian at B[i..i+19]. Steps see the results of earlier
// steps. Initialisation refreshes, mixes R 20 times and refreshes again, so
// the first output already went through two refreshes.
//
// The entropy comes from a callback; the engine feeds it from the operating
// system's random generator, tests from a fixed sequence.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace archive::crypto {

// Fills at most buffer.size() bytes and returns how many it filled.
using EntropySource = std::function<std::size_t(std::span<std::uint8_t> buffer)>;

class SaltPool {
public:
    static constexpr std::size_t kPoolSize = 260;

    SaltPool() = default;
    // Wipes pool and output.
    ~SaltPool();
    SaltPool(const SaltPool&) = delete;
    SaltPool& operator=(const SaltPool&) = delete;

    // Clears the generator, stores the entropy source and primes pool and
    // output. Throws platform::Exception when the source delivers nothing (or
    // claims more than asked), and whatever the source throws.
    void salt_pool_init(EntropySource entropy);
    // Copies n = buffer.size() generator bytes into buffer. Throws
    // std::logic_error before salt_pool_init, and as salt_pool_init.
    void salt_pool_read(std::span<std::uint8_t> buffer);
    // Overwrites the whole generator with zeros and drops the source.
    void salt_pool_clear() noexcept;

    using Buffer = std::array<std::uint8_t, kPoolSize>;
    // The mixing step on its own (exposed for tests).
    static void mix(Buffer& b);

private:
    void refresh();
    void fillFromEntropy(Buffer& b);

    Buffer m_pool{};
    Buffer m_output{};
    std::size_t m_position = 0;
    EntropySource m_entropy;
};

// An EntropySource over a RandomSource-like object with fill(span).
template <typename Source> EntropySource entropyFrom(Source& source)
{
    return [&source](std::span<std::uint8_t> buffer) {
        source.fill(buffer);
        return buffer.size();
    };
}

// Fills salt from pool, freshly initialised for it from source (a
// RandomSource-like object with fill(span)), and clears the pool again:
// every AES entry's salt comes from a generator of its own.
template <typename Source> void freshSalt(SaltPool& pool, Source& source, std::span<std::uint8_t> salt)
{
    pool.salt_pool_init(entropyFrom(source));
    pool.salt_pool_read(salt);
    pool.salt_pool_clear();
}

} // namespace archive::crypto
