// SPDX-License-Identifier: GPL-3.0-or-later
// Working memory of the legacy decoders. The pipeline allocates one
// LegacyWorkArea per extraction (std::make_unique<LegacyWorkArea>()) and hands
// it to every legacy entry it decodes; nothing in it is sized by archive data.
//
// The tables part is the classic 32780-byte work area, laid out differently by
// each decoder:
//   shrink:  prefix (8193 x 16 bit), suffix (8193 bytes), string stack (8192)
//   reduce:  16384-byte history window, 256 follower sets of 64 bytes
//   implode: 32768-byte history window
// Beside it lie one input block and one output block of LegacyBlockSize bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace archive::reader {

inline constexpr std::size_t LegacyBlockSize = 32768;
inline constexpr std::size_t LegacyTableAreaSize = 32780;

namespace detail {

struct ShrinkTables {
    static constexpr std::size_t CodeCount = 8193; // codes 0 to 8192
    static constexpr std::size_t StackSize = 8192;
    std::uint16_t prefix[CodeCount];
    std::uint8_t suffix[CodeCount];
    std::uint8_t stack[StackSize];
};

// One follower set: a count (0 to 63) and up to 63 bytes.
struct FollowerSet {
    std::uint8_t count;
    std::uint8_t follower[63];
};

struct ReduceTables {
    static constexpr std::size_t WindowSize = 16384;
    std::uint8_t window[WindowSize];
    FollowerSet sets[256];
};

struct ImplodeTables {
    static constexpr std::size_t WindowSize = 32768;
    std::uint8_t window[WindowSize];
};

union LegacyTables {
    ShrinkTables shrink;
    ReduceTables reduce;
    ImplodeTables implode;
};

static_assert(sizeof(LegacyTables) <= LegacyTableAreaSize);

} // namespace detail

struct LegacyWorkArea {
    // Each decoder starts the lifetime of its own layout with placement new.
    alignas(detail::LegacyTables) std::uint8_t tables[LegacyTableAreaSize];
    std::array<std::uint8_t, LegacyBlockSize> input;
    std::array<std::uint8_t, LegacyBlockSize> output;
};

} // namespace archive::reader
