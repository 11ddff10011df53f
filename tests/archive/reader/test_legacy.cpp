// SPDX-License-Identifier: GPL-3.0-or-later
// Legacy decoders (shrink, reduce, implode): real entries of old PKZIP-era
// archives, hand-made streams for the corner cases of each method, and
// truncated or corrupted input that must never crash a decoder.
#include "archive/format/errors.h"
#include "archive/reader/legacy_decoder.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

// Scalar new and delete of this test program, able to refuse one request on
// demand so that the decoders' out-of-memory path can be reached. They pair
// malloc with free consistently; GCC cannot see that through the inlined
// new/delete pairs of this file and would warn about each of them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
// One-shot switch read by the replaced operator new: when set, the next allocation request in the
// program fails with std::bad_alloc and the switch clears itself, so exactly one request is
// refused.
bool g_refuseNextAllocation = false;
} // namespace

// Replaces the global scalar new for the whole test program, so every scalar new in the decoders
// and in the test code goes through it.
void* operator new(std::size_t size)
{
    // The flag is cleared before throwing, so only the first request after setting it fails and
    // any retry or cleanup allocation succeeds.
    if (g_refuseNextAllocation) {
        g_refuseNextAllocation = false;
        throw std::bad_alloc();
    }
    // A zero-byte request asks malloc for one byte, because malloc(0) may return null, which here
    // would be taken as running out of memory.
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

// Frees with free because the matching new obtained the block from malloc.
void operator delete(void* p) noexcept
{
    std::free(p);
}

// Sized form; the size is ignored because free needs none.
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

using archive::reader::decodeLegacy;
using archive::reader::LegacyBlockSize;
using archive::reader::LegacyEntry;
using archive::reader::LegacyIo;
using archive::reader::LegacyResult;
using archive::reader::LegacyWorkArea;
using Bytes = std::vector<std::uint8_t>;

// ---------------------------------------------------------------------------
// Pipeline stand-in: serves the input in chunks of a chosen size and, like the
// real output step, refuses output beyond the stated size.

class MemoryIo : public LegacyIo {
public:
    // The span is a view, so the input bytes must outlive this object; by default input comes in
    // blocks of LegacyBlockSize and output has no limit.
    explicit MemoryIo(std::span<const std::uint8_t> input, std::size_t chunk = LegacyBlockSize,
                      std::uint64_t outputLimit = std::numeric_limits<std::uint64_t>::max())
        : m_input(input), m_chunk(chunk), m_limit(outputLimit)
    {
    }

    // Hands out min(maxBytes, chunk, remaining) bytes and returns 0 once the input is used up;
    // with 10 bytes and chunk 7 the calls return 7, then 3, then 0.
    std::size_t readInput(std::uint8_t* buffer, std::size_t maxBytes) override
    {
        const std::size_t n = std::min({maxBytes, m_chunk, m_input.size() - m_pos});
        std::copy_n(m_input.begin() + static_cast<std::ptrdiff_t>(m_pos), n, buffer);
        m_pos += n;
        return n;
    }

    // A bad block size is only recorded, not thrown, so the decoding goes on and decode() can
    // report it afterwards through badBlockSeen().
    void writeOutput(const std::uint8_t* data, std::size_t byteCount) override
    {
        if (byteCount == 0 || byteCount > LegacyBlockSize) {
            m_badBlock = true;
        }
        // The limit is checked before appending, so output never grows past it; with a limit of 4,
        // 3 bytes stored and 2 more offered, this throws and output stays at 3 bytes.
        if (output.size() + byteCount > m_limit) {
            throw archive::EBiggerThanUncompressed("File is larger than uncompressed size!");
        }
        output.insert(output.end(), data, data + byteCount);
    }

    // Stores each message as "id caption: text"; the out-of-memory test compares against this
    // exact layout.
    void showMessage(int messageId, std::string_view text, std::string_view caption) override
    {
        messages.push_back(std::to_string(messageId) + " " + std::string(caption) + ": " + std::string(text));
    }

    [[nodiscard]] bool badBlockSeen() const { return m_badBlock; }

    // Public so that tests can read what was written once decodeLegacy returns or throws.
    Bytes output;
    std::vector<std::string> messages;

private:
    std::span<const std::uint8_t> m_input;
    std::size_t m_chunk;
    std::uint64_t m_limit;
    // Read position in m_input; it only moves forward.
    std::size_t m_pos = 0;
    bool m_badBlock = false;
};

struct Decoded {
    // Outcome the decoder reported, kept next to the bytes it wrote.
    LegacyResult result;
    Bytes output;
};

// One work area, created on first use and then handed to every decoding in the program, so each
// test also checks that state left by earlier calls, including failed or thrown ones, does not
// change later results.
LegacyWorkArea& sharedWorkArea()
{
    // The pointer is const but the work area it owns is not, so decoders can write to it.
    static const auto area = std::make_unique<LegacyWorkArea>();
    return *area;
}

// Caps output at the entry's stated uncompressed size, so an over-long result escapes as
// EBiggerThanUncompressed and fails the calling test; each call also expects well-formed blocks
// and no messages.
Decoded decode(const LegacyEntry& entry, std::span<const std::uint8_t> input, std::size_t chunk = LegacyBlockSize)
{
    MemoryIo io(input, chunk, entry.uncompressedSize);
    const LegacyResult result = decodeLegacy(entry, io, sharedWorkArea());
    EXPECT_FALSE(io.badBlockSeen()) << "output block of 0 or more than " << LegacyBlockSize << " bytes";
    EXPECT_TRUE(io.messages.empty());
    return {result, std::move(io.output)};
}

Bytes text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

std::uint32_t crcOf(const Bytes& data)
{
    // zlib's crc32 seeded with 0, the same CRC-32 that zip local headers store.
    return static_cast<std::uint32_t>(crc32(0L, data.data(), static_cast<uInt>(data.size())));
}

// ---------------------------------------------------------------------------
// Fixture archives: a minimal walk over the local headers.

struct FixtureEntry {
    std::string name;
    LegacyEntry entry;
    std::uint32_t crc = 0;
    Bytes data;
};

// Reads width bytes at offset at as a little-endian number by taking the highest byte first and
// shifting; bytes 50 4B 03 04 give 0x04034b50. The caller must make sure at + width is within b.
std::uint32_t le(const Bytes& b, std::size_t at, int width)
{
    std::uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i) {
        v = (v << 8) | b[at + static_cast<std::size_t>(i)];
    }
    return v;
}

