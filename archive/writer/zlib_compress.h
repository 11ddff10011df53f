// SPDX-License-Identifier: GPL-3.0-or-later
// Deflate compression through zlib: one deflate stream, and the writer's raw
// zlib operations that compress a stream, a buffer or a text without
// touching an archive. (Entries are deflated by fast_deflate.h.)
//
// Every negative zlib result raises archive::EZCompressionError ("error",
// with the zlib code kept); positive results are normal events.
#pragma once

#include "platform/stream.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct z_stream_s;

namespace archive::writer {

// Window bits of raw deflate data (no zlib header, no Adler-32 trailer), as
// ZIP entries store it.
inline constexpr int RawDeflateWindowBits = -15;

// One zlib deflate stream. Owns the zlib state (released on destruction) and
// an output buffer; reset() makes it ready for the next entry without
// allocating again.
//
//   DeflateStream d(level, RawDeflateWindowBits, 8);
//   d.feed(block, false, emit);   // for every input block
//   d.feed({}, true, emit);       // once at the end: flushes and ends
//   d.reset();                    // before the next entry
//
// emit receives each filled output buffer and, at the end, the rest; the
// spans are valid only during the call and may be changed in place (the
// entry writer encrypts them there). emit may throw: the stream is then in an
// unknown state and must be reset() before reuse.
class DeflateStream {
public:
    using Emit = std::function<void(std::span<std::uint8_t>)>;

    // level 0..9 (0 stores inside deflate blocks), windowBits -15 (raw) or 15
    // (zlib format), memLevel 1..9, strategy 0 (default). outputBufferSize is
    // the size of the blocks handed to emit (at least 1).
    DeflateStream(int level, int windowBits, int memLevel, std::size_t outputBufferSize = 65535);
    ~DeflateStream();
    DeflateStream(const DeflateStream&) = delete;
    DeflateStream& operator=(const DeflateStream&) = delete;

    // Compresses input with flush 0 (no flush), or with flush 4 (finish) when
    // finish is set; with finish, runs until zlib reports the end of the
    // stream. Returns the number of compressed bytes emitted by this call.
    std::uint64_t feed(std::span<const std::uint8_t> input, bool finish, const Emit& emit);
    // Starts a new stream with the same parameters.
    void reset();
    [[nodiscard]] int level() const { return m_level; }

private:
    std::unique_ptr<z_stream_s> m_z;
    std::vector<std::uint8_t> m_out;
    int m_level;
};

// Raw-deflate parameters for HttpCompression, zlib format otherwise.
struct ZLibFormat {
    int windowBits;
    int memLevel;
};
[[nodiscard]] ZLibFormat zlibFormatFor(bool httpCompression);

// Compresses inStream from its current position to its end into outStream:
// raw deflate with memory level 9 when httpCompression is set, else the zlib
// format (header and Adler-32 trailer). Reads blocks of 32768 bytes; after
// each block afterBlock(bytes read so far, input size) runs (the writer polls
// cancel and pause there and reports progress; it may throw). A short write
// raises archive::ENotEnoughRoom. Returns the number of bytes written.
std::uint64_t ZLibCompressStream(platform::Stream& inStream, platform::Stream& outStream, int level,
                                 bool httpCompression,
                                 const std::function<void(std::int64_t done, std::int64_t total)>& afterBlock = {});

// Compresses a memory block in one call (same formats as above) and returns
// exactly the compressed bytes.
[[nodiscard]] std::vector<std::uint8_t> ZLibCompressBuffer(std::span<const std::uint8_t> inBuffer, int level,
                                                           bool httpCompression);

// Compresses the UTF-16LE bytes of a text given as UTF-8 (ZLibCompressStr)
// or as UTF-16 (ZLibCompressString), as the program's texts were stored.
[[nodiscard]] std::vector<std::uint8_t> ZLibCompressStr(std::string_view utf8, int level, bool httpCompression);
[[nodiscard]] std::vector<std::uint8_t> ZLibCompressString(std::u16string_view text, int level, bool httpCompression);

} // namespace archive::writer
