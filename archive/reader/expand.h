// SPDX-License-Identifier: GPL-3.0-or-later
// Decoder for methods 2 to 5 (reduced with compression factor 1 to 4).
// Called through decodeLegacy; expand.cpp explains how it works.
#pragma once

#include "archive/reader/legacy_decoder.h"

#include <cstdint>

namespace archive::reader {

// Decodes until uncompressedSize bytes are produced. Returns Complete then,
// InputEnded when the compressed data end first, BadData for a follower
// index beyond its set. Throws std::invalid_argument for a method outside 2 to 5;
// exceptions of io pass through.
[[nodiscard]] LegacyResult expand(int method, std::uint64_t uncompressedSize, LegacyIo& io, LegacyWorkArea& workArea);

} // namespace archive::reader
