// SPDX-License-Identifier: GPL-3.0-or-later
// The Shannon-Fano code trees of imploded data (method 6).
//
// A tree is given by one bit length (1 to 16) per symbol. Codes are assigned
// canonically: in order of increasing length and, within a length, of
// increasing symbol number, each code one more than the previous (shifted left
// when the length grows). In the stream a code is stored complemented, its
// most significant bit first, each bit taken LSB-first from the bit buffer.
//
// Decoding looks the next lookupBits stream bits up in a table (one slot per
// bit pattern); codes longer than that, and codes met when fewer bits are
// left in the input, are decoded one bit at a time from the per-length
// counts. The table width changes speed, never the result.
#pragma once

#include "archive/reader/legacy_io.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace archive::reader::detail {

class LegacyCodeTree {
public:
    static constexpr unsigned MaxBits = 16;
    static constexpr std::size_t MaxSymbols = 256;
    static constexpr int InputEnded = -1;
    static constexpr int BadCode = -2;

    enum class BuildResult { Ok, BadLength, OverSubscribed, Incomplete };

    // Builds the tree for symbolCount (1 to 256) lengths of 1 to 16 bits (else
    // BadLength), with a lookup table of 2^lookupBits slots (1 to 12).
    // Allocates the table, so it may throw std::bad_alloc; the tree is
    // unusable unless Ok is returned.
    [[nodiscard]] BuildResult build(const std::uint8_t* lengths, std::size_t symbolCount, unsigned lookupBits);

    // Decodes the next symbol: its number, or InputEnded when the input ends
    // inside the code, or BadCode when no code matches.
    [[nodiscard]] int decode(BitReader& bits) const;

private:
    struct Slot {
        std::uint16_t symbol;
        std::uint8_t length; // 0: the code is longer than the lookup width
    };

    int decodeSlowly(BitReader& bits) const;

    std::array<std::uint16_t, MaxBits + 1> m_count{};  // codes per length
    std::array<std::uint16_t, MaxSymbols> m_symbols{}; // in code order
    std::unique_ptr<Slot[]> m_lookup;
    unsigned m_lookupBits = 0;
};

} // namespace archive::reader::detail
