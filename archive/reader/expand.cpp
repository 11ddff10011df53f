// SPDX-License-Identifier: GPL-3.0-or-later
// Expand (methods 2 to 5, reduced data).
//
// How it works
// ------------
// Reduced data are two layers.
//
// Outer layer, probabilistic bytes: the stream opens with 256 follower sets,
// for byte values 255 down to 0, each a 6-bit count n followed by n 8-bit
// bytes. Then each byte c is coded in the context of the previous byte
// `last`: if last's set is empty, c is 8 raw bits; otherwise one bit says
// 1 = 8 raw bits follow, 0 = an index of B(n) bits into last's set follows,
// B(n) being the bits needed for n entries (1 for n <= 2, ..., 6 for n <= 63).
//
// Inner layer, a byte state machine over the decoded bytes (144 = 0x90 is
// the escape, f = method - 1 the compression factor):
//   state 0  c == 144: go to 1;                     else output c
//   state 1  c == 0: output 144, go to 0;           else V := c,
//            Len := V & lengthMask(f): go to 2 if Len == lengthMask, else 3
//   state 2  Len += c; go to 3
//   state 3  copy Len + 3 bytes from distance
//            ((V >> distanceShift(f)) & distanceMask(f)) * 256 + c + 1; go to 0
// The largest distance is 16 * 256 = 4096, well inside the 16384-byte
// history window (first half of the work area; the follower sets live in
// the second half).
//
// States: one call decodes the entry; the state machine's variables are
// locals of that call and there is no resumption after an exception from the
// pipeline.
//
// End: decoding stops when the stated size is produced (a final copy is cut
// at that size, so the output never exceeds it), or when a refill cannot
// deliver the bits of the next value (input ended: less output). A set index
// beyond the set's count cannot come from an encoder and stops the entry.
#include "archive/reader/expand.h"

#include "archive/reader/legacy_io.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <string>

namespace archive::reader {

namespace {

using detail::BitReader;
using detail::ReduceTables;

constexpr std::uint8_t EscapeByte = 0x90;

struct FactorParameters {
    std::uint8_t lengthMask;
    unsigned distanceShift;
    std::uint8_t distanceMask;
};

// Indexed by compression factor - 1 (method - 2).
constexpr FactorParameters Factors[4] = {
    {0x7F, 7, 1},
    {0x3F, 6, 3},
    {0x1F, 5, 7},
    {0x0F, 4, 15},
};

// Bits that index a follower set of count entries (count 1 to 63).
constexpr unsigned indexBits(unsigned count) noexcept
{
    unsigned bits = 1;
    while ((1u << bits) < count) {
        ++bits;
    }
    return bits;
}

enum class ReadStatus { Ok, InputEnded, BadIndex };

// Reads the follower sets; false when the input ends inside them.
bool readFollowerSets(BitReader& bits, ReduceTables& tables)
{
    for (int c = 255; c >= 0; --c) {
        detail::FollowerSet& set = tables.sets[c];
        if (!bits.fillWide(6)) {
            return false;
        }
        set.count = static_cast<std::uint8_t>(bits.take(6));
        for (unsigned i = 0; i < set.count; ++i) {
            if (!bits.fillWide(8)) {
                return false;
            }
            set.follower[i] = static_cast<std::uint8_t>(bits.take(8));
        }
    }
    return true;
}

ReadStatus readByte(BitReader& bits, const detail::FollowerSet& set, std::uint8_t& c)
{
    bool raw = set.count == 0;
    if (!raw) {
        if (!bits.fillWide(1)) {
            return ReadStatus::InputEnded;
        }
        raw = bits.take(1) == 1;
    }
    if (raw) {
        if (!bits.fillWide(8)) {
            return ReadStatus::InputEnded;
        }
        c = static_cast<std::uint8_t>(bits.take(8));
        return ReadStatus::Ok;
    }
    const unsigned width = indexBits(set.count);
    if (!bits.fillWide(width)) {
        return ReadStatus::InputEnded;
    }
    const std::uint32_t index = bits.take(width);
    if (index >= set.count) {
        return ReadStatus::BadIndex;
    }
    c = set.follower[index];
    return ReadStatus::Ok;
}

} // namespace

LegacyResult expand(int method, std::uint64_t uncompressedSize, LegacyIo& io, LegacyWorkArea& workArea)
{
    if (method < 2 || method > 5) {
        throw std::invalid_argument("expand: method " + std::to_string(method) + " is not a reduce method");
    }
    const FactorParameters& factor = Factors[method - 2];
    auto& tables = *::new (static_cast<void*>(workArea.tables)) ReduceTables;
    detail::InputBytes input(io, workArea.input.data(), workArea.input.size());
    BitReader bits(input);
    if (!readFollowerSets(bits, tables)) {
        return LegacyResult::InputEnded;
    }
    detail::HistoryWindow window(io, tables.window, ReduceTables::WindowSize);

    std::uint64_t left = uncompressedSize;
    std::uint8_t last = 0;
    int state = 0;
    unsigned v = 0;
    unsigned length = 0;
    LegacyResult result = LegacyResult::Complete;
    while (left > 0) {
        std::uint8_t c = 0;
        const ReadStatus status = readByte(bits, tables.sets[last], c);
        if (status != ReadStatus::Ok) {
            result = status == ReadStatus::InputEnded ? LegacyResult::InputEnded : LegacyResult::BadData;
            break;
        }
        switch (state) {
        case 0:
            if (c == EscapeByte) {
                state = 1;
            } else {
                window.put(c);
                --left;
            }
            break;
        case 1:
            if (c == 0) {
                window.put(EscapeByte);
                --left;
                state = 0;
            } else {
                v = c;
                length = v & factor.lengthMask;
                state = length == factor.lengthMask ? 2 : 3;
            }
            break;
        case 2:
            length += c;
            state = 3;
            break;
        default: {
            const std::size_t distance = ((v >> factor.distanceShift) & factor.distanceMask) * 256u + c + 1u;
            const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(length + 3u, left));
            window.copy(distance, count);
            left -= count;
            state = 0;
            break;
        }
        }
        last = c;
    }
    window.finish();
    return result;
}

} // namespace archive::reader
