// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/crypto/random_source.h"

#include "platform/random.h"

namespace archive::crypto {

void OsRandomSource::fill(std::span<std::uint8_t> buffer)
{
    platform::fillRandom(buffer);
}

RandomSource& osRandomSource()
{
    // Built once on the first call (function-local statics initialise thread-safely) and shared by
    // every caller until exit.
    static OsRandomSource source;
    return source;
}

} // namespace archive::crypto
