// SPDX-License-Identifier: GPL-3.0-or-later
// Explode (method 6, imploded data).
//
// How it works
// ------------
// Imploded data are LZ77 with Shannon-Fano coded values. Two flag bits of the
// entry shape the stream:
//   bit 1 (0x02)  8 KiB dictionary: 7 raw low distance bits (else 4 KiB, 6)
//   bit 2 (0x04)  three trees: literals are coded by a literal tree and
//                 lengths start at 3 (else literals are 8 raw bits and
//                 lengths start at 2)
// The stream opens with the tree descriptions, read byte-wise: the literal
// tree (256 codes, three trees only), the length tree (64) and the distance
// tree (64). A description is a byte k and k + 1 bytes, each giving
// (high nibble + 1) consecutive codes of (low nibble + 1) bits. Then, bit-wise
// until the stated size is produced:
//   1 bit = 1  literal: literal tree symbol, or 8 raw bits
//   1 bit = 0  match:   low distance bits (6 or 7 raw), distance tree symbol
//                       i (distance = low + 1 + (i << lowBits)), length tree
//                       symbol (+ 8 raw bits when it is 63) + minimum length
// Copies come from the 32768-byte history window (the work area); the
// largest distance is 8192.
//
// States: one call decodes the entry; there is no resumption after an
// exception from the pipeline. The decoding tables are built before the first
// output byte and released when the call ends.
//
// End: a description that does not give exactly its tree's number of codes,
// or lengths that are over-subscribed or incomplete, stop the entry before
// any output (BadData). A final copy is cut at the stated size, so the output
// never exceeds it. Input that ends inside a value stops the entry with what
// was produced so far (InputEnded).
#include "archive/reader/explode.h"

#include "archive/reader/legacy_code_tree.h"
#include "archive/reader/legacy_io.h"

#include <algorithm>
#include <array>
#include <new>

namespace archive::reader {

namespace {

using detail::BitReader;
using detail::ImplodeTables;
using detail::LegacyCodeTree;

constexpr std::size_t LiteralCodes = 256;
constexpr std::size_t LengthCodes = 64;
constexpr std::size_t DistanceCodes = 64;
constexpr int LongLengthSymbol = 63;
constexpr std::uint64_t WideDistanceLookupThreshold = 200000;

// Reads one tree description into lengths[0..count).
LegacyResult readDescription(detail::InputBytes& input, std::uint8_t* lengths, std::size_t count)
{
    std::uint8_t pairs = 0;
    if (!input.next(pairs)) {
        return LegacyResult::InputEnded;
    }
    std::size_t filled = 0;
    for (unsigned i = 0; i <= pairs; ++i) {
        std::uint8_t pair = 0;
        if (!input.next(pair)) {
            return LegacyResult::InputEnded;
        }
        const std::size_t run = (pair >> 4) + 1u;
        const auto bitLength = static_cast<std::uint8_t>((pair & 0x0F) + 1);
        if (run > count - filled) {
            return LegacyResult::BadData;
        }
        std::fill_n(lengths + filled, run, bitLength);
        filled += run;
    }
    return filled == count ? LegacyResult::Complete : LegacyResult::BadData;
}

struct TreeLengths {
    std::array<std::uint8_t, LiteralCodes> literal{};
    std::array<std::uint8_t, LengthCodes> length{};
    std::array<std::uint8_t, DistanceCodes> distance{};
};

struct Trees {
    LegacyCodeTree literal;
    LegacyCodeTree length;
    LegacyCodeTree distance;
};

class Exploder {
public:
    Exploder(const LegacyEntry& entry, LegacyIo& io, LegacyWorkArea& workArea) noexcept
        : m_entry(entry), m_io(io), m_workArea(workArea), m_input(io, workArea.input.data(), workArea.input.size()),
          m_bits(m_input), m_threeTrees((entry.flags & ImplodeFlagThreeTrees) != 0),
          m_lowBits((entry.flags & ImplodeFlag8KDictionary) != 0 ? 7u : 6u), m_minLength(m_threeTrees ? 3u : 2u)
    {
    }

    LegacyResult run();

private:
    LegacyResult readDescriptions(TreeLengths& lengths);
    // Throws std::bad_alloc when the lookup tables cannot be allocated.
    bool buildTrees(const TreeLengths& lengths, Trees& trees) const;
    LegacyResult decode(const Trees& trees);

