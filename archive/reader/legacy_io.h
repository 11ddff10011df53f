// SPDX-License-Identifier: GPL-3.0-or-later
// Input and output plumbing shared by the legacy decoders: the byte source
// over the pipeline's input blocks, the LSB-first bit buffer, the output block
// of the shrink decoder and the history window of reduce and implode.
//
// Bit buffer: a 32-bit value and a count of valid bits. Input bytes are
// appended above the valid bits, so bits are consumed least significant first;
// taking n bits (n <= 16) yields the low n bits and shifts them out.
// Two refill policies exist because the methods were specified that way:
//   fillWide   (shrink, reduce): when fewer than n bits are held, append bytes
//              until at least 25 bits are held or the input yields no byte;
//   fillNarrow (implode): append one byte at a time while fewer than n are held.
// Both report whether n bits are now available. When they are not, the
// compressed data have ended (or end inside the value); the decoders treat
// that as the end of their input.
#pragma once

#include "archive/reader/legacy_decoder.h"

#include <cstddef>
#include <cstdint>

namespace archive::reader::detail {

// Bytes of the entry's compressed data, pulled one input block at a time.
class InputBytes {
public:
    InputBytes(LegacyIo& io, std::uint8_t* block, std::size_t blockSize) noexcept
        : m_io(io), m_block(block), m_blockSize(blockSize)
    {
    }

    // Gives the next byte; false once the data are exhausted (and from then on).
    bool next(std::uint8_t& byte)
    {
        if (m_pos == m_length && !refill()) {
            return false;
        }
        byte = m_block[m_pos++];
        return true;
    }

private:
    bool refill();

    LegacyIo& m_io;
    std::uint8_t* m_block;
    std::size_t m_blockSize;
    std::size_t m_pos = 0;
    std::size_t m_length = 0;
    bool m_ended = false;
};

class BitReader {
public:
    explicit BitReader(InputBytes& input) noexcept : m_input(input) {}

    [[nodiscard]] bool fillWide(unsigned n);
    [[nodiscard]] bool fillNarrow(unsigned n);

    [[nodiscard]] unsigned held() const noexcept { return m_count; }

    // The next n held bits without consuming them (n <= held()).
    [[nodiscard]] std::uint32_t peek(unsigned n) const noexcept { return m_bits & ((1u << n) - 1u); }

    void drop(unsigned n) noexcept
    {
        m_bits >>= n;
        m_count -= n;
    }

    [[nodiscard]] std::uint32_t take(unsigned n) noexcept
    {
        const std::uint32_t value = peek(n);
        drop(n);
        return value;
    }

private:
    InputBytes& m_input;
    std::uint32_t m_bits = 0;
    unsigned m_count = 0;
};

// Collects output into one block and hands full blocks to the pipeline.
class OutputBlock {
public:
    OutputBlock(LegacyIo& io, std::uint8_t* block, std::size_t blockSize) noexcept
        : m_io(io), m_block(block), m_blockSize(blockSize)
    {
    }

    void put(const std::uint8_t* data, std::size_t count);
    // Hands over what is collected (nothing when empty).
    void flush();

private:
    LegacyIo& m_io;
    std::uint8_t* m_block;
    std::size_t m_blockSize;
    std::size_t m_length = 0;
};

// A sliding history window that doubles as output buffer: each time it is
// full it is handed to the pipeline and filling restarts at its beginning.
// It starts zeroed, so copies that reach before the first output byte yield
// zeros. The size must be a power of two.
class HistoryWindow {
public:
    HistoryWindow(LegacyIo& io, std::uint8_t* window, std::size_t size) noexcept;

    void put(std::uint8_t byte)
    {
        m_window[m_pos++] = byte;
        if (m_pos == m_size) {
            flush();
        }
    }

    // Appends count bytes copied from distance bytes back (1 <= distance <=
    // size). Overlapping copies repeat their own output byte by byte.
    void copy(std::size_t distance, std::size_t count);

    // Hands over the part of the window not yet handed over.
    void finish();

private:
    void flush();

    LegacyIo& m_io;
    std::uint8_t* m_window;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

} // namespace archive::reader::detail
