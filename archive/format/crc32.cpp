// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/format/crc32.h"

#include <libdeflate.h>

namespace archive::format {

// libdeflate takes and returns the finished value (not inverted); the
// register here is kept inverted, as zlib's and the ZIP note's formulas do.
std::uint32_t crc32Update(std::uint32_t crc, const void* data, std::size_t length) noexcept
{
    return ~libdeflate_crc32(~crc, data, length);
}

} // namespace archive::format
