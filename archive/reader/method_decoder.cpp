// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/reader/method_decoder.h"

#include "archive/reader/ppmd_bridge.h"

#include <bzlib.h>
#include <lzma.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace archive::reader {

namespace {

constexpr std::size_t Block = LegacyBlockSize;

// The entry's compressed data, one input block at a time.
class Input {
public:
    Input(LegacyIo& io, std::uint8_t* block) noexcept : m_io(io), m_block(block) {}

    // Reads the next block when the last one is used up; false once the data
    // have ended and nothing is left.
    bool fill()
    {
        if (m_pos < m_length) {
            return true;
        }
        if (m_ended) {
            return false;
        }
        m_length = m_io.readInput(m_block, Block);
        m_pos = 0;
        m_ended = m_length == 0;
        m_total += m_length;
        return !m_ended;
    }

    [[nodiscard]] const std::uint8_t* data() const noexcept { return m_block + m_pos; }
    [[nodiscard]] std::size_t size() const noexcept { return m_length - m_pos; }
    void consume(std::size_t n) noexcept { m_pos += n; }
    [[nodiscard]] bool ended() const noexcept { return m_ended && m_pos == m_length; }
    // No byte of data at all (an empty entry written with this method).
    [[nodiscard]] bool none() const noexcept { return m_ended && m_total == 0; }

    // Copies exactly n bytes; false when the data end first.
    bool take(std::uint8_t* to, std::size_t n)
    {
        while (n > 0) {
            if (!fill()) {
                return false;
            }
            const std::size_t part = std::min(n, size());
            std::memcpy(to, data(), part);
            consume(part);
            to += part;
            n -= part;
        }
        return true;
    }

private:
    LegacyIo& m_io;
    std::uint8_t* m_block;
    std::size_t m_pos = 0;
    std::size_t m_length = 0;
    std::uint64_t m_total = 0;
    bool m_ended = false;
};

MethodResult bunzip2(LegacyIo& io, LegacyWorkArea& area)
{
    bz_stream s{};
    if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK) {
        return MethodResult::Damaged;
    }
    struct End {
        bz_stream& s;
        ~End() { BZ2_bzDecompressEnd(&s); }
    } end{s};
    Input in(io, area.input.data());
    for (;;) {
        if (!in.fill() && in.none()) {
            return MethodResult::Complete;
        }
        s.next_in = const_cast<char*>(reinterpret_cast<const char*>(in.data()));
        s.avail_in = static_cast<unsigned>(in.size());
        s.next_out = reinterpret_cast<char*>(area.output.data());
        s.avail_out = static_cast<unsigned>(Block);
        const int rc = BZ2_bzDecompress(&s);
        in.consume(in.size() - s.avail_in);
        const std::size_t made = Block - s.avail_out;
        if (made > 0) {
            io.writeOutput(area.output.data(), made);
        }
        if (rc == BZ_STREAM_END) {
            return MethodResult::Complete;
        }
        if (rc != BZ_OK || (made == 0 && in.ended())) {
            return MethodResult::Damaged;
        }
    }
}

MethodResult unzstd(LegacyIo& io, LegacyWorkArea& area)
{
    ZSTD_DCtx* d = ZSTD_createDCtx();
    if (d == nullptr) {
        return MethodResult::Damaged;
    }
    struct Free {
        ZSTD_DCtx* d;
        ~Free() { ZSTD_freeDCtx(d); }
    } release{d};
    // A frame's window allocates its size: at most the memory limit.
    (void)ZSTD_DCtx_setParameter(d, ZSTD_d_windowLogMax, 30);
    Input in(io, area.input.data());
    for (;;) {
        const bool more = in.fill();
        if (!more && in.none()) {
            return MethodResult::Complete;
        }
        ZSTD_inBuffer src{in.data(), in.size(), 0};
        ZSTD_outBuffer dst{area.output.data(), Block, 0};
        const std::size_t rc = ZSTD_decompressStream(d, &dst, &src);
        if (ZSTD_isError(rc) != 0) {
            return MethodResult::Damaged;
        }
        in.consume(src.pos);
        if (dst.pos > 0) {
            io.writeOutput(area.output.data(), dst.pos);
        }
        if (rc == 0 && !in.fill()) {
            return MethodResult::Complete; // the last frame ended with the data
        }
        if (!more && src.pos == 0 && dst.pos == 0) {
            return MethodResult::Damaged; // the data ended inside a frame
        }
    }
}

