// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/writer/zlib_compress.h"

#include "archive/format/errors.h"
#include "platform/codepage.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace archive::writer {

namespace {

// Zlib's negative results are errors and raise EZCompressionError with the code kept; positive
// results such as Z_STREAM_END pass through.
void check(int zlibResult)
{
    if (zlibResult < 0) {
        throw EZCompressionError(zlibResult);
    }
}

// Both the read block of ZLibCompressStream and the output buffer handed to its deflater use this
// size.
constexpr std::size_t RawStreamBlock = 32768;

} // namespace

// The output buffer gets at least one byte, so deflate always has somewhere to write and the inner
// loop of feed can make progress.
DeflateStream::DeflateStream(int level, int windowBits, int memLevel, std::size_t outputBufferSize)
    : m_z(std::make_unique<z_stream>()), m_out(std::max<std::size_t>(outputBufferSize, 1)), m_level(level)
{
    check(deflateInit2(m_z.get(), level, Z_DEFLATED, windowBits, memLevel, Z_DEFAULT_STRATEGY));
}

DeflateStream::~DeflateStream()
{
    deflateEnd(m_z.get());
}

void DeflateStream::reset()
{
    check(deflateReset(m_z.get()));
}

// Input larger than uInt's maximum goes in slices, and only the last slice carries Z_FINISH. An
// empty input with finish still runs once: slice 0 is also the last, so zlib flushes and ends the
// stream.
std::uint64_t DeflateStream::feed(std::span<const std::uint8_t> input, bool finish, const Emit& emit)
{
    // zlib counts in 32-bit units: larger inputs go in slices.
    constexpr std::size_t maxSlice = std::numeric_limits<uInt>::max();
    std::uint64_t emitted = 0;
    do {
        const std::size_t slice = std::min(input.size(), maxSlice);
        const bool last = slice == input.size();
        m_z->next_in = const_cast<Bytef*>(input.data());
        m_z->avail_in = static_cast<uInt>(slice);
        const int flush = (finish && last) ? Z_FINISH : Z_NO_FLUSH;
        int r = Z_OK;
        do {
            m_z->next_out = m_out.data();
            m_z->avail_out = static_cast<uInt>(m_out.size());
            r = deflate(m_z.get(), flush);
            // deflate reports Z_BUF_ERROR when it has neither input to take nor output to give,
            // for example after a full buffer was drained exactly. That ends this call and is not
            // an error.
            if (r == Z_BUF_ERROR) {
                r = Z_OK; // no progress possible: nothing more to do for this call
            }
            check(r);
            const std::size_t produced = m_out.size() - m_z->avail_out;
            if (produced > 0) {
                emit(std::span<std::uint8_t>(m_out.data(), produced));
                emitted += produced;
            }
            // A full output buffer may hide more output; otherwise the input
            // is consumed (or, when finishing, the stream has ended).
        } while (m_z->avail_out == 0 || (flush == Z_FINISH && r != Z_STREAM_END));
        // The slice is consumed only once the inner loop has stopped, which happens when the
        // output buffer was left partly empty.
        input = input.subspan(slice);
    } while (!input.empty());
    return emitted;
}

ZLibFormat zlibFormatFor(bool httpCompression)
{
    // HttpCompression gives raw deflate (-15) with memLevel 9. Otherwise windowBits 15 gives the
    // zlib header and Adler-32 trailer, with memLevel 8.
    return httpCompression ? ZLibFormat{RawDeflateWindowBits, 9} : ZLibFormat{MAX_WBITS, 8};
}

std::uint64_t ZLibCompressStream(platform::Stream& inStream, platform::Stream& outStream, int level,
                                 bool httpCompression,
                                 const std::function<void(std::int64_t done, std::int64_t total)>& afterBlock)
{
    const ZLibFormat format = zlibFormatFor(httpCompression);
    DeflateStream deflater(level, format.windowBits, format.memLevel, RawStreamBlock);
    // The total counts from the current position, matching the done count passed to afterBlock.
    const std::int64_t total = inStream.size() - inStream.position();
    const DeflateStream::Emit emit = [&outStream](std::span<std::uint8_t> bytes) {
        if (outStream.write(bytes.data(), bytes.size()) != bytes.size()) {
            throw ENotEnoughRoom("Not enough room to write archive");
        }
    };
    std::vector<std::uint8_t> block(RawStreamBlock);
    std::int64_t done = 0;
    std::uint64_t written = 0;
    for (;;) {
        const std::size_t got = inStream.read(block.data(), block.size());
        // A read of 0 bytes marks the end of the input; the stream is then finished below.
        if (got == 0) {
            break;
        }
        written += deflater.feed(std::span<const std::uint8_t>(block.data(), got), false, emit);
        done += static_cast<std::int64_t>(got);
        if (afterBlock) {
            afterBlock(done, total);
        }
    }
    // An empty finishing feed flushes what zlib still holds and writes the stream's end.
    written += deflater.feed({}, true, emit);
    return written;
}

std::vector<std::uint8_t> ZLibCompressBuffer(std::span<const std::uint8_t> inBuffer, int level, bool httpCompression)
{
    const ZLibFormat format = zlibFormatFor(httpCompression);
    // Room for the worst case of deflate, so one pass normally suffices.
    const std::size_t estimate = (inBuffer.size() + inBuffer.size() / 10 + 12 + 255) / 256 * 256;
    // The output buffer is capped at 1 MiB; larger results arrive in several emits and are
    // appended in order.
    DeflateStream deflater(level, format.windowBits, format.memLevel, std::min<std::size_t>(estimate, 1u << 20));
    std::vector<std::uint8_t> out;
    out.reserve(std::min<std::size_t>(estimate, 64u << 20));
    deflater.feed(inBuffer, true,
                  [&out](std::span<std::uint8_t> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); });
    out.shrink_to_fit();
    return out;
}

std::vector<std::uint8_t> ZLibCompressString(std::u16string_view text, int level, bool httpCompression)
{
    std::vector<std::uint8_t> bytes;
    // Each code unit is stored low byte first (UTF-16LE), so 'A' (0x0041) gives 0x41, 0x00.
    bytes.reserve(text.size() * 2);
    for (const char16_t c : text) {
        bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return ZLibCompressBuffer(bytes, level, httpCompression);
}

std::vector<std::uint8_t> ZLibCompressStr(std::string_view utf8, int level, bool httpCompression)
{
    // The UTF-8 text is converted to UTF-16 first, so both text functions compress the same bytes
    // for the same text.
    return ZLibCompressString(platform::utf8ToUtf16(utf8), level, httpCompression);
}

} // namespace archive::writer