// Walks the local file headers from offset 0 and stops at the first spot without the local header
// signature or with fewer than 30 bytes left. Only entries whose method isLegacyMethod accepts are
// returned, but every entry is skipped over.
std::vector<FixtureEntry> legacyEntriesOf(const std::string& relative)
{
    std::ifstream file(testing_support::fixturePath(relative), std::ios::binary);
    const Bytes zip((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<FixtureEntry> entries;
    std::size_t at = 0;
    // 30 bytes is the fixed part of a local header: flags at 6, method at 8, CRC at 14, sizes at
    // 18 and 22, name and extra lengths at 26 and 28.
    while (at + 30 <= zip.size() && le(zip, at, 4) == 0x04034b50) {
        FixtureEntry e;
        e.entry.method = static_cast<int>(le(zip, at + 8, 2));
        e.entry.flags = static_cast<std::uint16_t>(le(zip, at + 6, 2));
        e.crc = le(zip, at + 14, 4);
        e.entry.compressedSize = le(zip, at + 18, 4);
        e.entry.uncompressedSize = le(zip, at + 22, 4);
        const std::size_t nameLength = le(zip, at + 26, 2);
        // Data starts after the fixed header, the name and the extra field.
        const std::size_t dataStart = at + 30 + nameLength + le(zip, at + 28, 2);
        // Stops the walk instead of reading past the end when a stated compressed size does not
        // fit in the file.
        if (dataStart + e.entry.compressedSize > zip.size()) {
            ADD_FAILURE() << relative << ": local header at " << at << " runs past the end";
            break;
        }
        e.name.assign(zip.begin() + static_cast<std::ptrdiff_t>(at + 30),
                      zip.begin() + static_cast<std::ptrdiff_t>(at + 30 + nameLength));
        e.data.assign(zip.begin() + static_cast<std::ptrdiff_t>(dataStart),
                      zip.begin() + static_cast<std::ptrdiff_t>(dataStart + e.entry.compressedSize));
        // Steps to the next header right after this entry's compressed data.
        at = dataStart + e.entry.compressedSize;
        if (archive::reader::isLegacyMethod(e.entry.method)) {
            entries.push_back(std::move(e));
        }
    }
    return entries;
}

// clang-format off
const char* const LegacyFixtures[] = {
    "HWIMPODE.ZIP",        "HWREDUCE.ZIP",
    "HWSHRINK.ZIP",        "PKZ110.ZIP",
    "PKZ80B2.ZIP",         "PKZ80B3.ZIP",
    "PKZ80B4.ZIP",         "SHRUNK.ZIP",
    "Zip.implode.zip",     "Zip.reduce1.zip",
    "Zip.reduce2.zip",     "Zip.reduce3.zip",
    "Zip.reduce4.zip",     "Zip.shrink.zip",
    "implode.zip",         "imploding-4Kdict-2trees.zip",
    "imploding-8Kdict-3trees.zip", "lorem-ipsum-implode.zip",
    "many_formats.zip",    "moby-imploded.zip",
    "reduce.zip",          "shrink.zip",
    "test_compat_zip_implode_realloc.zip", "test_read_format_zip_implode.zip",
};
// clang-format on

std::string legacyPath(const char* file)
{
    return std::string("zip/legacy/") + file;
}

// Decodes every legacy entry of every fixture in one piece and checks result, length and CRC
// against the local header, then counts entries per method and per implode variant.
TEST(LegacyFixtures, EveryEntryDecodesToItsSizeAndCrc)
{
    KASTELLO_REQUIRE_FIXTURE(legacyPath("PKZ110.ZIP"));
    // Indexed by method number; only 1 to 6 are compared below.
    int perMethod[7] = {};
    int implodeVariants[8] = {}; // indexed by flags & 6
    for (const char* file : LegacyFixtures) {
        for (const FixtureEntry& e : legacyEntriesOf(legacyPath(file))) {
            SCOPED_TRACE(std::string(file) + " " + e.name + " method " + std::to_string(e.entry.method));
            const Decoded d = decode(e.entry, e.data);
            EXPECT_EQ(d.result, LegacyResult::Complete);
            EXPECT_EQ(d.output.size(), e.entry.uncompressedSize);
            EXPECT_EQ(crcOf(d.output), e.crc);
            ++perMethod[e.entry.method];
            if (e.entry.method == 6) {
                // flags & 6 keeps the two implode bits: 2 picks the 8K dictionary and 4 the
                // three-tree form, so 0 is 4K with two trees and 6 is 8K with three.
                ++implodeVariants[e.entry.flags & 6];
            }
        }
    }
    // Entries per method in the fixture folder; 12 of the imploded ones use
    // a 4K dictionary with two trees, 144 an 8K dictionary with three.
    const int expectedPerMethod[7] = {0, 18, 3, 10, 10, 13, 156};
    // Method 0 (stored) is never counted here, so the loop starts at 1.
    for (int method = 1; method <= 6; ++method) {
        EXPECT_EQ(perMethod[method], expectedPerMethod[method]) << "method " << method;
    }
    // 12 + 144 = 156, the implode total, so no fixture mixes the two implode bits any other way.
    EXPECT_EQ(implodeVariants[0], 12);
    EXPECT_EQ(implodeVariants[6], 144);
}

// Input handed over in odd and tiny pieces gives the same result.
TEST(LegacyFixtures, InputChunkSizeDoesNotChangeTheOutput)
{
    KASTELLO_REQUIRE_FIXTURE(legacyPath("many_formats.zip"));
    for (const FixtureEntry& e : legacyEntriesOf(legacyPath("many_formats.zip"))) {
        SCOPED_TRACE(e.name);
        const Decoded whole = decode(e.entry, e.data);
        // One byte at a time, 7 bytes, and 4099 bytes, whose block edges fall at other offsets
        // than in the whole-block run.
        for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{4099}}) {
            SCOPED_TRACE(chunk);
            const Decoded pieces = decode(e.entry, e.data, chunk);
            EXPECT_EQ(pieces.result, whole.result);
            EXPECT_TRUE(pieces.output == whole.output);
        }
        // Only the whole-block run is checked against the CRC; the chunked runs must match it byte
        // for byte.
        EXPECT_EQ(crcOf(whole.output), e.crc);
    }
}

