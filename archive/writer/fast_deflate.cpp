// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/writer/fast_deflate.h"

#include "archive/format/errors.h"
#include "archive/reader/method_decoder.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <new>
#include <optional>

namespace archive::writer {

namespace {

constexpr std::size_t MaxStoredBlock = 65535;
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
// Level 9 takes libdeflate's 7, one more than that rule gives: with 6 the
// whole archive of a later corpus came out 0.04 % larger than zip -9's (its
// long files and headers weigh differently), with 7 it is 0.08 % smaller
// for 6 % more time. Level 6 takes libdeflate's 6, one more than the rule,
// and its pieces libdeflate's 6, one less than theirs (below): on the full
// corpus the archive came out at 140.94 MB against zip -6's 141.03 MB in
// 2.2 s, where 5 and 7 made 140.99 MB in 2.6 s (and 5 with 6, 141.24 MB).
constexpr std::array<int, 10> LibdeflateLevel = {0, 1, 1, 2, 3, 5, 6, 6, 6, 7};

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

void endWithoutFinalBlock(std::vector<std::uint8_t>& stream, std::size_t finalHeaderBit, std::size_t endBit)
{
    stream[finalHeaderBit / 8] &= static_cast<std::uint8_t>(~(1U << (finalHeaderBit % 8)));
    stream.resize((endBit + 7) / 8);
    const std::size_t used = endBit % 8;
    if (used != 0) {
        stream.back() &= static_cast<std::uint8_t>((1U << used) - 1); // the padding is zero
    }
    // The empty stored block: its three header bits (not final, type 00)
    // fit into the padding of the last byte or start a byte of their own;
    // then the length 0 and its complement on the byte boundary.
    if (used == 0 || used > 5) {
        stream.push_back(0x00);
    }
    stream.insert(stream.end(), {0x00, 0x00, 0xFF, 0xFF});
}

namespace {

// libdeflate's level for the pieces of each of the writer's levels 1..9:
// the fastest whose pieces (without a preset dictionary) are no larger than
// zlib's same level with the 32 KiB before each piece as dictionary, over
// the long compressible files of the benchmark corpus in 1 MiB pieces
// (bench/bench_levels.sh, second table; MB out of 161.2 MB in):
//   zlib        1: 44.86  2: 43.09  3: 41.87  4: 39.59  5: 38.16  6: 37.571  7: 37.41  8: 37.28  9: 37.22
//   libdeflate  1: 41.71  2: 40.42  3: 39.61  4: 39.03  5: 38.01  6: 37.572  7: 37.33  8: 37.13  9: 37.10
// libdeflate's level 7 took 0.41 of the time of zlib's level 6 there, its
// level 8 0.23 of zlib's level 9. Level 6 takes libdeflate's 6 (see the
// whole entries' levels above).
constexpr std::array<int, 10> PieceLevel = {0, 1, 1, 1, 4, 5, 6, 7, 8, 8};

} // namespace

PieceDeflater::PieceDeflater(int level)
    : m_compressor(newCompressor(PieceLevel[static_cast<std::size_t>(std::clamp(level, 1, 9))]))
{
}

PieceDeflater::~PieceDeflater()
{
    libdeflate_free_compressor(m_compressor);
}

void PieceDeflater::deflate(std::span<const std::uint8_t> data, bool last, std::vector<std::uint8_t>& out)
{
    out.clear();
    if (m_trial.incompressible(data)) {
        out.reserve(data.size() + (data.size() / MaxStoredBlock + 1) * 5);
        appendStoredBlocks(data, last, out); // stored blocks end on a byte boundary
        return;
    }
    out.resize(libdeflate_deflate_compress_bound(m_compressor, data.size()) + 5);
    const std::size_t made =
        libdeflate_deflate_compress(m_compressor, data.data(), data.size(), out.data(), out.size());
    if (made == 0) {
        throw EZCompressionError(Z_BUF_ERROR);
    }
    out.resize(made);
    if (last) {
        return;
    }
    // Where the last block starts and where it ends: the stream is gone
    // through without making its output, which also shows that it reads
    // back to exactly the piece's length.
    const std::optional<reader::DeflateWalk> walk = reader::walkDeflate(out);
    if (!walk || walk->size != data.size()) {
        throw EZCompressionError(Z_DATA_ERROR); // libdeflate's stream did not read back
    }
    endWithoutFinalBlock(out, walk->lastBlockBit, walk->endBit);
}

} // namespace archive::writer
