// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the cipher tests: hex conversion, a fixed random source, and just
// enough ZIP to list the entries of a fixture through its central directory,
// cut out an entry's stored bytes, inflate, and build a small archive from
// entries whose stored bytes the test made itself.
#pragma once

#include "archive/crypto/random_source.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace crypto_test {

using Bytes = std::vector<std::uint8_t>;

Bytes fromHex(std::string_view hex);
std::string toHex(std::span<const std::uint8_t> bytes);
Bytes bytesOf(std::string_view text);

// Deterministic "random" bytes: a counter-driven sequence starting at seed.
class FixedRandomSource final : public archive::crypto::RandomSource {
public:
    explicit FixedRandomSource(std::uint8_t seed = 0) : m_next(seed) {}
    void fill(std::span<std::uint8_t> buffer) override
    {
        for (std::uint8_t& b : buffer) {
            b = m_next;
            m_next = static_cast<std::uint8_t>(m_next * 5 + 1);
        }
    }

private:
    std::uint8_t m_next;
};

struct ZipEntry {
    std::string name;
    std::uint16_t flags = 0;
    std::uint16_t method = 0; // as stored (99 for AES)
    std::uint16_t dosTime = 0;
    std::uint16_t dosDate = 0;
    std::uint32_t crc32 = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    std::uint64_t localOffset = 0;
    // From the 0x9901 extra block of the central record; 0 without one.
    int aesStrength = 0;
    std::uint16_t aesVersion = 0;
    std::uint16_t aesMethod = 0;
    // All stored bytes: encryption header, data and AES code.
    Bytes stored;
};

// Reads all entries of an archive (no Zip64, no comment hunting beyond 64 KiB).
// Fails the calling test through exceptions of type std::runtime_error.
std::vector<ZipEntry> readZip(const std::string& path);

// Raw inflate (window bits -15) of a whole deflate stream.
Bytes inflateRaw(std::span<const std::uint8_t> deflated, std::size_t expectedSize);
// Raw deflate at level 6.
Bytes deflateRaw(std::span<const std::uint8_t> data);
std::uint32_t crc32Of(std::span<const std::uint8_t> data);

// An entry to write: name, stored method, real method for AES (strength > 0
// adds the 0x9901 extra block with version 1), flags, CRC, sizes, stored bytes.
struct NewEntry {
    std::string name;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    int aesStrength = 0;
    std::uint16_t realMethod = 0;
    std::uint16_t dosTime = 0x6000;
    std::uint16_t dosDate = 0x5A21;
    std::uint32_t crc32 = 0;
    std::uint32_t uncompressedSize = 0;
    Bytes stored;
};

// Local headers + stored bytes, central directory, end record.
Bytes buildZip(const std::vector<NewEntry>& entries);

} // namespace crypto_test
