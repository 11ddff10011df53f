// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/writer/fast_deflate.h"

#include "archive/format/errors.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <new>

namespace archive::writer {

namespace {

constexpr std::size_t MaxStoredBlock = 65535;
// Input slice of a piece between two looks at its stop flag.
constexpr std::size_t PieceSlice = 128 * 1024;
// The trial deflates up to three samples of this size (start, middle, end);
// data that keep more than TrialKeepPercent of their size at the fastest
// level are stored.
constexpr std::size_t TrialSample = 16 * 1024;
constexpr std::size_t TrialMinimum = 4 * 1024;
constexpr std::size_t TrialKeepPercent = 97;

// libdeflate's level for each of the writer's levels 1..9: the fastest one
// whose output is no larger than zlib's same level over the files of up to
// a whole buffer of the benchmark corpus (bench/level_sizes.cpp; MB out of
// 141.6 MB in):
//   zlib        1: 54.59  2: 53.46  3: 52.72  4: 51.23  5: 50.28  6: 49.91  7: 49.80  8: 49.71  9: 49.68
//   libdeflate  1: 52.88  2: 51.55  3: 51.04  4: 50.68  5: 49.87  6: 49.58  7: 49.42  8: 49.29  9: 49.26
// libdeflate's level 6 takes a third of the time of its level 9 there.
constexpr std::array<int, 10> LibdeflateLevel = {0, 1, 1, 2, 3, 5, 5, 6, 6, 6};

libdeflate_compressor* newCompressor(int level)
{
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    if (c == nullptr) {
        throw std::bad_alloc();
    }
    return c;
}

} // namespace

void appendStoredBlocks(std::span<const std::uint8_t> data, bool final, std::vector<std::uint8_t>& out)
{
    std::size_t at = 0;
    do {
        const std::size_t n = std::min(MaxStoredBlock, data.size() - at);
        const bool lastBlock = at + n == data.size();
        // Block header: final bit, type 00; the rest of the byte is padding.
        out.push_back(final && lastBlock ? 1 : 0);
        out.push_back(static_cast<std::uint8_t>(n & 0xFF));
        out.push_back(static_cast<std::uint8_t>(n >> 8));
        out.push_back(static_cast<std::uint8_t>(~n & 0xFF));
        out.push_back(static_cast<std::uint8_t>((~n >> 8) & 0xFF));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                   data.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    } while (at < data.size());
}

// ------------------------------------------------------------------ trial

IncompressibleTrial::IncompressibleTrial() : m_fast(newCompressor(1)), m_scratch(TrialSample * 2) {}

IncompressibleTrial::~IncompressibleTrial()
{
    libdeflate_free_compressor(m_fast);
}

bool IncompressibleTrial::incompressible(std::span<const std::uint8_t> data)
{
    if (data.size() < TrialMinimum) {
        return false;
    }
    std::size_t offsets[3] = {0, 0, 0};
    std::size_t count = 1;
    if (data.size() >= 3 * TrialSample) {
        offsets[1] = data.size() / 2 - TrialSample / 2;
        offsets[2] = data.size() - TrialSample;
        count = 3;
    }
    std::size_t in = 0;
    std::size_t packed = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t n = std::min(TrialSample, data.size() - offsets[i]);
        const std::size_t made =
            libdeflate_deflate_compress(m_fast, data.data() + offsets[i], n, m_scratch.data(), m_scratch.size());
        in += n;
        packed += made == 0 ? n + 5 : made;
    }
    return packed * 100 > in * TrialKeepPercent;
}

// ------------------------------------------------------------ whole entry

WholeDeflater::WholeDeflater(int level)
    : m_compressor(newCompressor(LibdeflateLevel[static_cast<std::size_t>(std::clamp(level, 1, 9))]))
{
}

WholeDeflater::~WholeDeflater()
{
    libdeflate_free_compressor(m_compressor);
}

void WholeDeflater::deflate(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out)
{
    out.clear();
    if (data.empty()) {
        out = {0x03, 0x00}; // one final fixed block holding only its end code, as zlib makes it
        return;
    }
    if (m_trial.incompressible(data)) {
        out.reserve(data.size() + (data.size() / MaxStoredBlock + 1) * 5);
        appendStoredBlocks(data, true, out);
        return;
    }
    out.resize(libdeflate_deflate_compress_bound(m_compressor, data.size()));
    const std::size_t made =
        libdeflate_deflate_compress(m_compressor, data.data(), data.size(), out.data(), out.size());
    if (made == 0) {
        throw EZCompressionError(Z_BUF_ERROR);
    }
    out.resize(made);
}

// ----------------------------------------------------------------- pieces

struct PieceDeflater::Zlib {
    z_stream z{};
};

PieceDeflater::PieceDeflater(int level) : m_level(std::clamp(level, 1, 9)), m_z(new Zlib)
{
    const int rc = deflateInit2(&m_z->z, m_level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    if (rc != Z_OK) {
        delete m_z;
        throw EZCompressionError(rc);
    }
}

PieceDeflater::~PieceDeflater()
{
    deflateEnd(&m_z->z);
    delete m_z;
}

void PieceDeflater::deflate(std::span<const std::uint8_t> dictionary, std::span<const std::uint8_t> data, bool last,
                            std::vector<std::uint8_t>& out, const std::atomic<bool>* stop)
{
    out.clear();
    if (m_trial.incompressible(data)) {
        out.reserve(data.size() + (data.size() / MaxStoredBlock + 1) * 5);
        appendStoredBlocks(data, last, out); // stored blocks end on a byte boundary
        return;
    }
    z_stream& z = m_z->z;
    int rc = deflateReset(&z);
    if (rc == Z_OK && !dictionary.empty()) {
        rc = deflateSetDictionary(&z, dictionary.data(), static_cast<uInt>(dictionary.size()));
    }
    if (rc != Z_OK) {
        throw EZCompressionError(rc);
    }
    out.resize(deflateBound(&z, static_cast<uLong>(data.size())) + 16);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    // The input goes in slices, so that a stop is seen within a slice's time
    // (zlib's output does not depend on how its input is sliced); the last
    // slice ends the piece.
    std::size_t at = 0;
    do {
        const std::size_t n = std::min(PieceSlice, data.size() - at);
        const bool end = at + n == data.size();
        z.next_in = const_cast<Bytef*>(data.data() + at);
        z.avail_in = static_cast<uInt>(n);
        rc = ::deflate(&z, !end ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH);
        if (rc < 0 || z.avail_in != 0 || z.avail_out == 0) {
            throw EZCompressionError(rc < 0 ? rc : Z_BUF_ERROR);
        }
        at += n;
        if (!end && stop != nullptr && *stop) {
            out.clear();
            return;
        }
    } while (at < data.size());
    if (last && rc != Z_STREAM_END) {
        throw EZCompressionError(Z_BUF_ERROR);
    }
    out.resize(out.size() - z.avail_out);
}

} // namespace archive::writer