    const LegacyEntry& m_entry;
    LegacyIo& m_io;
    LegacyWorkArea& m_workArea;
    detail::InputBytes m_input;
    BitReader m_bits;
    bool m_threeTrees;
    unsigned m_lowBits;
    unsigned m_minLength;
};

LegacyResult Exploder::readDescriptions(TreeLengths& lengths)
{
    LegacyResult result = LegacyResult::Complete;
    if (m_threeTrees) {
        result = readDescription(m_input, lengths.literal.data(), LiteralCodes);
    }
    if (result == LegacyResult::Complete) {
        result = readDescription(m_input, lengths.length.data(), LengthCodes);
    }
    if (result == LegacyResult::Complete) {
        result = readDescription(m_input, lengths.distance.data(), DistanceCodes);
    }
    return result;
}

bool Exploder::buildTrees(const TreeLengths& lengths, Trees& trees) const
{
    using Build = LegacyCodeTree::BuildResult;
    const unsigned distanceLookupBits = m_entry.compressedSize > WideDistanceLookupThreshold ? 8u : 7u;
    if (m_threeTrees && trees.literal.build(lengths.literal.data(), LiteralCodes, 9) != Build::Ok) {
        return false;
    }
    return trees.length.build(lengths.length.data(), LengthCodes, 7) == Build::Ok &&
           trees.distance.build(lengths.distance.data(), DistanceCodes, distanceLookupBits) == Build::Ok;
}

LegacyResult Exploder::decode(const Trees& trees)
{
    auto& tables = *::new (static_cast<void*>(m_workArea.tables)) ImplodeTables;
    detail::HistoryWindow window(m_io, tables.window, ImplodeTables::WindowSize);
    const std::uint64_t size = m_entry.uncompressedSize;
    std::uint64_t produced = 0;
    LegacyResult result = LegacyResult::Complete;

    // Each step yields a symbol, or a negative decode status.
    const auto symbolResult = [](int status) {
        return status == LegacyCodeTree::InputEnded ? LegacyResult::InputEnded : LegacyResult::BadData;
    };
    while (produced < size) {
        if (!m_bits.fillNarrow(1)) {
            result = LegacyResult::InputEnded;
            break;
        }
        if (m_bits.take(1) == 1) {
            int literal = 0;
            if (m_threeTrees) {
                literal = trees.literal.decode(m_bits);
            } else {
                literal = m_bits.fillNarrow(8) ? static_cast<int>(m_bits.take(8)) : LegacyCodeTree::InputEnded;
            }
            if (literal < 0) {
                result = symbolResult(literal);
                break;
            }
            window.put(static_cast<std::uint8_t>(literal));
            ++produced;
            continue;
        }

        if (!m_bits.fillNarrow(m_lowBits)) {
            result = LegacyResult::InputEnded;
            break;
        }
        const std::uint32_t low = m_bits.take(m_lowBits);
        const int distanceSymbol = trees.distance.decode(m_bits);
        if (distanceSymbol < 0) {
            result = symbolResult(distanceSymbol);
            break;
        }
        const int lengthSymbol = trees.length.decode(m_bits);
        if (lengthSymbol < 0) {
            result = symbolResult(lengthSymbol);
            break;
        }
        std::size_t length = static_cast<std::size_t>(lengthSymbol) + m_minLength;
        if (lengthSymbol == LongLengthSymbol) {
            if (!m_bits.fillNarrow(8)) {
                result = LegacyResult::InputEnded;
                break;
            }
            length += m_bits.take(8);
        }
        const std::size_t distance = low + 1u + (static_cast<std::size_t>(distanceSymbol) << m_lowBits);
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(length, size - produced));
        window.copy(distance, count);
        produced += count;
    }
    window.finish();
    return result;
}

LegacyResult Exploder::run()
{
    TreeLengths lengths;
    const LegacyResult described = readDescriptions(lengths);
    if (described != LegacyResult::Complete) {
        return described;
    }
    std::unique_ptr<Trees> trees;
    bool built = false;
    try {
        trees = std::make_unique<Trees>();
        built = buildTrees(lengths, *trees);
    } catch (const std::bad_alloc&) {
        m_io.showMessage(LegacyOutOfMemoryMessageId, LegacyOutOfMemoryText, LegacyOutOfMemoryCaption);
        return LegacyResult::OutOfMemory;
    }
    return built ? decode(*trees) : LegacyResult::BadData;
}

} // namespace

LegacyResult explode(const LegacyEntry& entry, LegacyIo& io, LegacyWorkArea& workArea)
{
    return Exploder(entry, io, workArea).run();
}

} // namespace archive::reader
