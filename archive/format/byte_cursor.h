// SPDX-License-Identifier: GPL-3.0-or-later
// Bounded little-endian readers and writers for on-disk records. Every record
// of the archive format is parsed and produced through these: a ByteReader
// never reads past its span; the first overrun turns it "not ok", later reads
// yield zeros, and the caller checks ok() once at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace archive::format {

class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> data) : m_data(data) {}

    std::uint8_t u8();
    std::uint16_t u16();
    std::uint32_t u32();
    std::uint64_t u64();
    // Copies n bytes (or fails as a whole when fewer remain).
    std::string bytes(std::size_t n);
    void skip(std::size_t n);

    [[nodiscard]] bool ok() const { return m_ok; }
    [[nodiscard]] std::size_t position() const { return m_pos; }
    [[nodiscard]] std::size_t remaining() const { return m_data.size() - m_pos; }

private:
    bool take(std::size_t n);

    std::span<const std::uint8_t> m_data;
    std::size_t m_pos = 0;
    bool m_ok = true;
};

class ByteWriter {
public:
    // Room for a whole header record with its name: one allocation per
    // record instead of one for every doubling.
    ByteWriter() { m_out.reserve(InitialRoom); }
    static constexpr std::size_t InitialRoom = 128;

    void u8(std::uint8_t v) { m_out.push_back(v); }
    void u16(std::uint16_t v);
    void u32(std::uint32_t v);
    void u64(std::uint64_t v);
    void bytes(const void* data, std::size_t n);
    void bytes(const std::string& s) { bytes(s.data(), s.size()); }

    [[nodiscard]] const std::vector<std::uint8_t>& data() const { return m_out; }
    [[nodiscard]] std::size_t size() const { return m_out.size(); }

private:
    std::vector<std::uint8_t> m_out;
};

// Little-endian loads from raw memory that the caller has bounds-checked.
[[nodiscard]] inline std::uint16_t loadLe16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
[[nodiscard]] inline std::uint32_t loadLe32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
[[nodiscard]] inline std::uint64_t loadLe64(const std::uint8_t* p)
{
    return static_cast<std::uint64_t>(loadLe32(p)) | (static_cast<std::uint64_t>(loadLe32(p + 4)) << 32);
}

} // namespace archive::format
