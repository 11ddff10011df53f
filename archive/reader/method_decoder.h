// SPDX-License-Identifier: GPL-3.0-or-later
// Decoders for the compression methods other programs write and the engine
// reads (it never writes them): 9 (Deflate64, a decoder of its own), 12
// (bzip2, libbz2), 14 (LZMA, liblzma), 93 (Zstandard, libzstd), 95 (XZ,
// liblzma) and 98 (PPMd version I revision 1, libarchive).
//
// They plug into the extraction pipeline exactly as the legacy decoders do:
// compressed (already decrypted) data come through LegacyIo::readInput, the
// output leaves in blocks of at most LegacyBlockSize bytes through
// LegacyIo::writeOutput, whose output step bounds it by the entry's stated
// size and the run's ratio limit. Every exception of those calls passes
// through; a decoder holds no state beyond the call.
//
// Memory: no size read from the data allocates directly. The dictionaries of
// LZMA and XZ and the window of Zstandard are capped (MethodMemoryLimit); an
// entry that asks for more fails as damaged. LZMA's dictionary never exceeds
// the stated size either. PPMd's model is at most 256 MiB by its format.
#pragma once

#include "archive/reader/legacy_decoder.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace archive::reader {

inline constexpr int MethodDeflate64 = 9;
inline constexpr int MethodBzip2 = 12;
inline constexpr int MethodLzma = 14;
inline constexpr int MethodZstandard = 93;
inline constexpr int MethodXz = 95;
inline constexpr int MethodPpmd = 98;

// The most memory one entry's decoder may take for its dictionary, window or
// model.
inline constexpr std::uint64_t MethodMemoryLimit = std::uint64_t{1} << 30;

// General purpose flag bit of LZMA entries: the data end with an end marker.
inline constexpr std::uint16_t LzmaFlagEndMarker = 0x0002;

// How a decoder ended. Complete: its data ended as the format says they end
// (the pipeline still compares size and CRC). Damaged: the data are invalid,
// end early or need more memory than allowed.
enum class MethodResult { Complete, Damaged };

// True for the methods decodeMethod handles.
[[nodiscard]] constexpr bool isReadOnlyMethod(int method) noexcept
{
    return method == MethodDeflate64 || method == MethodBzip2 || method == MethodLzma || method == MethodZstandard ||
           method == MethodXz || method == MethodPpmd;
}

// Decodes one entry (entry.method one of the methods above; flags and the
// stated uncompressed size as its header gives them). workArea's input and
// output blocks are used as the decoder's buffers. Throws
// std::invalid_argument for any other method; passes on what the LegacyIo
// calls throw.
[[nodiscard]] MethodResult decodeMethod(const LegacyEntry& entry, LegacyIo& io, LegacyWorkArea& workArea);

// Deflate64 (inflate64.cpp).
[[nodiscard]] MethodResult inflate64(LegacyIo& io, LegacyWorkArea& workArea);

// Raw deflate through the same decoder (inflate64.cpp), for entries too long
// to be inflated in one piece. next(buffer) puts up to in.size() bytes of
// input into buffer (in's data) and returns how many, 0 when the input has
// ended; it may throw. The made bytes go to sink in whole blocks of
// out.size() (only the last one shorter), so the steps do not depend on
// where the input blocks end; false from sink stops.
enum class DeflateEnd : std::uint8_t {
    Ended,   // the stream ended
    Damaged, // invalid data
    Cut,     // the input ended before the stream
    Stopped, // sink said stop
};
[[nodiscard]] DeflateEnd inflateDeflate(std::span<std::uint8_t> in, std::span<std::uint8_t> out,
                                        const std::function<std::size_t(std::uint8_t*)>& next,
                                        const std::function<bool(std::uint8_t*, std::size_t)>& sink);

// A complete raw deflate stream gone through without making its output
// (inflate64.cpp): where its last block starts (the bit of its final-block
// flag) and where the stream ends, in bits from its first byte, and the
// bytes it stands for. Nothing when the data are not one complete stream.
struct DeflateWalk {
    std::size_t lastBlockBit = 0;
    std::size_t endBit = 0;
    std::uint64_t size = 0;
};
[[nodiscard]] std::optional<DeflateWalk> walkDeflate(std::span<const std::uint8_t> stream);

} // namespace archive::reader
