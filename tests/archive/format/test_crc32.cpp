// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/format/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

using namespace archive::format;

TEST(Crc32, KnownValues)
{
    // With no input bytes the result must be 0. The second string is the widely used CRC-32 check
    // input, and its expected value is the standard check value.
    EXPECT_EQ(crc32Of("", 0), 0u);
    EXPECT_EQ(crc32Of("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(crc32Of("The quick brown fox jumps over the lazy dog", 43), 0x414FA339u);
}

TEST(Crc32, MatchesZlibForEveryLengthAlignmentAndChunking)
{
    // The fixed seed keeps the random bytes the same on every run, so a failing offset and length
    // pair can be reproduced.
    std::mt19937 rng(42);
    // The 16 spare bytes let every start offset up to 7 still read a full 4096 bytes.
    std::vector<std::uint8_t> data(4096 + 16);
    for (auto& b : data) {
        b = static_cast<std::uint8_t>(rng());
    }
    for (std::size_t offset = 0; offset < 8; ++offset) {
        for (std::size_t len : {0, 1, 7, 8, 9, 63, 64, 65, 1000, 4096}) {
            const auto* p = data.data() + offset;
            const uLong expected = ::crc32(0, p, static_cast<uInt>(len));
            EXPECT_EQ(crc32Of(p, len), expected) << offset << "/" << len;
            // Fed in uneven pieces, the running register gives the same value.
            std::uint32_t c = Crc32Begin;
            std::size_t done = 0;
            // Chunk sizes run 1, 4, 13, 40, … and the last chunk is clipped by min. For len 9 the
            // chunks are 1, 4 and then 4.
            for (std::size_t step = 1; done < len; step = step * 3 + 1) {
                const std::size_t n = std::min(step, len - done);
                c = crc32Update(c, p + done, n);
                done += n;
            }
            // Finish is applied once, after all chunks; between chunks the unfinished register is
            // carried along.
            EXPECT_EQ(crc32Finish(c), expected);
        }
    }
}
