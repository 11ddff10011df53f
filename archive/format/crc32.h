// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's CRC-32 (polynomial 0xEDB88320, reflected, as in ZIP and zlib).
// Computed by libdeflate (carry-less multiplication where the processor has
// it, several gigabytes a second); values are identical to zlib's crc32().
// Usage follows the begin/update/finish triad:
//   std::uint32_t c = Crc32Begin; c = crc32Update(c, data, n); ...; crc32Finish(c)
// or in one call crc32Of(data, n).
#pragma once

#include <cstddef>
#include <cstdint>

namespace archive::format {

inline constexpr std::uint32_t Crc32Begin = 0xFFFFFFFFu;

// Feeds bytes into a running (pre-inverted) CRC register.
[[nodiscard]] std::uint32_t crc32Update(std::uint32_t crc, const void* data, std::size_t length) noexcept;

[[nodiscard]] constexpr std::uint32_t crc32Finish(std::uint32_t crc) noexcept
{
    return crc ^ 0xFFFFFFFFu;
}

[[nodiscard]] inline std::uint32_t crc32Of(const void* data, std::size_t length) noexcept
{
    return crc32Finish(crc32Update(Crc32Begin, data, length));
}

} // namespace archive::format
