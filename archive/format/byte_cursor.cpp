// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/format/byte_cursor.h"

namespace archive::format {

bool ByteReader::take(std::size_t n)
{
    // Once a read fails, the reader stays failed even for later requests that would fit. n is
    // compared with remaining() rather than added to m_pos, so a huge n cannot wrap.
    if (!m_ok || n > remaining()) {
        m_ok = false;
        return false;
    }
    return true;
}

std::uint8_t ByteReader::u8()
{
    if (!take(1)) {
        return 0;
    }
    // m_pos advances only on success, so after a failure position() stays at the offset where it
    // failed.
    return m_data[m_pos++];
}

std::uint16_t ByteReader::u16()
{
    if (!take(2)) {
        return 0;
    }
    const auto v = loadLe16(m_data.data() + m_pos);
    m_pos += 2;
    return v;
}

std::uint32_t ByteReader::u32()
{
    if (!take(4)) {
        return 0;
    }
    const auto v = loadLe32(m_data.data() + m_pos);
    m_pos += 4;
    return v;
}

std::uint64_t ByteReader::u64()
{
    if (!take(8)) {
        return 0;
    }
    const auto v = loadLe64(m_data.data() + m_pos);
    m_pos += 8;
    return v;
}

std::string ByteReader::bytes(std::size_t n)
{
    if (!take(n)) {
        return {};
    }
    // Copies exactly n bytes into the string, zero bytes included.
    std::string s(reinterpret_cast<const char*>(m_data.data() + m_pos), n);
    m_pos += n;
    return s;
}

void ByteReader::skip(std::size_t n)
{
    // A failed skip leaves the position unchanged and marks the reader not ok.
    if (take(n)) {
        m_pos += n;
    }
}

void ByteWriter::u16(std::uint16_t v)
{
    // The low byte comes first: 0x1234 is written as 34 12.
    const std::uint8_t b[2] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
    m_out.insert(m_out.end(), b, b + sizeof b);
}

void ByteWriter::u32(std::uint32_t v)
{
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                               static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
    m_out.insert(m_out.end(), b, b + sizeof b);
}

void ByteWriter::u64(std::uint64_t v)
{
    // The low half is written first, matching loadLe64.
    u32(static_cast<std::uint32_t>(v));
    u32(static_cast<std::uint32_t>(v >> 32));
}

void ByteWriter::bytes(const void* data, std::size_t n)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    m_out.insert(m_out.end(), p, p + n);
}

} // namespace archive::format
