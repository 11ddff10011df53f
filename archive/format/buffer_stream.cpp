// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/format/buffer_stream.h"

#include "platform/errors.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace archive::format {

// A requested size of 0 becomes 1, so the write loop always has room to copy at least one byte.
TS_BufferStream::TS_BufferStream(platform::Stream& stream, std::size_t bufferSize)
    : m_stream(stream), m_buffer(std::max<std::size_t>(bufferSize, 1))
{
}

TS_BufferStream::~TS_BufferStream()
{
    // finish() returns at once when a derived destructor has already called it.
    finish();
}

void TS_BufferStream::finish() noexcept
{
    if (m_finished) {
        return;
    }
    // The flag is set before the work, so a throw part-way through never leads to a second
    // attempt.
    m_finished = true;
    try {
        if (m_state == bsWrite) {
            flushBuffer();
        }
        // Only an underlying FileStream can be forced to disk. For any other stream this step is
        // skipped.
        if (FlushOnDestroy && m_written) {
            if (auto* file = dynamic_cast<platform::FileStream*>(&m_stream)) {
                file->flushToDisk();
            }
        }
    } catch (...) {
        // A destructor cannot report; Flush() is the checked way.
    }
}

std::int64_t TS_BufferStream::LogicalPosition() const
{
    const std::int64_t under = const_cast<platform::Stream&>(m_stream).position();
    if (m_state == bsRead) {
        // Example: after a fill of 8192 bytes from offset 0, with m_cur at 100, the underlying
        // position is 8192 and the logical position is 8192 - 8092 = 100.
        return under - static_cast<std::int64_t>(m_end - m_cur);
    }
    if (m_state == bsWrite) {
        // While writing, the underlying stream has not moved yet, so the pending bytes are added
        // on top.
        return under + static_cast<std::int64_t>(m_cur);
    }
    return under;
}

bool TS_BufferStream::fillBuffer()
{
    const std::size_t n = m_stream.read(m_buffer.data(), m_buffer.size());
    m_cur = 0;
    m_end = n;
    // A read that returns nothing leaves the buffer bsUnknown. The read loop then stops, and IsEof
    // falls back to the underlying position.
    m_state = n > 0 ? bsRead : bsUnknown;
    if (OnFillBuffer) {
        OnFillBuffer();
    }
    return n > 0;
}

bool TS_BufferStream::flushBuffer()
{
    const std::size_t pending = m_cur;
    const std::size_t written = pending > 0 ? m_stream.write(m_buffer.data(), pending) : 0;
    m_cur = 0;
    m_end = 0;
    // The buffer and state are reset even after a short write. Any unwritten bytes are discarded,
    // and only the false return reports it.
    m_state = bsUnknown;
    if (OnFlushBuffer) {
        OnFlushBuffer();
    }
    return written == pending;
}

void TS_BufferStream::Flush()
{
    // In the read or unknown state there is nothing to write.
    if (m_state == bsWrite && !flushBuffer()) {
        throw platform::EStreamError("Stream write error");
    }
}

std::size_t TS_BufferStream::read(void* buffer, std::size_t count)
{
    if (m_state == bsWrite) {
        // Pending bytes must reach the underlying stream before reading moves it past them.
        if (!flushBuffer()) {
            throw platform::EStreamError("Stream write error");
        }
    }
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        // The buffer is refilled only when the read-ahead is used up or the buffer is not in the
        // read state.
        if (m_state != bsRead || m_cur >= m_end) {
            if (!fillBuffer()) {
                // At end of stream the loop stops early, and the caller sees a return value
                // smaller than count.
                break;
            }
        }
        const std::size_t n = std::min(count - done, m_end - m_cur);
        std::memcpy(out + done, m_buffer.data() + m_cur, n);
        m_cur += n;
        done += n;
    }
    return done;
}

std::size_t TS_BufferStream::write(const void* buffer, std::size_t count)
{
    if (m_state == bsRead) {
        // The underlying stream is ahead of the logical position by the unread read-ahead. Seeking
        // back makes the written bytes land where the caller expects them.
        m_stream.seek(LogicalPosition(), platform::soBeginning);
        m_cur = 0;
        m_end = 0;
        m_state = bsUnknown;
    }
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        // Copies as much as fits. A full buffer is flushed at once, so the next pass starts again
        // at offset 0.
        const std::size_t n = std::min(count - done, m_buffer.size() - m_cur);
        std::memcpy(m_buffer.data() + m_cur, in + done, n);
        m_cur += n;
        done += n;
        m_state = bsWrite;
        if (m_cur == m_buffer.size() && !flushBuffer()) {
            // After a short flush the loop stops, and done still counts the bytes of the block
            // that failed.
            break;
        }
    }
    m_state = m_cur > 0 ? bsWrite : bsUnknown;
    if (done > 0) {
        // m_written records that anything was written, so finish() knows whether a flush to disk
        // is needed.
        m_written = true;
    }
    return done;
}

