// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of the Deflate64 decoder. The input is a small header followed
// by the compressed data:
//   bytes 0-3   stated uncompressed size, little endian (at most 4 MiB used)
//   byte 4      input chunk size: 0 for whole blocks, else that many bytes
// The stand-in pipeline refuses output beyond the stated size, as the real one
// does. Whatever the data, the decoder must end with a result, never read or
// write outside its buffers and never loop without input.
#include "archive/format/errors.h"
#include "archive/reader/method_decoder.h"

#include "fuzz_io.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

using namespace archive::reader;
using fuzzing::FuzzIo;

constexpr std::size_t kHeaderSize = 5;
constexpr std::uint64_t kMaxOutput = 4u << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < kHeaderSize) {
        return 0;
    }
    static const auto area = std::make_unique<LegacyWorkArea>();
    const std::uint64_t stated = static_cast<std::uint64_t>(data[0]) | static_cast<std::uint64_t>(data[1]) << 8 |
                                 static_cast<std::uint64_t>(data[2]) << 16 | static_cast<std::uint64_t>(data[3]) << 24;
    const std::size_t chunk = data[4] == 0 ? LegacyBlockSize : data[4];
    FuzzIo io(data + kHeaderSize, size - kHeaderSize, chunk, std::min(stated, kMaxOutput));
    try {
        static_cast<void>(inflate64(io, *area));
    } catch (const archive::EBiggerThanUncompressed&) {
        // more output than stated: the pipeline fails such an entry
    }
    return 0;
}
