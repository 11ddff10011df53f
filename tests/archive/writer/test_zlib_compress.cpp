// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/writer/zlib_compress.h"

#include "archive/format/errors.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <random>

namespace {

using namespace archive::writer;

// The fixed seed 3 makes every call with the same n return identical bytes, so outputs built from
// separate calls can be compared byte for byte.
std::vector<std::uint8_t> sample(std::size_t n)
{
    std::mt19937 gen(3);
    std::vector<std::uint8_t> v(n);
    // Only the first 2048 positions of each 4096-byte period take text. For example, i=4100 sits
    // at 4 in its period and gets "abcdefgh "[4100 % 9], the 'f' at index 5.
    for (std::size_t i = 0; i < n; ++i) {
        // Half text-like, half noise: both kinds of deflate blocks.
        v[i] = i % 4096 < 2048 ? static_cast<std::uint8_t>("abcdefgh "[i % 9]) : static_cast<std::uint8_t>(gen());
    }
    return v;
}

// Inflates raw (windowBits -15) or zlib (15) data.
std::vector<std::uint8_t> inflateAll(const std::vector<std::uint8_t>& packed, int windowBits)
{
    // Zero-initialising leaves zalloc, zfree and opaque null, which makes zlib use its default
    // allocator.
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, windowBits), Z_OK);
    // One 1 MiB window is reused on every round, while result grows with the inflated data.
    std::vector<std::uint8_t> out(1 << 20);
    std::vector<std::uint8_t> result;
    z.next_in = const_cast<Bytef*>(packed.data());
    z.avail_in = static_cast<uInt>(packed.size());
    int r = Z_OK;
    while (r == Z_OK) {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        r = inflate(&z, Z_NO_FLUSH);
        // Only the bytes produced in this round are appended, which is the buffer size minus what
        // inflate left unused.
        result.insert(result.end(), out.data(), out.data() + (out.size() - z.avail_out));
    }
    EXPECT_EQ(r, Z_STREAM_END);
    // Requiring avail_in to be zero also rejects stray bytes after the end of the stream.
    EXPECT_EQ(z.avail_in, 0u);
    inflateEnd(&z);
    return result;
}

std::vector<std::uint8_t> deflateInChunks(const std::vector<std::uint8_t>& input, std::size_t chunk,
                                          std::size_t outBuffer)
{
    // outBuffer is passed straight through, so the tests can vary the output buffer independently
    // of the input slice size.
    DeflateStream d(6, RawDeflateWindowBits, 8, outBuffer);
    std::vector<std::uint8_t> out;
    const DeflateStream::Emit emit = [&](std::span<std::uint8_t> b) { out.insert(out.end(), b.begin(), b.end()); };
    std::uint64_t counted = 0;
    // The last slice may be short. For example, 300000 bytes in chunks of 4093 give 73 full slices
    // and a 1211-byte tail.
    for (std::size_t pos = 0; pos < input.size(); pos += chunk) {
        const std::size_t n = std::min(chunk, input.size() - pos);
        counted += d.feed(std::span<const std::uint8_t>(input.data() + pos, n), false, emit);
    }
    // An empty feed with the final flag set flushes what is still buffered and closes the stream.
    counted += d.feed({}, true, emit);
    // This checks that the values returned by feed add up to exactly the bytes handed to emit.
    EXPECT_EQ(counted, out.size());
    return out;
}

TEST(ZlibCompress, ChunkingNeverChangesTheOutput)
{
    const auto input = sample(300000);
    // The reference is the whole input in one slice, with a 65535-byte output buffer.
    const auto whole = deflateInChunks(input, input.size(), 65535);
    EXPECT_EQ(inflateAll(whole, -15), input);
    // The cases are 1-byte slices with a 7-byte output buffer, odd 4093-byte slices with a 1-byte
    // buffer, and large slices. Each must reproduce the reference exactly.
    for (const auto& [chunk, outBuffer] : {std::pair<std::size_t, std::size_t>{1, 7}, {4093, 1}, {65536, 65535}}) {
        SCOPED_TRACE(chunk);
        EXPECT_EQ(deflateInChunks(input, chunk, outBuffer), whole);
    }
}

