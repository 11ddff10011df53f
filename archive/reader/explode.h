// SPDX-License-Identifier: GPL-3.0-or-later
// Decoder for method 6 (imploded). Called through decodeLegacy; see
// explode.cpp for how it works.
#pragma once

#include "archive/reader/legacy_decoder.h"

namespace archive::reader {

// Decodes until entry.uncompressedSize bytes are produced. entry.flags
// select the dictionary (ImplodeFlag8KDictionary) and the literal tree
// (ImplodeFlagThreeTrees); entry.compressedSize selects the distance lookup
// width (speed only). Returns Complete, InputEnded when the compressed data
// end first, BadData for a bad tree description or code, OutOfMemory after
// showing message 193 when the decoding tables cannot be allocated.
// Exceptions of io pass through.
[[nodiscard]] LegacyResult explode(const LegacyEntry& entry, LegacyIo& io, LegacyWorkArea& workArea);

} // namespace archive::reader
