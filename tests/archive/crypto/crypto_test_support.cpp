// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/archive/crypto/crypto_test_support.h"

#include "tests/support/temp_dir.h"

#include <zlib.h>

#include <stdexcept>

namespace crypto_test {

namespace {

// Reads size bytes at offset at as a little-endian unsigned value and throws when the read would
// pass the end of b. For example, the bytes 50 4b 05 06 are taken from the last one down and give
// 0x06054b50.
std::uint32_t get(const Bytes& b, std::size_t at, int size)
{
    if (at + static_cast<std::size_t>(size) > b.size()) {
        throw std::runtime_error("archive too short at offset " + std::to_string(at));
    }
    std::uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i) {
        v = v << 8 | b[at + static_cast<std::size_t>(i)];
    }
    return v;
}

// Appends the low size bytes of v, lowest first, so put(b, 0x4541, 2) appends 0x41 then 0x45; get
// reads them back in the same order.
void put(Bytes& b, std::uint32_t v, int size)
{
    for (int i = 0; i < size; ++i) {
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}

// Walks the extra field as a chain of blocks, each a 2-byte tag and a 2-byte size followed by size
// bytes. Version, strength and method are copied only from a 0x9901 block of at least 7 bytes;
// other blocks are skipped and leave the fields at 0.
void readAesExtra(const Bytes& b, std::size_t at, std::size_t length, ZipEntry& e)
{
    const std::size_t end = at + length;
    while (at + 4 <= end) {
        const std::uint32_t tag = get(b, at, 2);
        const std::uint32_t size = get(b, at + 2, 2);
        if (tag == 0x9901 && size >= 7) {
            e.aesVersion = static_cast<std::uint16_t>(get(b, at + 4, 2));
            // Strength and method sit at offsets 8 and 9 from the block start, so the two bytes at
            // 6 and 7, after the version, are not read.
            e.aesStrength = static_cast<int>(get(b, at + 8, 1));
            e.aesMethod = static_cast<std::uint16_t>(get(b, at + 9, 2));
        }
        // Moves past the 4-byte block header plus the declared size whatever the tag, so an
        // 11-byte AES block advances at by 15.
        at += 4 + size;
    }
}

} // namespace

// Turns each pair of hex digits into one byte; a trailing odd digit is ignored and an empty string
// gives no bytes.
Bytes fromHex(std::string_view hex)
{
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

// Emits two lowercase digits per byte, high nibble first, so 0xA5 becomes "a5".
std::string toHex(std::span<const std::uint8_t> bytes)
{
    static const char* const kDigits = "0123456789abcdef";
    std::string out;
    for (const std::uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

Bytes bytesOf(std::string_view text)
{
    return {text.begin(), text.end()};
}

std::vector<ZipEntry> readZip(const std::string& path)
{
    const Bytes b = testing_support::readFileBytes(path);
    // The end record is at least 22 bytes, so the search starts 22 bytes before the end and steps
    // back one byte at a time until the signature matches or offset 0 is reached.
    std::size_t eocd = b.size() < 22 ? 0 : b.size() - 22;
    while (eocd > 0 && get(b, eocd, 4) != 0x06054b50) {
        --eocd;
    }
    // The loop stops at offset 0 without testing it, so the signature is tested once more here; a
    // file shorter than 4 bytes throws from get instead.
    if (get(b, eocd, 4) != 0x06054b50) {
        throw std::runtime_error("no end record in " + path);
    }
    // The total entry count is at +10 and the central directory offset at +16 of the end record;
    // only these 16- and 32-bit fields are used, with no Zip64 values.
    const std::uint32_t count = get(b, eocd + 10, 2);
    std::size_t at = get(b, eocd + 16, 4);
    std::vector<ZipEntry> entries;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (get(b, at, 4) != 0x02014b50) {
            throw std::runtime_error("bad central record at " + std::to_string(at));
        }
        ZipEntry e;
        e.flags = static_cast<std::uint16_t>(get(b, at + 8, 2));
        e.method = static_cast<std::uint16_t>(get(b, at + 10, 2));
        e.dosTime = static_cast<std::uint16_t>(get(b, at + 12, 2));
        e.dosDate = static_cast<std::uint16_t>(get(b, at + 14, 2));
        e.crc32 = get(b, at + 16, 4);
        e.compressedSize = get(b, at + 20, 4);
        e.uncompressedSize = get(b, at + 24, 4);
        const std::uint32_t nameLength = get(b, at + 28, 2);
        const std::uint32_t extraLength = get(b, at + 30, 2);
        const std::uint32_t commentLength = get(b, at + 32, 2);
        // Central record fields sit at fixed offsets from its signature, and its variable parts
        // start at +46. A 9-byte name and an 11-byte extra with no comment put the next record 66
        // bytes on.
        e.localOffset = get(b, at + 42, 4);
        e.name.assign(b.begin() + static_cast<std::ptrdiff_t>(at + 46),
                      b.begin() + static_cast<std::ptrdiff_t>(at + 46 + nameLength));
        readAesExtra(b, at + 46 + nameLength, extraLength, e);
        at += 46 + nameLength + extraLength + commentLength;

        const std::size_t local = e.localOffset;
        if (get(b, local, 4) != 0x04034b50) {
            throw std::runtime_error("bad local header of " + e.name);
        }
        // Data begins after the local header's own name and extra, whose lengths at +26 and +28
        // can differ from the central record's, so they are read here. An 8-byte name and no extra
        // give data = local + 38.
        const std::size_t data = local + 30 + get(b, local + 26, 2) + get(b, local + 28, 2);
        if (data + e.compressedSize > b.size()) {
            throw std::runtime_error("data of " + e.name + " beyond the end");
        }
        // stored takes compressedSize bytes, which for an encrypted entry include the encryption
        // header and any AES code as well as the data.
        e.stored.assign(b.begin() + static_cast<std::ptrdiff_t>(data),
                        b.begin() + static_cast<std::ptrdiff_t>(data + e.compressedSize));
        entries.push_back(std::move(e));
    }
    return entries;
}

// Decompresses in a single inflate call with Z_FINISH into a buffer one byte larger than
// expectedSize. A stream exactly one byte too long can still end there and show up in the caller's
// size check; a longer one runs out of room without Z_STREAM_END and throws.
Bytes inflateRaw(std::span<const std::uint8_t> deflated, std::size_t expectedSize)
{
    Bytes out(expectedSize + 1);
    z_stream zs{};
    if (inflateInit2(&zs, -15) != Z_OK) {
        throw std::runtime_error("inflateInit2");
    }
    zs.next_in = const_cast<Bytef*>(deflated.data());
    zs.avail_in = static_cast<uInt>(deflated.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&zs, Z_FINISH);
    // The buffer is trimmed to what was written and the stream released before the result is
    // checked, so no zlib state outlives a failure.
    out.resize(zs.total_out);
    inflateEnd(&zs);
    if (rc != Z_STREAM_END) {
        throw std::runtime_error("inflate returned " + std::to_string(rc));
    }
    return out;
}

Bytes deflateRaw(std::span<const std::uint8_t> data)
{
    z_stream zs{};
    // Window bits -15 make a raw stream with no zlib header or checksum, as ZIP stores it, at
    // level 6 with memory level 8.
    if (deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    // deflateBound gives room for the whole compressed output, so the single Z_FINISH call can
    // finish the stream.
    Bytes out(deflateBound(&zs, static_cast<uLong>(data.size())));
    zs.next_in = const_cast<Bytef*>(data.data());
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) {
        throw std::runtime_error("deflate returned " + std::to_string(rc));
    }
    return out;
}

std::uint32_t crc32Of(std::span<const std::uint8_t> data)
{
    // Uses zlib's CRC-32 seeded with 0; an empty span gives 0.
    return static_cast<std::uint32_t>(crc32(0L, data.data(), static_cast<uInt>(data.size())));
}

// Writes each local header with its stored bytes in entry order while collecting the central
// records in a second buffer, then appends that buffer and the end record. The layout is the one
// readZip parses.
Bytes buildZip(const std::vector<NewEntry>& entries)
{
    Bytes out;
    Bytes central;
    for (const NewEntry& e : entries) {
        Bytes extra;
        // The AES extra block is 4 bytes of tag and size plus 7 bytes of data, 11 in all; strength
        // 0 leaves extra empty.
        if (e.aesStrength > 0) {
            put(extra, 0x9901, 2);
            put(extra, 7, 2);
            put(extra, 1, 2);      // AE-1: the CRC is stored
            put(extra, 0x4541, 2); // "AE"
            put(extra, static_cast<std::uint32_t>(e.aesStrength), 1);
            put(extra, e.realMethod, 2);
        }
        // Captured before the local header is written, so the central record points at that
        // header's signature.
        const auto offset = static_cast<std::uint32_t>(out.size());
        const std::uint32_t version = e.aesStrength > 0 ? 51 : 20;
        // Writes the fields shared by the local header and the central record, 26 bytes from flags
        // to extra length. The compressed size is the stored length, overhead included.
        auto common = [&](Bytes& b) {
            put(b, e.flags, 2);
            put(b, e.method, 2);
            put(b, e.dosTime, 2);
            put(b, e.dosDate, 2);
            put(b, e.crc32, 4);
            put(b, static_cast<std::uint32_t>(e.stored.size()), 4);
            put(b, e.uncompressedSize, 4);
            put(b, static_cast<std::uint32_t>(e.name.size()), 2);
            put(b, static_cast<std::uint32_t>(extra.size()), 2);
        };
        // Signature, version and the 26 common bytes make the 30-byte fixed local header that
        // readZip skips with local + 30.
        put(out, 0x04034b50, 4);
        put(out, version, 2);
        common(out);
        out.insert(out.end(), e.name.begin(), e.name.end());
        out.insert(out.end(), extra.begin(), extra.end());
        out.insert(out.end(), e.stored.begin(), e.stored.end());

        // Signature (4), made-by and version (4), common fields (26), three zero fields (6),
        // external attributes (4) and offset (4) give the 46 bytes that readZip skips with at +
        // 46.
        put(central, 0x02014b50, 4);
        put(central, 0x0300 | version, 2); // made by: Unix
        put(central, version, 2);
        common(central);
        put(central, 0, 2);          // comment length
        put(central, 0, 2);          // disk number start
        put(central, 0, 2);          // internal attributes
        put(central, 0x81A40000, 4); // -rw-r--r--
        put(central, offset, 4);
        central.insert(central.end(), e.name.begin(), e.name.end());
        central.insert(central.end(), extra.begin(), extra.end());
    }
    const auto centralOffset = static_cast<std::uint32_t>(out.size());
    out.insert(out.end(), central.begin(), central.end());
    // End record: disk numbers 0, the entry count for this disk and in total, the central
    // directory's size and offset, and an empty comment, 22 bytes in all.
    put(out, 0x06054b50, 4);
    put(out, 0, 2);
    put(out, 0, 2);
    put(out, static_cast<std::uint32_t>(entries.size()), 2);
    put(out, static_cast<std::uint32_t>(entries.size()), 2);
    put(out, static_cast<std::uint32_t>(central.size()), 4);
    put(out, centralOffset, 4);
    put(out, 0, 2);
    return out;
}

} // namespace crypto_test