std::int64_t TS_BufferStream::seek(std::int64_t offset, platform::SeekOrigin origin)
{
    const std::int64_t logical = LogicalPosition();
    std::int64_t target = 0;
    switch (origin) {
    case platform::soBeginning:
        target = offset;
        break;
    case platform::soCurrent:
        target = logical + offset;
        break;
    case platform::soEnd:
        // The end is taken as at least the logical position, so pending bytes past the underlying
        // end count.
        target = std::max(m_stream.size(), logical) - std::llabs(offset);
        break;
    default:
        throw platform::EStreamError("Invalid seek origin (" + std::to_string(static_cast<int>(origin)) + ")");
    }
    if (target != logical && m_state == bsRead) {
        // A target inside the read-ahead is reached by moving the pointer:
        // reading a directory steps back and forth over extra fields, and
        // each of those steps would otherwise cost a system call and a refill.
        const std::int64_t bufferStart = m_stream.position() - static_cast<std::int64_t>(m_end);
        // bufferStart is the underlying offset of buffer byte 0. Example: underlying position
        // 16384 with m_end 8192 gives bufferStart 8192, and a target of 9000 sets m_cur to 808
        // without a system call. The read-ahead's end is included in the range.
        if (target >= bufferStart && target <= bufferStart + static_cast<std::int64_t>(m_end)) {
            m_cur = static_cast<std::size_t>(target - bufferStart);
            return target;
        }
    }
    if (target != logical) {
        if (m_state == bsWrite && !flushBuffer()) {
            throw platform::EStreamError("\nSeek error");
        }
        m_stream.seek(target, platform::soBeginning);
        // After a real seek the buffer is empty, and the next read or write starts fresh.
        m_cur = 0;
        m_end = 0;
        m_state = bsUnknown;
    }
    return target;
}

std::int64_t TS_BufferStream::size()
{
    // Pending bytes past the underlying end count toward the size.
    return std::max(m_stream.size(), LogicalPosition());
}

void TS_BufferStream::setSize(std::int64_t newSize)
{
    // Pending bytes reach the file before its size changes, and a short write throws here.
    Flush();
    const std::int64_t logical = LogicalPosition();
    m_cur = 0;
    m_end = 0;
    m_state = bsUnknown;
    m_stream.setSize(newSize);
    // The pointer stays where it was unless the new size cuts it off, in which case it moves to
    // the new end.
    m_stream.seek(std::min(logical, newSize), platform::soBeginning);
}

bool TS_BufferStream::IsEof()
{
    // End of file holds only when the read-ahead is used up and the underlying stream is at its
    // end.
    return (m_state != bsRead || m_cur >= m_end) && m_stream.position() == m_stream.size();
}

void TS_BufferStream::PutBack(std::uint8_t b)
{
    // Only a byte already consumed from the current read-ahead can be replaced.
    if (m_state != bsRead || m_cur == 0) {
        throw platform::EStreamError("Putback overflow");
    }
    // This overwrites the buffered copy, not the underlying stream, and the next read returns b.
    m_buffer[--m_cur] = b;
}

// ------------------------------------------------------------ TLFNFileStream

TLFNFileStream::TLFNFileStream(const std::string& fileName, std::uint32_t mode, bool flushOut, std::size_t bufSize)
    : detail::OwnedFile(std::make_unique<platform::FileStream>(fileName, mode)), TS_BufferStream(*theFile, bufSize)
{
    // Flushing to disk is requested only when the low two mode bits are not both zero.
    FlushOnDestroy = flushOut && (mode & 3u) != 0;
}

TLFNFileStream::~TLFNFileStream()
{
    // Flush while the file still exists; the base destructor finds it done.
    finish();
}

std::int64_t TLFNFileStream::size()
{
    // Measured through this object's own seek, so pending bytes past the file end count (the seek
    // may flush them). The pointer is then restored.
    const std::int64_t pos = position();
    const std::int64_t end = seek(0, platform::soEnd);
    seek(pos, platform::soBeginning);
    return end;
}

void TLFNFileStream::setSize(std::int64_t newSize)
{
    TS_BufferStream::setSize(newSize);
}

} // namespace archive::format
