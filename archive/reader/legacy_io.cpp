// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/reader/legacy_io.h"

#include <algorithm>
#include <cstring>

namespace archive::reader::detail {

namespace {

// Bytes are appended only while fewer than 25 bits are held, so at most 24 + 8 = 32 bits, the
// whole buffer.
constexpr unsigned WideFillTarget = 25;

// Hands the first length bytes of data to the pipeline and empties them.
void handOver(LegacyIo& io, const std::uint8_t* data, std::size_t& length)
{
    if (length > 0) {
        const std::size_t count = length;
        // The length is zeroed before the call, so a throwing writeOutput leaves nothing to be
        // handed over again.
        length = 0;
        io.writeOutput(data, count);
    }
}

} // namespace

bool InputBytes::refill()
{
    if (m_ended) {
        return false;
    }
    // A block reader that claims more than it was asked for is not trusted
    // beyond the block.
    m_length = std::min(m_io.readInput(m_block, m_blockSize), m_blockSize);
    m_pos = 0;
    // m_ended makes this end final: later calls return false without asking the pipeline again.
    if (m_length == 0) {
        m_ended = true;
        return false;
    }
    return true;
}

bool BitReader::fillWide(unsigned n)
{
    // When enough bits are held, no byte is read, even below the wide target.
    if (m_count >= n) {
        return true;
    }
    std::uint8_t byte = 0;
    while (m_count < WideFillTarget && m_input.next(byte)) {
        m_bits |= static_cast<std::uint32_t>(byte) << m_count;
        m_count += 8;
    }
    return m_count >= n;
}

bool BitReader::fillNarrow(unsigned n)
{
    std::uint8_t byte = 0;
    // Only the bytes needed are read: with 3 bits held and n = 12, two bytes are appended, leaving
    // 19.
    while (m_count < n) {
        if (!m_input.next(byte)) {
            return false;
        }
        m_bits |= static_cast<std::uint32_t>(byte) << m_count;
        m_count += 8;
    }
    return true;
}

void OutputBlock::put(const std::uint8_t* data, std::size_t count)
{
    while (count > 0) {
        const std::size_t chunk = std::min(count, m_blockSize - m_length);
        std::memcpy(m_block + m_length, data, chunk);
        m_length += chunk;
        data += chunk;
        count -= chunk;
        // A full block is handed over at once; a partial one waits for flush().
        if (m_length == m_blockSize) {
            flush();
        }
    }
}

void OutputBlock::flush()
{
    handOver(m_io, m_block, m_length);
}

HistoryWindow::HistoryWindow(LegacyIo& io, std::uint8_t* window, std::size_t size) noexcept
    : m_io(io), m_window(window), m_size(size)
{
    std::memset(m_window, 0, m_size);
}

void HistoryWindow::copy(std::size_t distance, std::size_t count)
{
    const std::size_t mask = m_size - 1;
    while (count > 0) {
        // The mask wraps the source because the size is a power of two: size 32768, position 10,
        // distance 20 gives 32758.
        const std::size_t source = (m_pos + m_size - distance) & mask;
        // Neither the source nor the destination may cross the window's end; in the example the
        // chunk is at most 10.
        const std::size_t chunk = std::min({count, m_size - source, m_size - m_pos});
        // With distance 1 every byte repeats the one just written, which memmove would not
        // reproduce.
        if (source < m_pos && m_pos - source < chunk) {
            // The copy reads bytes it is writing: repeat them one at a time.
            for (std::size_t i = 0; i < chunk; ++i) {
                m_window[m_pos + i] = m_window[source + i];
            }
        } else {
            std::memmove(m_window + m_pos, m_window + source, chunk);
        }
        m_pos += chunk;
        count -= chunk;
        // After the flush, the next iteration writes from the start again and the source wraps
        // through the mask.
        if (m_pos == m_size) {
            flush();
        }
    }
}

void HistoryWindow::finish()
{
    // Only the bytes written since the last flush are handed over.
    handOver(m_io, m_window, m_pos);
}

void HistoryWindow::flush()
{
    m_pos = 0;
    m_io.writeOutput(m_window, m_size);
}

} // namespace archive::reader::detail
