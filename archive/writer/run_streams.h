// SPDX-License-Identifier: GPL-3.0-or-later
// The two buffers of a writer run. Both keep their logical position
// themselves, so that position queries and seeks inside the buffered window
// cost no system call; a run asks for positions and rewrites local headers
// thousands of times.
//
// WriteBehindStream (the new archive): pending bytes cover the file range
// [base, base + length); the logical position may move anywhere inside that
// range (and to its end) without writing anything, so rewriting the local
// header of an entry that is still pending happens in memory. Seeking outside
// writes the pending bytes first.
//
// ReadAheadStream (the old archive): read-ahead covers [start, start +
// length); seeks only move the logical position, reads inside the window are
// served from memory, reads of a whole buffer or more go straight through.
#pragma once

#include "platform/stream.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace archive::writer {

class WriteBehindStream : public platform::Stream {
public:
    // The stream must outlive this one and stand at the position where
    // writing starts.
    WriteBehindStream(platform::Stream& stream, std::size_t bufferSize);
    // Pending bytes are written; a failure here cannot be reported (call
    // flush() first when it matters).
    ~WriteBehindStream() override;

    std::size_t read(void* buffer, std::size_t count) override;
    // Accepts every byte or throws: a short write of the underlying stream
    // raises archive::ENotEnoughRoom, its own errors propagate.
    std::size_t write(const void* buffer, std::size_t count) override;
    std::int64_t seek(std::int64_t offset, platform::SeekOrigin origin) override;
    std::int64_t size() override;
    void setSize(std::int64_t newSize) override;
    [[nodiscard]] int handle() const override { return m_stream.handle(); }

    // Writes the pending bytes.
    void flush();

private:
    void writeThrough(const std::uint8_t* data, std::size_t count);

    platform::Stream& m_stream;
    platform::ByteBlock m_buffer;
    std::int64_t m_base;      // file offset of m_buffer[0]; the underlying stream stands there
    std::size_t m_length = 0; // pending bytes
    std::size_t m_at = 0;     // logical position relative to m_base (0..m_length)
};

class ReadAheadStream : public platform::Stream {
public:
    ReadAheadStream(platform::Stream& stream, std::size_t bufferSize);

    std::size_t read(void* buffer, std::size_t count) override;
    // Always throws platform::EStreamError: this stream only reads.
    std::size_t write(const void* buffer, std::size_t count) override;
    std::int64_t seek(std::int64_t offset, platform::SeekOrigin origin) override;
    std::int64_t size() override { return m_stream.size(); }
    [[nodiscard]] int handle() const override { return m_stream.handle(); }

private:
    std::size_t readUnderlying(std::uint8_t* into, std::size_t count);

    platform::Stream& m_stream;
    platform::ByteBlock m_buffer;
    std::int64_t m_start = 0; // file offset of m_buffer[0]
    std::size_t m_length = 0; // valid read-ahead bytes
    std::int64_t m_pos;       // logical position
    std::int64_t m_underPos;  // where the underlying stream stands
};

} // namespace archive::writer
