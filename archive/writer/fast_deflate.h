// SPDX-License-Identifier: GPL-3.0-or-later
// The deflate coders of entry data.
//
// An entry's data become one raw deflate stream, made in one of two ways
// decided by its length alone (so the archive's bytes never depend on how
// many threads made them):
//   - up to WholeBufferLimit bytes: the whole entry in one call of
//     libdeflate, at the fastest of its levels that is at least as small as
//     zlib's same level (measured on the benchmark corpus);
//   - longer: pieces of PieceSize bytes, each deflated by libdeflate on its
//     own (at the level PieceLevel gives, chosen so that the pieces are no
//     larger than zlib's same level with a preset dictionary) and, except
//     the last, turned into a non-final run of blocks that ends on a byte
//     boundary with an empty stored block, as a zlib sync flush ends.
//     The pieces joined in order are one standard deflate stream; they can
//     be made on several threads at once.
// Data that a cheap trial finds incompressible (already compressed formats,
// random data) go out as deflate stored blocks: a copy, not a search, and
// still compression method 8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct libdeflate_compressor;

namespace archive::writer {

inline constexpr std::size_t WholeBufferLimit = 4 * 1024 * 1024;
inline constexpr std::size_t PieceSize = 1024 * 1024;

// Appends data as stored blocks of at most 65535 bytes; with final the last
// block carries the final flag. Starts on a byte boundary and ends on one.
void appendStoredBlocks(std::span<const std::uint8_t> data, bool final, std::vector<std::uint8_t>& out);

// The trial: true when samples of data hardly shrink at libdeflate's fastest
// level. Short data are never called incompressible.
class IncompressibleTrial {
public:
    IncompressibleTrial();
    ~IncompressibleTrial();
    IncompressibleTrial(const IncompressibleTrial&) = delete;
    IncompressibleTrial& operator=(const IncompressibleTrial&) = delete;
    [[nodiscard]] bool incompressible(std::span<const std::uint8_t> data);

private:
    libdeflate_compressor* m_fast;
    std::vector<std::uint8_t> m_scratch;
};

// A whole entry through libdeflate at a level 1..9.
class WholeDeflater {
public:
    explicit WholeDeflater(int level);
    ~WholeDeflater();
    WholeDeflater(const WholeDeflater&) = delete;
    WholeDeflater& operator=(const WholeDeflater&) = delete;
    // Replaces out by the complete raw deflate stream of data.
    void deflate(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out);

private:
    libdeflate_compressor* m_compressor;
    IncompressibleTrial m_trial;
};

// One piece of a long entry through libdeflate at a level 1..9. Replaces
// out by the piece's deflate data; last ends the stream, otherwise the data
// end on a byte boundary with an empty stored block.
class PieceDeflater {
public:
    explicit PieceDeflater(int level);
    ~PieceDeflater();
    PieceDeflater(const PieceDeflater&) = delete;
    PieceDeflater& operator=(const PieceDeflater&) = delete;
    void deflate(std::span<const std::uint8_t> data, bool last, std::vector<std::uint8_t>& out);

private:
    libdeflate_compressor* m_compressor;
    IncompressibleTrial m_trial;
};

// Turns a complete raw deflate stream into a non-final one that ends on a
// byte boundary: clears the final flag of its last block (whose header
// starts at bit finalHeaderBit) and appends an empty stored block after its
// end at bit endBit. Bits are counted from the stream's first byte, least
// significant bit first.
void endWithoutFinalBlock(std::vector<std::uint8_t>& stream, std::size_t finalHeaderBit, std::size_t endBit);

} // namespace archive::writer
