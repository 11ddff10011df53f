// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of the legacy decoders (shrink, reduce, implode). The input is
// a small header followed by an entry's compressed data:
//   byte 0      method: 1 to 6 (taken modulo 6)
//   byte 1      general purpose flags (the implode bits count)
//   bytes 2-5   stated uncompressed size, little endian (at most 1 MiB used)
//   byte 6      input chunk size: 0 for whole blocks, else that many bytes
// The stand-in pipeline refuses output beyond the stated size, as the real one
// does. Whatever the data, a decoder must end with a result: never touch
// memory outside its work area, never loop without input.
#include "archive/format/errors.h"
#include "archive/reader/legacy_decoder.h"

#include "fuzz_io.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

using namespace archive::reader;
using fuzzing::FuzzIo;

constexpr std::size_t kHeaderSize = 7;
constexpr std::uint64_t kMaxOutput = 1u << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < kHeaderSize) {
        return 0;
    }
    static const auto area = std::make_unique<LegacyWorkArea>();
    LegacyEntry entry;
    entry.method = data[0] % 6 + 1;
    entry.flags = data[1];
    const std::uint64_t stated = static_cast<std::uint64_t>(data[2]) | static_cast<std::uint64_t>(data[3]) << 8 |
                                 static_cast<std::uint64_t>(data[4]) << 16 | static_cast<std::uint64_t>(data[5]) << 24;
    entry.uncompressedSize = std::min(stated, kMaxOutput);
    entry.compressedSize = size - kHeaderSize;
    const std::size_t chunk = data[6] == 0 ? LegacyBlockSize : data[6];
    FuzzIo io(data + kHeaderSize, size - kHeaderSize, chunk, entry.uncompressedSize);
    try {
        static_cast<void>(decodeLegacy(entry, io, *area));
    } catch (const archive::EBiggerThanUncompressed&) {
        // more output than stated: the pipeline fails such an entry
    }
    return 0;
}
