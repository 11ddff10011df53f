// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/reader/legacy_code_tree.h"

namespace archive::reader::detail {

LegacyCodeTree::BuildResult LegacyCodeTree::build(const std::uint8_t* lengths, std::size_t symbolCount,
                                                  unsigned lookupBits)
{
    m_lookup.reset();
    m_count.fill(0);
    if (symbolCount == 0 || symbolCount > MaxSymbols || lookupBits == 0 || lookupBits > 12) {
        return BuildResult::BadLength;
    }
    for (std::size_t s = 0; s < symbolCount; ++s) {
        if (lengths[s] == 0 || lengths[s] > MaxBits) {
            return BuildResult::BadLength;
        }
        ++m_count[lengths[s]];
    }

    // Kraft sum: each length doubles the room, each code of it takes one.
    long room = 1;
    for (unsigned len = 1; len <= MaxBits; ++len) {
        room = room * 2 - m_count[len];
        if (room < 0) {
            return BuildResult::OverSubscribed;
        }
    }
    if (room > 0) {
        return BuildResult::Incomplete;
    }

    std::array<std::uint16_t, MaxBits + 2> offset{};
    for (unsigned len = 1; len <= MaxBits; ++len) {
        offset[len + 1] = static_cast<std::uint16_t>(offset[len] + m_count[len]);
    }
    for (std::size_t s = 0; s < symbolCount; ++s) {
        m_symbols[offset[lengths[s]]++] = static_cast<std::uint16_t>(s);
    }

    const std::size_t slots = std::size_t{1} << lookupBits;
    m_lookup = std::make_unique<Slot[]>(slots);
    m_lookupBits = lookupBits;
    unsigned code = 0;
    std::size_t k = 0;
    for (unsigned len = 1; len <= MaxBits; ++len, code <<= 1) {
        for (unsigned j = 0; j < m_count[len]; ++j, ++code) {
            const std::uint16_t symbol = m_symbols[k++];
            if (len > lookupBits) {
                continue;
            }
            // The stream holds the complemented code MSB first, and bits are
            // taken from the buffer's low end: reverse ~code into a pattern.
            std::size_t pattern = 0;
            for (unsigned b = 0; b < len; ++b) {
                pattern |= static_cast<std::size_t>((~code >> (len - 1 - b)) & 1u) << b;
            }
            for (std::size_t slot = pattern; slot < slots; slot += std::size_t{1} << len) {
                m_lookup[slot] = Slot{symbol, static_cast<std::uint8_t>(len)};
            }
        }
    }
    return BuildResult::Ok;
}

int LegacyCodeTree::decode(BitReader& bits) const
{
    if (bits.fillNarrow(m_lookupBits)) {
        const Slot slot = m_lookup[bits.peek(m_lookupBits)];
        if (slot.length != 0) {
            bits.drop(slot.length);
            return slot.symbol;
        }
    }
    return decodeSlowly(bits);
}

int LegacyCodeTree::decodeSlowly(BitReader& bits) const
{
    // code: the bits read so far; first: the first code of the current
    // length; index: the position of that code's symbol in m_symbols.
    int code = 0;
    int first = 0;
    int index = 0;
    for (unsigned len = 1; len <= MaxBits; ++len) {
        if (!bits.fillNarrow(1)) {
            return InputEnded;
        }
        code |= static_cast<int>(bits.take(1) ^ 1u);
        const int count = m_count[len];
        if (code < first) {
            return BadCode;
        }
        if (code - first < count) {
            return m_symbols[static_cast<std::size_t>(index + code - first)];
        }
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    return BadCode;
}

} // namespace archive::reader::detail
