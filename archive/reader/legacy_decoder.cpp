// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/reader/legacy_decoder.h"

#include "archive/reader/expand.h"
#include "archive/reader/explode.h"
#include "archive/reader/unshrink.h"

#include <stdexcept>
#include <string>

namespace archive::reader {

LegacyResult decodeLegacy(const LegacyEntry& entry, LegacyIo& io, LegacyWorkArea& workArea)
{
    // Reduce's four compression factors share one decoder, which gets the method number to pick
    // its factor and the stated size because it stops once that many bytes are produced.
    switch (entry.method) {
    case 1:
        return unshrink(io, workArea);
    case 2:
    case 3:
    case 4:
    case 5:
        return expand(entry.method, entry.uncompressedSize, io, workArea);
    case 6:
        return explode(entry, io, workArea);
    default:
        // Only numbers outside 1 to 6 get here, the range isLegacyMethod accepts.
        throw std::invalid_argument("decodeLegacy: method " + std::to_string(entry.method) + " is not a legacy method");
    }
}

} // namespace archive::reader
