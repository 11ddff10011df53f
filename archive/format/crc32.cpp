// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/format/crc32.h"

#include <array>
#include <bit>
#include <cstring>

namespace archive::format {

namespace {

using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

// Table 0 is the classic byte-wise table; table k gives the contribution of a
// byte that still has k more bytes to pass through the register.
constexpr Tables makeTables()
{
    Tables t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1u) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        }
        t[0][n] = c;
    }
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = t[0][n];
        for (std::size_t k = 1; k < 8; ++k) {
            c = t[0][c & 0xFFu] ^ (c >> 8);
            t[k][n] = c;
        }
    }
    return t;
}

constexpr Tables kTables = makeTables();

} // namespace

std::uint32_t crc32Update(std::uint32_t crc, const void* data, std::size_t length) noexcept
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (length >= 8) {
        std::uint32_t lo = 0;
        std::uint32_t hi = 0;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + 4, 4);
        if constexpr (std::endian::native == std::endian::big) {
            lo = __builtin_bswap32(lo);
            hi = __builtin_bswap32(hi);
        }
        lo ^= crc;
        crc = kTables[7][lo & 0xFFu] ^ kTables[6][(lo >> 8) & 0xFFu] ^ kTables[5][(lo >> 16) & 0xFFu] ^
              kTables[4][lo >> 24] ^ kTables[3][hi & 0xFFu] ^ kTables[2][(hi >> 8) & 0xFFu] ^
              kTables[1][(hi >> 16) & 0xFFu] ^ kTables[0][hi >> 24];
        p += 8;
        length -= 8;
    }
    while (length-- > 0) {
        crc = kTables[0][(crc ^ *p++) & 0xFFu] ^ (crc >> 8);
    }
    return crc;
}

} // namespace archive::format