// Truncated and corrupted real data: any result, any output, but no memory
// error (the suite runs under AddressSanitizer) and never more output than
// the stated size reaches the pipeline unchecked.
TEST(LegacyFixtures, DamagedDataNeverCrashes)
{
    KASTELLO_REQUIRE_FIXTURE(legacyPath("many_formats.zip"));
    // Fixed seed, so the damaged inputs are the same on every run.
    std::mt19937 random(20240611u);
    for (const char* file : LegacyFixtures) {
        int taken = 0;
        for (const FixtureEntry& e : legacyEntriesOf(legacyPath(file))) {
            // At most four entries per fixture, each with 1 to 40000 compressed bytes; being
            // non-empty keeps size - 1 below from wrapping.
            if (e.data.empty() || e.data.size() > 40000 || taken == 4) {
                continue;
            }
            ++taken;
            SCOPED_TRACE(std::string(file) + " " + e.name);
            std::vector<Bytes> variants;
            const std::size_t size = e.data.size();
            // Truncations keep 0, 1, half, and all but the last byte; for 100 bytes that is 0, 1,
            // 50 and 99.
            for (const std::size_t keep : {std::size_t{0}, std::size_t{1}, size / 2, size - 1}) {
                variants.emplace_back(e.data.begin(), e.data.begin() + static_cast<std::ptrdiff_t>(keep));
            }
            for (int round = 0; round < 6; ++round) {
                Bytes damaged = e.data;
                // Rounds overwrite 1, 4, 7, 10, 13 and 16 random positions; a position may be hit
                // twice or keep its value.
                const int hits = 1 + round * 3;
                for (int h = 0; h < hits && !damaged.empty(); ++h) {
                    damaged[random() % damaged.size()] = static_cast<std::uint8_t>(random());
                }
                variants.push_back(std::move(damaged));
            }
            for (const Bytes& input : variants) {
                // The limit is the stated size, so any attempt to write more throws instead of
                // growing the output.
                MemoryIo io(input, LegacyBlockSize, e.entry.uncompressedSize);
                try {
                    static_cast<void>(decodeLegacy(e.entry, io, sharedWorkArea()));
                } catch (const archive::EBiggerThanUncompressed&) {
                    // The pipeline stops such an entry; fine here too.
                }
                // Holds even when the decoder throws, since writeOutput checks before it appends.
                EXPECT_LE(io.output.size(), e.entry.uncompressedSize);
                EXPECT_FALSE(io.badBlockSeen());
            }
        }
    }
}

