// SPDX-License-Identifier: GPL-3.0-or-later
// Decoder for method 1 (shrunk): LZW with 9- to 13-bit codes and partial
// clearing. Called through decodeLegacy; see unshrink.cpp for how it works.
#pragma once

#include "archive/reader/legacy_decoder.h"

namespace archive::reader {

// Decodes until the compressed data end. Returns Complete at the end of the
// input, BadData when the codes cannot be valid (first code above 255, a
// string longer than the stack). Exceptions of io pass through.
[[nodiscard]] LegacyResult unshrink(LegacyIo& io, LegacyWorkArea& workArea);

} // namespace archive::reader
