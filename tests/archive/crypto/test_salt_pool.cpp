// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/crypto/detail/primitives.h"
#include "archive/crypto/salt_pool.h"
#include "tests/archive/crypto/crypto_test_support.h"

#include "platform/errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace {

using archive::crypto::entropyFrom;
using archive::crypto::EntropySource;
using archive::crypto::SaltPool;
using crypto_test::Bytes;
using crypto_test::FixedRandomSource;

// Reads total bytes from a pool fed by FixedRandomSource(seed), in reads of
// at most chunk bytes; maxPerCall limits what the entropy source delivers per
// call (a slow source may give as few as 8 bytes at a time).
Bytes readPool(std::uint8_t seed, std::size_t total, std::size_t chunk, std::size_t maxPerCall = 1000)
{
    // A fixed seed makes the entropy repeatable, so pools built with the same seed can be compared
    // byte for byte.
    FixedRandomSource random(seed);
    SaltPool pool;
    // The source returns how many bytes it filled. With maxPerCall 8, each call gives at most 8
    // bytes, so init must keep asking until its buffer is full.
    pool.salt_pool_init([&random, maxPerCall](std::span<std::uint8_t> buffer) {
        const std::size_t n = std::min(maxPerCall, buffer.size());
        random.fill(buffer.first(n));
        return n;
    });
    Bytes out(total);
    // The last read may be shorter: 700 bytes in chunks of 259 reads 259, 259, then 182.
    for (std::size_t at = 0; at < total; at += chunk) {
        pool.salt_pool_read(std::span<std::uint8_t>(out).subspan(at, std::min(chunk, total - at)));
    }
    return out;
}

TEST(SaltPool, SameEntropyGivesTheSameBytesWhateverTheReadSizes)
{
    // 700 bytes cross two refreshes of the 260-byte output.
    const Bytes whole = readPool(1, 700, 700);
    // Chunk sizes 259, 260 and 261 sit around the 260-byte output, so some reads cross a refresh.
    for (const std::size_t chunk : {1U, 8U, 16U, 259U, 260U, 261U}) {
        SCOPED_TRACE(chunk);
        EXPECT_EQ(readPool(1, 700, chunk), whole);
    }
    EXPECT_EQ(readPool(1, 700, 700, 8), whole) << "entropy delivered in pieces is the same entropy";
    // Another seed must change the output.
    EXPECT_NE(readPool(2, 700, 700), whole);
}

// The pool must not hand out its raw entropy, and two neighbouring 16-byte salts must differ.
TEST(SaltPool, OutputIsNotTheEntropy)
{
    Bytes entropy(260);
    FixedRandomSource(1).fill(entropy);
    const Bytes out = readPool(1, 260, 260);
    EXPECT_NE(out, entropy);
    EXPECT_NE(Bytes(out.begin(), out.begin() + 16), Bytes(out.begin() + 16, out.begin() + 32));
}

// Covers two pools fed by the operating system source and two reads in a row from one pool.
TEST(SaltPool, SystemEntropyGivesDifferentSalts)
{
    SaltPool a;
    SaltPool b;
    a.salt_pool_init(entropyFrom(archive::crypto::osRandomSource()));
    b.salt_pool_init(entropyFrom(archive::crypto::osRandomSource()));
    Bytes saltA(16);
    Bytes saltB(16);
    Bytes saltA2(16);
    a.salt_pool_read(saltA);
    a.salt_pool_read(saltA2);
    b.salt_pool_read(saltB);
    EXPECT_NE(saltA, saltB);
    EXPECT_NE(saltA, saltA2);
}

// The first mixing step compresses B[0..63] starting from the state held
// little-endian in the last 20 bytes, and stores the result at B[0..19].
TEST(SaltPool, MixStepLayout)
{
    SaltPool::Buffer b{};
    for (std::size_t i = 0; i < b.size(); ++i) {
        // Fills the buffer with i*3+1, which wraps modulo 256, so no two neighbouring 20-byte
        // steps start out equal.
        b[i] = static_cast<std::uint8_t>(i * 3 + 1);
    }
    const SaltPool::Buffer original = b;
    SaltPool::mix(b);

    archive::crypto::detail::Sha1State state{};
    for (std::size_t w = 0; w < 5; ++w) {
        // The starting state is read from offset 240, which is the last 20 bytes only if Buffer
        // holds 260 bytes.
        const std::size_t at = 240 + 4 * w;
        state[w] = static_cast<std::uint32_t>(original[at]) | static_cast<std::uint32_t>(original[at + 1]) << 8 |
                   static_cast<std::uint32_t>(original[at + 2]) << 16 |
                   static_cast<std::uint32_t>(original[at + 3]) << 24;
    }
    archive::crypto::detail::sha1Compress(state, std::span<const std::uint8_t, 64>(original.data(), 64));
    for (std::size_t w = 0; w < 5; ++w) {
        for (std::size_t k = 0; k < 4; ++k) {
            // Each result word must be stored little-endian at B[4w..4w+3].
            EXPECT_EQ(b[4 * w + k], static_cast<std::uint8_t>(state[w] >> (8 * k)));
        }
    }
    // Checks offsets 20, 40, … through 240: each later 20-byte step must differ from its bytes
    // before mixing.
    for (std::size_t i = 20; i < b.size(); i += 20) {
        EXPECT_FALSE(std::equal(b.begin() + static_cast<std::ptrdiff_t>(i),
                                b.begin() + static_cast<std::ptrdiff_t>(i + 20),
                                original.begin() + static_cast<std::ptrdiff_t>(i)))
            << "every 20-byte step is rewritten, offset " << i;
    }
}

TEST(SaltPool, BrokenEntropySourcesAndMisuse)
{
    struct Case {
        const char* name;
        EntropySource source;
    };
    // An empty delivery and a count larger than the buffer must both make init throw
    // platform::Exception.
    const Case cases[] = {
        {"delivers nothing", [](std::span<std::uint8_t>) { return std::size_t{0}; }},
        {"claims too much", [](std::span<std::uint8_t> b) { return b.size() + 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaltPool pool;
        EXPECT_THROW(pool.salt_pool_init(c.source), platform::Exception);
    }
    SaltPool pool;
    Bytes salt(8);
    // Reading before init is a logic error, and so is reading after clear. A null source is
    // rejected as an invalid argument.
    EXPECT_THROW(pool.salt_pool_read(salt), std::logic_error);
    EXPECT_THROW(pool.salt_pool_init(nullptr), std::invalid_argument);
    FixedRandomSource random;
    pool.salt_pool_init(entropyFrom(random));
    pool.salt_pool_read(salt);
    pool.salt_pool_clear();
    EXPECT_THROW(pool.salt_pool_read(salt), std::logic_error);
}

} // namespace