// Pure noise with every method and implode variant.
TEST(LegacyDecoders, RandomInputNeverCrashes)
{
    // Fixed seed; each round makes 1 to 3000 random bytes and feeds them to all six methods.
    std::mt19937 random(7u);
    for (int round = 0; round < 40; ++round) {
        Bytes noise(1 + random() % 3000);
        for (auto& b : noise) {
            b = static_cast<std::uint8_t>(random());
        }
        for (int method = 1; method <= 6; ++method) {
            // Fields are method, flags, compressed size and uncompressed size; random() & 6 gives
            // flags 0, 2, 4 or 6, so all four implode variants occur, and 100000 bytes of output
            // are allowed.
            const LegacyEntry entry{method, static_cast<std::uint16_t>(random() & 6u), noise.size(), 100000};
            MemoryIo io(noise, LegacyBlockSize, entry.uncompressedSize);
            try {
                static_cast<void>(decodeLegacy(entry, io, sharedWorkArea()));
            } catch (const archive::EBiggerThanUncompressed&) {
            }
            EXPECT_LE(io.output.size(), entry.uncompressedSize);
        }
    }
}

// A pipeline exception thrown from the first read must come out of decodeLegacy unchanged for
// every method, each time with the same shared work area.
TEST(LegacyDecoders, PipelineExceptionsPassThroughAndTheWorkAreaStaysUsable)
{
    class CancellingIo : public MemoryIo {
    public:
        using MemoryIo::MemoryIo;
        std::size_t readInput(std::uint8_t*, std::size_t) override
        {
            // Thrown on the first read, before the decoder gets any input.
            throw archive::EUserCanceled("User Aborted Operation");
        }
    };
    const Bytes noise(64, 0x5A);
    for (int method = 1; method <= 6; ++method) {
        SCOPED_TRACE(method);
        CancellingIo io(noise);
        EXPECT_THROW(static_cast<void>(decodeLegacy({method, 0, 64, 10}, io, sharedWorkArea())),
                     archive::EUserCanceled);
    }
    MemoryIo io(noise);
    // Method 7 is outside the legacy range 1 to 6 and must be refused with std::invalid_argument
    // rather than decoded.
    EXPECT_THROW(static_cast<void>(decodeLegacy({7, 0, 0, 0}, io, sharedWorkArea())), std::invalid_argument);
}

// ---------------------------------------------------------------------------
// Hand-made streams.

// Writes bits least significant first, as the decoders read them.
class BitWriter {
public:
    // Packs each bit above the ones already stored and flushes every full byte; bits(5, 3) then
    // bits(1, 1) give the byte 0x0D.
    void bits(std::uint32_t value, unsigned count)
    {
        for (unsigned i = 0; i < count; ++i) {
            m_acc |= ((value >> i) & 1u) << m_used;
            if (++m_used == 8) {
                m_bytes.push_back(static_cast<std::uint8_t>(m_acc));
                m_acc = 0;
                m_used = 0;
            }
        }
    }
    // A byte-aligned byte (the implode tree descriptions).
    void byte(std::uint8_t b) { bits(b, 8); }
    // An implode code: complemented, most significant bit first.
    void code(std::uint32_t value, unsigned length)
    {
        // Sends the code's top bit first, each bit inverted; code(1, 2) writes a 1 and then a 0.
        for (unsigned i = length; i-- > 0;) {
            bits(~(value >> i) & 1u, 1);
        }
    }
    // The last partial byte is padded with zero bits; the writer is left unchanged, so it can keep
    // writing after this call.
    Bytes finish()
    {
        Bytes out = m_bytes;
        if (m_used > 0) {
            out.push_back(static_cast<std::uint8_t>(m_acc));
        }
        return out;
    }

private:
    Bytes m_bytes;
    std::uint32_t m_acc = 0;
    unsigned m_used = 0;
};

// --- shrink ---------------------------------------------------------------

struct ShrinkCode {
    // Code value and the bit width it is written with; the stream changes width only where the
    // cases say.
    std::uint16_t value;
    unsigned bits;
};

Bytes shrinkStream(std::initializer_list<ShrinkCode> codes)
{
    BitWriter w;
    for (const ShrinkCode& c : codes) {
        w.bits(c.value, c.bits);
    }
    return w.finish();
}