TEST(ZlibCompress, ResetStartsAFreshStream)
{
    const auto input = sample(50000);
    // This uses the three-argument form, leaving the output buffer size at its default.
    DeflateStream d(9, RawDeflateWindowBits, 8);
    std::vector<std::uint8_t> first;
    std::vector<std::uint8_t> second;
    d.feed(input, true, [&](std::span<std::uint8_t> b) { first.insert(first.end(), b.begin(), b.end()); });
    // Identical output after reset shows that no state is carried over from the first stream.
    d.reset();
    d.feed(input, true, [&](std::span<std::uint8_t> b) { second.insert(second.end(), b.begin(), b.end()); });
    EXPECT_EQ(first, second);
    // An empty input gives the empty raw stream.
    d.reset();
    std::vector<std::uint8_t> empty;
    d.feed({}, true, [&](std::span<std::uint8_t> b) { empty.insert(empty.end(), b.begin(), b.end()); });
    EXPECT_EQ(empty, (std::vector<std::uint8_t>{0x03, 0x00}));
}

TEST(ZlibCompress, RawOperations)
{
    const auto input = sample(100000);
    // A false third argument gives the zlib-wrapped form and true gives raw deflate, as the
    // inflate calls at 100 and 102 confirm.
    const auto zlibFormat = ZLibCompressBuffer(input, 6, false);
    ASSERT_GE(zlibFormat.size(), 2u);
    EXPECT_EQ(zlibFormat[0], 0x78); // zlib header
    EXPECT_EQ(inflateAll(zlibFormat, 15), input);
    const auto raw = ZLibCompressBuffer(input, 6, true);
    EXPECT_EQ(inflateAll(raw, -15), input);

    // The stream form gives the same bytes, reporting after every 32 KiB.
    for (const bool http : {false, true}) {
        platform::MemoryStream in(input);
        platform::MemoryStream out;
        std::vector<std::int64_t> done;
        const std::uint64_t written = ZLibCompressStream(in, out, 6, http, [&](std::int64_t d, std::int64_t total) {
            EXPECT_EQ(total, 100000);
            done.push_back(d);
        });
        // The returned count must match the bytes actually written to out.
        EXPECT_EQ(written, out.data().size());
        EXPECT_EQ(out.data(), http ? raw : zlibFormat);
        // For 100000 bytes there is one report per 32768 bytes read, at 32768, 65536 and 98304,
        // plus a final report at 100000.
        EXPECT_EQ(done, (std::vector<std::int64_t>{32768, 65536, 98304, 100000}));
    }

    // Texts are compressed as UTF-16LE.
    const auto text = ZLibCompressStr("A\xC3\xA4", 6, true); // "Aä"
    // 'A' becomes 41 00 and U+00E4 becomes E4 00.
    EXPECT_EQ(inflateAll(text, -15), (std::vector<std::uint8_t>{0x41, 0x00, 0xE4, 0x00}));
    // The char16_t overload must give the same bytes as the UTF-8 one.
    EXPECT_EQ(ZLibCompressString(u"A\u00E4", 6, true), text);
}

TEST(ZlibCompress, ZlibErrorsRaise)
{
    // Level 10 lies outside zlib's 0–9 range, so construction throws.
    EXPECT_THROW(DeflateStream(10, RawDeflateWindowBits, 8), archive::EZCompressionError);
    try {
        DeflateStream bad(6, RawDeflateWindowBits, 0);
        // This is reached only when the constructor does not throw.
        ADD_FAILURE();
    } catch (const archive::EZCompressionError& e) {
        EXPECT_STREQ(e.what(), "error");
        // The exception carries the zlib return code as well as the message.
        EXPECT_EQ(e.zlibCode(), Z_STREAM_ERROR);
    }
}

} // namespace
