// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/writer/run_streams.h"

#include "archive/format/errors.h"
#include "platform/errors.h"

#include <algorithm>
#include <cstring>

namespace archive::writer {

namespace {

// For soEnd, the end is the larger of the stream's size and knownEnd, because pending bytes may
// reach past the file. For example, a 100-byte file with pending bytes up to 150 and seek(-10,
// soEnd) gives 140.
std::int64_t targetOf(std::int64_t offset, platform::SeekOrigin origin, std::int64_t current, platform::Stream& s,
                      std::int64_t knownEnd)
{
    switch (origin) {
    case platform::soBeginning:
        return offset;
    case platform::soCurrent:
        return current + offset;
    case platform::soEnd:
        return std::max(s.size(), knownEnd) + offset;
    }
    throw platform::EStreamError("Invalid seek origin (" + std::to_string(static_cast<int>(origin)) + ")");
}

} // namespace

// ---------------------------------------------------------- write-behind

WriteBehindStream::WriteBehindStream(platform::Stream& stream, std::size_t bufferSize)
    : m_stream(stream), m_buffer(std::max<std::size_t>(bufferSize, 64)), m_base(stream.position())
{
}

WriteBehindStream::~WriteBehindStream()
{
    // Errors are swallowed because a destructor must not throw.
    try {
        flush();
    } catch (...) {
        // flush() is the checked way.
    }
}

void WriteBehindStream::writeThrough(const std::uint8_t* data, std::size_t count)
{
    if (m_stream.write(data, count) != count) {
        throw ENotEnoughRoom("Not enough room to write archive");
    }
}

// All pending bytes are written from m_base, so the underlying stream ends at m_base + length. The
// logical position becomes the new base. For example, with base 1000, length 300 and at 120, bytes
// 1000..1299 are written, the base becomes 1120 and the stream is moved back there.
void WriteBehindStream::flush()
{
    if (m_length == 0) {
        return;
    }
    const std::size_t length = m_length;
    const std::size_t at = m_at;
    m_length = 0;
    m_at = 0;
    writeThrough(m_buffer.data(), length);
    m_base += static_cast<std::int64_t>(at);
    if (at != length) {
        m_stream.seek(m_base, platform::soBeginning);
    }
}

std::size_t WriteBehindStream::write(const void* buffer, std::size_t count)
{
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    std::size_t left = count;
    while (left > 0) {
        // An empty buffer implies m_at is 0, so a block of at least one buffer is written directly
        // without copying.
        if (m_length == 0 && left >= m_buffer.size()) {
            writeThrough(in, left); // nothing pending: large blocks go straight through
            m_base += static_cast<std::int64_t>(left);
            break;
        }
        // The buffer is full at the logical position, so it is flushed and the loop retries with
        // an empty window.
        if (m_at == m_buffer.size()) {
            flush();
            continue;
        }
        const std::size_t n = std::min(left, m_buffer.size() - m_at);
        std::memcpy(m_buffer.data() + m_at, in, n);
        m_at += n;
        // Rewriting bytes inside the window must not shrink the pending range.
        m_length = std::max(m_length, m_at);
        in += n;
        left -= n;
    }
    return count;
}

std::size_t WriteBehindStream::read(void*, std::size_t)
{
    throw platform::EStreamError("The archive being written cannot be read");
}

std::int64_t WriteBehindStream::seek(std::int64_t offset, platform::SeekOrigin origin)
{
    const std::int64_t current = m_base + static_cast<std::int64_t>(m_at);
    const std::int64_t end = m_base + static_cast<std::int64_t>(m_length);
    const std::int64_t target = targetOf(offset, origin, current, m_stream, end);
    if (target < 0) {
        throw platform::EStreamError("Seek before the start of the archive");
    }
    // Inside the window, up to and including its end, only m_at moves and there is no I/O.
    // Elsewhere the pending bytes are written and a new empty window starts at the target.
    if (target >= m_base && target <= end) {
        m_at = static_cast<std::size_t>(target - m_base);
        return target;
    }
    flush();
    m_stream.seek(target, platform::soBeginning);
    m_base = target;
    return target;
}

std::int64_t WriteBehindStream::size()
{
    return std::max(m_stream.size(), m_base + static_cast<std::int64_t>(m_length));
}

void WriteBehindStream::setSize(std::int64_t newSize)
{
    flush();
    m_stream.setSize(newSize);
    // A truncation below the window's base moves the base, and the stream, to the new end.
    if (m_base > newSize) {
        m_base = newSize;
        m_stream.seek(m_base, platform::soBeginning);
    }
}

// ------------------------------------------------------------ read-ahead

ReadAheadStream::ReadAheadStream(platform::Stream& stream, std::size_t bufferSize)
    : m_stream(stream), m_buffer(std::max<std::size_t>(bufferSize, 64)), m_pos(stream.position()), m_underPos(m_pos)
{
}

std::size_t ReadAheadStream::readUnderlying(std::uint8_t* into, std::size_t count)
{
    // The underlying stream is moved only when a seek left it away from the logical position.
    if (m_underPos != m_pos) {
        m_stream.seek(m_pos, platform::soBeginning);
        m_underPos = m_pos;
    }
    const std::size_t got = m_stream.read(into, count);
    m_underPos += static_cast<std::int64_t>(got);
    return got;
}

std::size_t ReadAheadStream::read(void* buffer, std::size_t count)
{
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const std::int64_t end = m_start + static_cast<std::int64_t>(m_length);
        if (m_pos >= m_start && m_pos < end) {
            const std::size_t n = std::min(count - done, static_cast<std::size_t>(end - m_pos));
            std::memcpy(out + done, m_buffer.data() + (m_pos - m_start), n);
            m_pos += static_cast<std::int64_t>(n);
            done += n;
            continue;
        }
        // A large remainder bypasses the buffer and leaves the window unchanged; a short read ends
        // the call.
        if (count - done >= m_buffer.size()) {
            const std::size_t got = readUnderlying(out + done, count - done);
            m_pos += static_cast<std::int64_t>(got);
            done += got;
            break;
        }
        m_start = m_pos;
        m_length = readUnderlying(m_buffer.data(), m_buffer.size());
        // Zero bytes means end of file; the call returns fewer bytes than asked.
        if (m_length == 0) {
            break;
        }
    }
    return done;
}

std::size_t ReadAheadStream::write(const void*, std::size_t)
{
    throw platform::EStreamError("The old archive is only read");
}

std::int64_t ReadAheadStream::seek(std::int64_t offset, platform::SeekOrigin origin)
{
    const std::int64_t target = targetOf(offset, origin, m_pos, m_stream, 0);
    if (target < 0) {
        throw platform::EStreamError("Seek before the start of the archive");
    }
    // Only the logical position changes; the window is kept for later reads, and positions past
    // the end are accepted.
    m_pos = target;
    return target;
}

} // namespace archive::writer