TEST(Unshrink, HandMadeStreams)
{
    struct Case {
        const char* what;
        Bytes stream;
        LegacyResult result;
        Bytes output;
    };
    // In the first case 257 is the next free code after 256, so it means "a" plus "a", and 258
    // then means "aa" plus "a": 1 + 2 + 3 = 6 bytes. Code 256 followed by 1 widens codes by one
    // bit, and control codes add no output.
    const Case cases[] = {
        {"KwKwK: a code equal to the next free one is the previous string plus its first byte",
         shrinkStream({{'a', 9}, {257, 9}, {258, 9}}), LegacyResult::Complete, text("aaaaaa")},
        {"four increases reach 13 bits; a fifth leaves the width at 13",
         shrinkStream({{'A', 9},
                       {256, 9},
                       {1, 9},
                       {'B', 10},
                       {256, 10},
                       {1, 10},
                       {'C', 11},
                       {256, 11},
                       {1, 11},
                       {'D', 12},
                       {256, 12},
                       {1, 12},
                       {'E', 13},
                       {256, 13},
                       {1, 13},
                       {'F', 13},
                       {'G', 13}}),
         LegacyResult::Complete, text("ABCDEFG")},
        // 257 "ab", 258 "ba", 259 "abb", 260 "bad"; the clear frees the leaves
        // 259 and 260 and keeps 257 and 258; 259 becomes "dc", 260 "cd".
        {"partial clear frees the leaves and reuses them from the lowest",
         shrinkStream({{'a', 9},
                       {'b', 9},
                       {257, 9},
                       {258, 9},
                       {'d', 9},
                       {256, 9},
                       {2, 9},
                       {'c', 9},
                       {259, 9},
                       {260, 9},
                       {257, 9},
                       {258, 9}}),
         LegacyResult::Complete, text("ababbadcdccdabba")},
        {"an unknown control code after 256 is ignored", shrinkStream({{'x', 9}, {256, 9}, {7, 9}, {'y', 9}}),
         LegacyResult::Complete, text("xy")},
        {"empty input gives nothing", Bytes{}, LegacyResult::Complete, Bytes{}},
        {"a first code above 255 cannot be valid", shrinkStream({{300, 9}, {'a', 9}}), LegacyResult::BadData, Bytes{}},
        // 400 is undefined and stays so; the second use chains to itself.
        {"a code above the next free one repeating forever is cut off", shrinkStream({{'a', 9}, {400, 9}, {400, 9}}),
         LegacyResult::BadData, text("aaa")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Method 1 is shrink; 1000 is only an upper bound, so the end of the input, not the stated
        // size, ends these streams.
        const Decoded d = decode({1, 0, c.stream.size(), 1000}, c.stream);
        EXPECT_EQ(d.result, c.result);
        EXPECT_EQ(std::string(d.output.begin(), d.output.end()), std::string(c.output.begin(), c.output.end()));
    }
}

// --- reduce ---------------------------------------------------------------

// Follower sets for byte values 255 down to 0; all empty unless given.
Bytes reduceStream(const std::vector<std::pair<std::uint8_t, Bytes>>& sets, const std::function<void(BitWriter&)>& body)
{
    BitWriter w;
    for (int c = 255; c >= 0; --c) {
        const auto set = std::find_if(sets.begin(), sets.end(), [c](const auto& s) { return s.first == c; });
        const Bytes followers = set == sets.end() ? Bytes{} : set->second;
        w.bits(static_cast<std::uint32_t>(followers.size()), 6);
        for (const std::uint8_t f : followers) {
            w.bits(f, 8);
        }
    }
    body(w);
    return w.finish();
}

// With every set empty each byte is 8 raw bits.
Bytes rawReduceStream(const Bytes& bytes)
{
    return reduceStream({}, [&](BitWriter& w) {
        for (const std::uint8_t b : bytes) {
            w.bits(b, 8);
        }
    });
}

Bytes concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(Expand, HandMadeStreams)
{
    // Every value is i / 3 % 128, so all stay below 0x90 (144) and none is read as a copy marker.
    Bytes ramp; // 512 bytes below 144 that differ 256 and 512 bytes back
    for (unsigned i = 0; i < 512; ++i) {
        ramp.push_back(static_cast<std::uint8_t>(i / 3 % 128));
    }
    struct Case {
        const char* what;
        int method;
        std::uint64_t size;
        Bytes stream;
        LegacyResult result;
        Bytes output;
    };
    // Methods 2 to 5 are reduce with factors 1 to 4. After 0x90, a V of 0 means a literal 0x90;
    // otherwise the low bits of V plus 3 give the length, V's high bits times 256 plus the next
    // byte plus 1 give the distance. For method 2, 0x90 2 2 after "abc" copies 5 bytes from 3
    // back: "abcab".
    const Case cases[] = {
        // Set of 0 = {X}: one flag bit 0 and a 1-bit index; X and Y have empty
        // sets: 8 raw bits without a flag; Z = {Q, R, S}: flag 0, 2-bit index 2,
        // then flag 1 and a raw byte.
        {"an empty follower set means 8-bit literals after that byte", 2, 5,
         reduceStream({{0, text("X")}, {'Z', text("QRS")}},
                      [](BitWriter& w) {
                          // Flag 0: the next byte comes from the set of 0, chosen by a 1-bit
                          // index; index 0 picks X.
                          w.bits(0, 1);
                          w.bits(0, 1);
                          w.bits('Y', 8);
                          w.bits('Z', 8);
                          // Z's set has three entries, so its index takes 2 bits; index 2 picks S.
                          w.bits(0, 1);
                          w.bits(2, 2);
                          // S has an empty set, so T is 8 raw bits with no flag in front.
                          w.bits('T', 8);
                      }),
         LegacyResult::Complete, text("XYZST")},
        {"144 followed by 0 is a literal 144", 2, 3, rawReduceStream({'A', 0x90, 0, 'B'}), LegacyResult::Complete,
         Bytes{'A', 0x90, 'B'}},
        {"overlapping copy repeats its own output", 2, 8, rawReduceStream({'a', 'b', 'c', 0x90, 2, 2}),
         LegacyResult::Complete, text("abcabcab")},
        {"a length of the full mask takes one more byte", 5, 1 + 15 + 7 + 3, rawReduceStream({'q', 0x90, 0x0F, 7, 0}),
         LegacyResult::Complete, Bytes(26, 'q')},
        {"a copy reaching before the start yields zeros", 2, 8, rawReduceStream({'a', 'b', 0x90, 3, 3}),
         LegacyResult::Complete, Bytes{'a', 'b', 0, 0, 'a', 'b', 0, 0}},
        {"the high distance bits come from V", 3, 515, rawReduceStream(concat(ramp, {0x90, 0x40, 0xFF})),
         LegacyResult::Complete, concat(ramp, {0, 0, 0})}, // distance 1 * 256 + 255 + 1
        {"a final copy is cut at the stated size", 2, 4, rawReduceStream({'a', 'b', 0x90, 5, 1}),
         LegacyResult::Complete, text("abab")},
        {"input ending early leaves the output short", 2, 10, rawReduceStream({'a', 'b'}), LegacyResult::InputEnded,
         text("ab")},
        {"a follower index beyond its set stops the entry", 2, 3,
         reduceStream({{0, text("abc")}},
                      [](BitWriter& w) {
                          w.bits(0, 1);
                          // Index 3 points past the three entries of the set of 0.
                          w.bits(3, 2);
                      }),
         LegacyResult::BadData, Bytes{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The stated uncompressed size both ends the copy and caps the output.
        const Decoded d = decode({c.method, 0, c.stream.size(), c.size}, c.stream);
        EXPECT_EQ(d.result, c.result);
        EXPECT_TRUE(d.output == c.output) << std::string(d.output.begin(), d.output.end());
    }
}

// --- implode --------------------------------------------------------------

// Tree description: (count, bit length) runs, at most 16 codes each.
void describe(BitWriter& w, std::initializer_list<std::pair<unsigned, unsigned>> runs)
{
    // Each pair byte holds count - 1 in the high nibble and length - 1 in the low nibble, so a
    // pair covers at most 16 codes of length 1 to 16. {64, 6} becomes four pairs 0xF5.
    std::vector<std::uint8_t> pairs;
    for (auto [count, length] : runs) {
        for (; count > 0; count -= std::min(count, 16u)) {
            pairs.push_back(static_cast<std::uint8_t>(((std::min(count, 16u) - 1) << 4) | (length - 1)));
        }
    }
    // Pair count minus one comes first; for {64, 6} that byte is 3.
    w.byte(static_cast<std::uint8_t>(pairs.size() - 1));
    for (const std::uint8_t p : pairs) {
        w.byte(p);
    }
}

// Flat trees: every literal 8 bits, every length and distance symbol 6 bits,
// so a symbol's code is its own number.
struct ImplodeWriter {
    // Flag 4 adds the literal tree; trees are described literal (if present), length, then
    // distance, each of 64 or 256 flat codes.
    bool threeTrees;
    // With flag 2 (the 8K dictionary) the distance has 7 raw low bits, otherwise 6; distance =
    // (symbol << lowBits) + low + 1.
    unsigned lowBits;
    BitWriter w;

    ImplodeWriter(std::uint16_t flags) : threeTrees((flags & 4) != 0), lowBits((flags & 2) != 0 ? 7 : 6)
    {
        if (threeTrees) {
            describe(w, {{256, 8}});
        }
        describe(w, {{64, 6}});
        describe(w, {{64, 6}});
    }
    void literal(std::uint8_t b)
    {
        // A 1 bit marks a literal and a 0 bit a match.
        w.bits(1, 1);
        if (threeTrees) {
            w.code(b, 8);
        } else {
            // Two-tree streams have no literal tree, so literals are plain 8-bit values.
            w.bits(b, 8);
        }
    }
    // The length is symbol + 2 with two trees or + 3 with three; symbol 63 takes 8 more raw bits
    // as extra, so 'z' with match(0, 0, 63, 10) copies 75 bytes from distance 1.
    void match(unsigned distanceSymbol, unsigned low, unsigned lengthSymbol, int extra = -1)
    {
        w.bits(0, 1);
        w.bits(low, lowBits);
        w.code(distanceSymbol, 6);
        w.code(lengthSymbol, 6);
        if (extra >= 0) {
            w.bits(static_cast<std::uint32_t>(extra), 8);
        }
    }
};

Bytes implodeStream(std::uint16_t flags, const std::function<void(ImplodeWriter&)>& body)
{
    ImplodeWriter iw(flags);
    body(iw);
    return iw.w.finish();
}

Bytes iota(unsigned count)
{
    Bytes out;
    for (unsigned b = 0; b < count; ++b) {
        out.push_back(static_cast<std::uint8_t>(b));
    }
    return out;
}

TEST(Explode, HandMadeStreams)
{
    struct Case {
        const char* what;
        std::uint16_t flags;
        std::uint64_t size;
        Bytes stream;
        LegacyResult result;
        Bytes output;
    };
    // "ab", then length symbol 1 from distance 2.
    const auto abThenMatch = [](ImplodeWriter& i) {
        i.literal('a');
        i.literal('b');
        // Distance 0 * 64 + 1 + 1 = 2 and length symbol 1, so 3 bytes with two trees or 4 with
        // three.
        i.match(0, 1, 1);
    };
    const Case cases[] = {
        {"two trees: raw literals, lengths start at 2", 0, 5, implodeStream(0, abThenMatch), LegacyResult::Complete,
         text("ababa")},
        {"three trees: coded literals, lengths start at 3", 4, 6, implodeStream(4, abThenMatch), LegacyResult::Complete,
         text("ababab")},
        {"length symbol 63 adds 8 raw bits", 0, 1 + 63 + 2 + 10,
         implodeStream(0,
                       [](ImplodeWriter& i) {
                           i.literal('z');
                           i.match(0, 0, 63, 10);
                       }),
         LegacyResult::Complete, Bytes(76, 'z')},
        {"the 8K dictionary takes 7 low bits and steps of 128", 2, 133,
         implodeStream(2,
                       [](ImplodeWriter& i) {
                           for (unsigned b = 0; b < 130; ++b) {
                               i.literal(static_cast<std::uint8_t>(b));
                           }
                           i.match(1, 0, 1); // distance 129, length 3
                       }),
         LegacyResult::Complete, concat(iota(130), {1, 2, 3})},
        {"a match reaching before the start yields zeros", 0, 6,
         implodeStream(0,
                       [](ImplodeWriter& i) {
                           i.literal('a');
                           i.literal('b');
                           // Only 2 bytes exist, so the first 2 of the 4 copied bytes come from
                           // before the start.
                           i.match(0, 3, 2); // distance 4, length 4
                       }),
         LegacyResult::Complete, Bytes{'a', 'b', 0, 0, 'a', 'b'}},
        {"a final match is cut at the stated size", 0, 3,
         implodeStream(0,
                       [](ImplodeWriter& i) {
                           i.literal('a');
                           // Length 22 from distance 1, but the stated size of 3 stops it after
                           // two copied bytes.
                           i.match(0, 0, 20);
                       }),
         LegacyResult::Complete, text("aaa")},
        {"input ending early leaves the output short", 0, 9, implodeStream(0, [](ImplodeWriter& i) { i.literal('q'); }),
         LegacyResult::InputEnded, text("q")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Decoded d = decode({6, c.flags, c.stream.size(), c.size}, c.stream);
        EXPECT_EQ(d.result, c.result);
        EXPECT_TRUE(d.output == c.output) << std::string(d.output.begin(), d.output.end());
    }
}

// A length tree must hold exactly 64 codes whose lengths fill the code space: 64 codes of 5 bits
// need 2048 of 1024 units, 64 of 7 bits fill only 512.
TEST(Explode, BadTreeDescriptionsStopBeforeAnyOutput)
{
    struct Case {
        const char* what;
        std::initializer_list<std::pair<unsigned, unsigned>> lengthTree;
        LegacyResult result;
    };
    const Case cases[] = {
        {"too few codes", {{63, 6}}, LegacyResult::BadData},
        {"too many codes", {{64, 6}, {1, 6}}, LegacyResult::BadData},
        {"over-subscribed lengths", {{64, 5}}, LegacyResult::BadData},
        {"incomplete lengths", {{64, 7}}, LegacyResult::BadData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BitWriter w;
        describe(w, c.lengthTree);
        // Flags 0 mean two trees, so only length and distance trees are described before the data.
        describe(w, {{64, 6}});
        for (int i = 0; i < 40; ++i) {
            w.bits(1, 1); // literals, had decoding started
            w.bits('x', 8);
        }
        const Bytes stream = w.finish();
        const Decoded d = decode({6, 0, stream.size(), 40}, stream);
        EXPECT_EQ(d.result, c.result);
        EXPECT_TRUE(d.output.empty());
    }
    // The count byte 3 announces four pairs but only one follows, so the description runs out of
    // input.
    const Bytes cut{3, 0xF5};
    EXPECT_EQ(decode({6, 0, cut.size(), 40}, cut).result, LegacyResult::InputEnded);
}

// Codes from 1 to 16 bits long; the lookup width (7 bits, or 8 beyond 200000
// compressed bytes) must not change what is decoded.
TEST(Explode, LongCodesDecodeTheSameWithEitherLookupWidth)
{
    // Lengths 1..8 once each, 25 of 13 bits, 25 of 15, 6 of 16: complete.
    std::vector<unsigned> lengths;
    // The Kraft sum is complete: lengths 1 to 8 use 255/256 of the code space, and 25 * 8 + 25 * 2
    // + 6 = 256 units of 1/65536 fill the rest.
    for (unsigned l = 1; l <= 8; ++l) {
        lengths.push_back(l);
    }
    lengths.insert(lengths.end(), 25, 13);
    lengths.insert(lengths.end(), 25, 15);
    lengths.insert(lengths.end(), 6, 16);
    // Canonical codes of those lengths (symbols are already in length order).
    std::vector<std::uint32_t> codes;
    std::uint32_t next = 0;
    unsigned previous = 1;
    for (const unsigned l : lengths) {
        // Canonical codes in length order: shift by the length step, then count up. Lengths 1, 2,
        // 3 give 0, 10, 110; the 13-bit codes start at 255 << 5 = 8160, and the last 16-bit code
        // is 65535.
        next <<= (l - previous);
        previous = l;
        codes.push_back(next++);
    }

    BitWriter w;
    describe(w, {{64, 6}});
    describe(w, {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {1, 7}, {1, 8}, {25, 13}, {25, 15}, {6, 16}});
    Bytes expected;
    for (unsigned i = 0; i < 200; ++i) {
        w.bits(1, 1);
        w.bits(i & 0xFF, 8);
        expected.push_back(static_cast<std::uint8_t>(i));
    }
    // First and last symbol of each length group: 0 and 7 (1 to 8 bits), 8 and 32 (13 bits), 33
    // and 57 (15 bits), 58 and 63 (16 bits).
    for (const unsigned symbol : {0u, 7u, 8u, 32u, 33u, 57u, 58u, 63u}) {
        w.bits(0, 1);
        // Low distance bits of 5 in a 4K stream, so distance = symbol * 64 + 6.
        w.bits(5, 6);
        w.code(codes[symbol], lengths[symbol]);
        w.code(1, 6); // length 3
        const std::size_t distance = 5 + 1 + (std::size_t{symbol} << 6);
        for (int k = 0; k < 3; ++k) {
            // Builds the expected bytes the way a match copies them, with zeros for positions
            // before the start; symbol 63 reaches 4038 back, past everything.
            expected.push_back(distance <= expected.size() ? expected[expected.size() - distance] : 0);
        }
    }
    const Bytes stream = w.finish();
    // A stated size of 250000 crosses the 200000 mark, while the stream itself stays the same
    // bytes.
    for (const std::uint64_t statedCompressed : {std::uint64_t{stream.size()}, std::uint64_t{250000}}) {
        SCOPED_TRACE(statedCompressed);
        const Decoded d = decode({6, 0, statedCompressed, expected.size()}, stream);
        EXPECT_EQ(d.result, LegacyResult::Complete);
        EXPECT_TRUE(d.output == expected);
    }
}

} // namespace

namespace {

TEST(Explode, TableMemoryExhaustedShowsTheMessageAndGivesNoOutput)
{
    // Three trees (flags 4) and a single literal, so a decoder that got its trees would produce
    // one byte.
    const Bytes stream = implodeStream(4, [](ImplodeWriter& i) { i.literal('a'); });
    MemoryIo io(stream);
    // The shared work area is obtained before the flag is set, so its first-use creation cannot
    // use up the refused allocation.
    LegacyWorkArea& area = sharedWorkArea();
    // The decoding trees are the first thing explode allocates.
    g_refuseNextAllocation = true;
    const LegacyResult result = decodeLegacy({6, 4, stream.size(), 1}, io, area);
    // Cleared again in case the decoder made no allocation, so the refusal cannot land in a later
    // test.
    g_refuseNextAllocation = false;
    EXPECT_EQ(result, LegacyResult::OutOfMemory);
    EXPECT_TRUE(io.output.empty());
    ASSERT_EQ(io.messages.size(), 1u);
    // The message id and text are what the decoder passes to showMessage; "Error" is the caption.
    EXPECT_EQ(io.messages[0], "193 Error: *** inflate out of memory ***");
}

} // namespace