// Runs a liblzma decoder over the rest of the input.
MethodResult runLzma(lzma_stream& s, Input& in, LegacyIo& io, LegacyWorkArea& area)
{
    for (;;) {
        const bool more = in.fill();
        s.next_in = in.data();
        s.avail_in = in.size();
        s.next_out = area.output.data();
        s.avail_out = Block;
        const lzma_ret rc = lzma_code(&s, more ? LZMA_RUN : LZMA_FINISH);
        in.consume(in.size() - s.avail_in);
        const std::size_t made = Block - s.avail_out;
        if (made > 0) {
            io.writeOutput(area.output.data(), made);
        }
        if (rc == LZMA_STREAM_END) {
            return MethodResult::Complete;
        }
        if (rc != LZMA_OK) {
            return MethodResult::Damaged; // damaged, cut short or asking too much memory
        }
    }
}

struct LzmaEnd {
    lzma_stream& s;
    ~LzmaEnd() { lzma_end(&s); }
};

MethodResult unxz(LegacyIo& io, LegacyWorkArea& area)
{
    Input in(io, area.input.data());
    if (!in.fill() && in.none()) {
        return MethodResult::Complete;
    }
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_stream_decoder(&s, MethodMemoryLimit, LZMA_CONCATENATED) != LZMA_OK) {
        return MethodResult::Damaged;
    }
    const LzmaEnd end{s};
    return runLzma(s, in, io, area);
}

// LZMA in ZIP: a version (2 bytes), the size of the properties (2 bytes,
// always 5) and the properties (lc/lp/pb in one byte, the dictionary size in
// four) before the raw LZMA stream. The stream ends at the stated size or at
// an end marker.
MethodResult unlzma(const LegacyEntry& entry, LegacyIo& io, LegacyWorkArea& area)
{
    Input in(io, area.input.data());
    if (!in.fill() && in.none()) {
        return MethodResult::Complete;
    }
    std::array<std::uint8_t, 9> head{};
    if (!in.take(head.data(), head.size()) || head[2] != 5 || head[3] != 0 || head[4] >= 9 * 5 * 5) {
        return MethodResult::Damaged;
    }
    lzma_options_lzma options{};
    options.lc = head[4] % 9u;
    options.lp = head[4] / 9u % 5u;
    options.pb = head[4] / 45u;
    const std::uint32_t dictionary = static_cast<std::uint32_t>(head[5]) | static_cast<std::uint32_t>(head[6]) << 8 |
                                     static_cast<std::uint32_t>(head[7]) << 16 |
                                     static_cast<std::uint32_t>(head[8]) << 24;
    // No match reaches further back than the output so far: a dictionary
    // larger than the stated size would never be used in full.
    const std::uint64_t needed = std::max<std::uint64_t>(entry.uncompressedSize, LZMA_DICT_SIZE_MIN);
    options.dict_size = static_cast<std::uint32_t>(
        std::max<std::uint64_t>(LZMA_DICT_SIZE_MIN, std::min({std::uint64_t{dictionary}, needed, MethodMemoryLimit})));
    options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    options.ext_size_low = static_cast<std::uint32_t>(entry.uncompressedSize & 0xFFFFFFFFu);
    options.ext_size_high = static_cast<std::uint32_t>(entry.uncompressedSize >> 32);
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&s, filters) != LZMA_OK) {
        return MethodResult::Damaged;
    }
    const LzmaEnd end{s};
    return runLzma(s, in, io, area);
}

