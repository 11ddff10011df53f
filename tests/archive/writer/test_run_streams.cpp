// SPDX-License-Identifier: GPL-3.0-or-later
// The run's buffers against a plain memory stream: random writes, seeks and
// reads must give exactly what the unbuffered stream gives.
#include "archive/writer/run_streams.h"

#include "archive/format/errors.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace archive::writer;

// Each buffer size runs 400 random steps on a WriteBehindStream and repeats them directly on a
// second MemoryStream. Position and size must agree after every step. After the buffered stream is
// flushed and destroyed, its underlying bytes must equal the plain copy.
TEST(RunStreams, WriteBehindMatchesAPlainStream)
{
    // Short writes are up to 99 bytes and long ones up to 199999, so these sizes give a buffer
    // below, between and above the short writes, all smaller than a long write.
    for (const std::size_t bufferSize : {64u, 1000u, 70000u}) {
        SCOPED_TRACE(bufferSize);
        // Seeding with the buffer size makes each run repeatable while giving each size its own
        // sequence of steps.
        std::mt19937 gen(static_cast<unsigned>(bufferSize));
        platform::MemoryStream plain;
        platform::MemoryStream under;
        {
            WriteBehindStream buffered(under, bufferSize);
            std::vector<std::uint8_t> block(200000);
            for (int step = 0; step < 400; ++step) {
                const unsigned kind = gen() % 4;
                // Kind 0 seeks back, 1 seeks to the end, 2 writes up to 99 bytes and 3 up to
                // 199999. On an empty stream kind 0 falls to the write branch, which keeps the
                // modulo below from dividing by zero.
                if (kind == 0 && plain.size() > 0) {
                    // Back into what was written, as a local header rewrite does.
                    const std::int64_t to = static_cast<std::int64_t>(gen() % static_cast<unsigned>(plain.size()));
                    // The target lies strictly below the current size, so the next write
                    // overwrites earlier bytes, whether they are still pending or already passed
                    // on. Comparing the return values also checks the reported position.
                    ASSERT_EQ(buffered.seek(to, platform::soBeginning), plain.seek(to, platform::soBeginning));
                } else if (kind == 1) {
                    ASSERT_EQ(buffered.seek(0, platform::soEnd), plain.seek(0, platform::soEnd));
                } else {
                    // n can be zero, so empty writes are covered and must report 0.
                    const std::size_t n = gen() % (kind == 2 ? 100u : static_cast<unsigned>(block.size()));
                    for (std::size_t i = 0; i < n; ++i) {
                        block[i] = static_cast<std::uint8_t>(gen());
                    }
                    ASSERT_EQ(buffered.write(block.data(), n), n);
                    plain.write(block.data(), n);
                }
                // Position and size must count bytes still pending in the buffer, without any
                // flush.
                ASSERT_EQ(buffered.position(), plain.position());
                ASSERT_EQ(buffered.size(), plain.size());
            }
            buffered.flush();
        }
        // under is compared only after the buffered stream's scope has ended, so everything it
        // held has to be in under by then.
        EXPECT_EQ(under.data(), plain.data());
    }
}

// Checks truncation of a partly buffered stream and that a target accepting no bytes makes the
// stream raise ENotEnoughRoom.
TEST(RunStreams, WriteBehindShortensAndReportsAFullDisk)
{
    platform::MemoryStream under;
    WriteBehindStream buffered(under, 100);
    const std::vector<std::uint8_t> bytes(250, 7);
    buffered.write(bytes.data(), bytes.size());
    // 250 bytes went through a 100-byte buffer, so cutting to 120 lands below the written end;
    // position, 250 before, must follow to 120.
    buffered.setSize(120);
    EXPECT_EQ(buffered.size(), 120);
    EXPECT_EQ(buffered.position(), 120);

    class Full : public platform::MemoryStream {
    public:
        // Accepting no bytes at all stands for a full disk.
        std::size_t write(const void*, std::size_t) override { return 0; }
    } full;
    WriteBehindStream failing(full, 64);
    failing.write(bytes.data(), 10); // pending only
    // The short write shows only when the 10 pending bytes are pushed out.
    EXPECT_THROW(failing.flush(), archive::ENotEnoughRoom);
    // 250 bytes exceed the 64-byte buffer, so this write must reach the full target and fail
    // again.
    EXPECT_THROW(failing.write(bytes.data(), bytes.size()), archive::ENotEnoughRoom);
}

TEST(RunStreams, ReadAheadMatchesAPlainStream)
{
    std::mt19937 gen(11);
    std::vector<std::uint8_t> data(300000);
    for (auto& b : data) {
        b = static_cast<std::uint8_t>(gen());
    }
    // With 64 bytes nearly every read needs fresh data; 100000 holds a third of the source.
    for (const std::size_t bufferSize : {64u, 4096u, 100000u}) {
        SCOPED_TRACE(bufferSize);
        platform::MemoryStream under(data);
        ReadAheadStream buffered(under, bufferSize);
        std::int64_t pos = 0;
        std::vector<std::uint8_t> got(250000);
        for (int step = 0; step < 300; ++step) {
            if (gen() % 3 == 0) {
                // Targets reach up to 9 bytes past the end, where reads must return nothing.
                pos = static_cast<std::int64_t>(gen() % (data.size() + 10));
                buffered.seek(pos, platform::soBeginning);
            }
            // About half the reads ask for up to 299 bytes, the rest for up to 249999.
            const std::size_t want = gen() % (gen() % 2 ? 300u : static_cast<unsigned>(got.size()));
            const std::size_t n = buffered.read(got.data(), want);
            // Bytes left are clamped to zero past the end: pos 300005 with want 50 expects 0, and
            // pos 299900 with want 250 expects 100.
            const std::size_t expected = std::min<std::size_t>(
                want, data.size() - std::min<std::size_t>(static_cast<std::size_t>(pos), data.size()));
            ASSERT_EQ(n, expected);
            ASSERT_TRUE(
                std::equal(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(n),
                           data.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(pos, data.size()))));
            // A read past the end adds 0, so position must still report the beyond-end offset the
            // seek set.
            pos += static_cast<std::int64_t>(n);
            ASSERT_EQ(buffered.position(), pos);
        }
        // The read-ahead stream must refuse writes with EStreamError.
        EXPECT_THROW(buffered.write(got.data(), 1), platform::EStreamError);
    }
}

} // namespace