// PPMd through libarchive's ZIP reader: the entry is handed to it as a
// one-entry archive, a made-up local header followed by the compressed data
// as they arrive.
class PpmdEntry {
public:
    PpmdEntry(const LegacyEntry& entry, LegacyIo& io, std::uint8_t* block) : m_io(io), m_block(block)
    {
        const bool large = entry.compressedSize >= 0xFFFFFFFFu || entry.uncompressedSize >= 0xFFFFFFFFu;
        put32(0x04034B50u); // local header signature
        put16(63);          // version needed
        put16(0);           // flags: the data come decrypted, sizes known
        put16(MethodPpmd);
        put16(0);    // time
        put16(0x21); // date: 1 January 1980
        put32(0);    // CRC-32: the pipeline checks it
        put32(large ? 0xFFFFFFFFu : static_cast<std::uint32_t>(entry.compressedSize));
        put32(large ? 0xFFFFFFFFu : static_cast<std::uint32_t>(entry.uncompressedSize));
        put16(1);              // name length
        put16(large ? 20 : 0); // extra field length
        m_header.push_back('e');
        if (large) {
            put16(0x0001); // Zip64 sizes
            put16(16);
            put64(entry.uncompressedSize);
            put64(entry.compressedSize);
        }
    }

    MethodResult decode(std::uint8_t* output)
    {
        const ppmd_bridge::Result r =
            ppmd_bridge::decodeOneEntry(&PpmdEntry::read, this, &PpmdEntry::write, this, output, Block);
        if (m_error) {
            std::rethrow_exception(m_error);
        }
        return r == ppmd_bridge::Result::Complete ? MethodResult::Complete : MethodResult::Damaged;
    }

private:
    void put16(unsigned v)
    {
        m_header.push_back(static_cast<std::uint8_t>(v & 0xFFu));
        m_header.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFFu));
    }
    void put32(std::uint32_t v)
    {
        put16(v & 0xFFFFu);
        put16(v >> 16);
    }
    void put64(std::uint64_t v)
    {
        put32(static_cast<std::uint32_t>(v & 0xFFFFFFFFu));
        put32(static_cast<std::uint32_t>(v >> 32));
    }

    // Exceptions of the pipeline wait here while libarchive unwinds.
    static long read(void* self, const void** data) noexcept
    {
        auto* e = static_cast<PpmdEntry*>(self);
        if (!e->m_headerGiven) {
            e->m_headerGiven = true;
            *data = e->m_header.data();
            return static_cast<long>(e->m_header.size());
        }
        try {
            const std::size_t n = e->m_io.readInput(e->m_block, Block);
            *data = e->m_block;
            return static_cast<long>(n);
        } catch (...) {
            e->m_error = std::current_exception();
            return -1;
        }
    }

    static bool write(void* self, const std::uint8_t* data, std::size_t size) noexcept
    {
        auto* e = static_cast<PpmdEntry*>(self);
        try {
            e->m_io.writeOutput(data, size);
            return true;
        } catch (...) {
            e->m_error = std::current_exception();
            return false;
        }
    }

    LegacyIo& m_io;
    std::uint8_t* m_block;
    std::vector<std::uint8_t> m_header;
    bool m_headerGiven = false;
    std::exception_ptr m_error;
};

MethodResult unppmd(const LegacyEntry& entry, LegacyIo& io, LegacyWorkArea& area)
{
    if (entry.compressedSize == 0) {
        return MethodResult::Complete;
    }
    PpmdEntry source(entry, io, area.input.data());
    return source.decode(area.output.data());
}

} // namespace

MethodResult decodeMethod(const LegacyEntry& entry, LegacyIo& io, LegacyWorkArea& workArea)
{
    switch (entry.method) {
    case MethodDeflate64:
        return inflate64(io, workArea);
    case MethodBzip2:
        return bunzip2(io, workArea);
    case MethodLzma:
        return unlzma(entry, io, workArea);
    case MethodZstandard:
        return unzstd(io, workArea);
    case MethodXz:
        return unxz(io, workArea);
    case MethodPpmd:
        return unppmd(entry, io, workArea);
    default:
        throw std::invalid_argument("decodeMethod: method " + std::to_string(entry.method) + " is not handled");
    }
}

} // namespace archive::reader
