// SPDX-License-Identifier: GPL-3.0-or-later
// The fixed-size records of the ZIP format, field by field, with their
// byte-exact little-endian encoding. All records are packed on disk; here they
// are plain structs and are (de)serialised through ByteReader/ByteWriter, never
// by casting memory.
#pragma once

#include "archive/format/byte_cursor.h"
#include "platform/stream.h"

#include <concepts>
#include <cstdint>
#include <limits>

namespace archive::format {

// Record signatures. They are process-wide values set once by initSignatures;
// the engine always runs with the standard values below.
struct ZipSignatures {
    std::uint32_t local = 0x04034B50;   // 50 4B 03 04
    std::uint32_t central = 0x02014B50; // 50 4B 01 02
    std::uint32_t end = 0x06054B50;     // 50 4B 05 06
    std::uint32_t zip64End = 0x06064B50;
    std::uint32_t zip64Locator = 0x07064B50;
    // The local signature byte by byte and the first byte of the end
    // signature, for byte-wise scanning.
    std::uint8_t localBytes[4] = {0x50, 0x4B, 0x03, 0x04};
    std::uint8_t endFirstByte = 0x50;
};

// Replacement values for central, local and end signature; 0 keeps the standard.
void initSignatures(std::uint32_t central = 0, std::uint32_t local = 0, std::uint32_t end = 0);
[[nodiscard]] const ZipSignatures& signatures();

inline constexpr std::uint32_t DataDescriptorSignature = 0x08074B50;

inline constexpr std::uint16_t TagZip64 = 0x0001;
inline constexpr std::uint16_t TagAes = 0x9901;
inline constexpr std::uint16_t TagUnicodePath = 0x7075;
// Info-ZIP's extended timestamp (UTC seconds) and Unix owner (UID and GID).
inline constexpr std::uint16_t TagExtTime = 0x5455;
inline constexpr std::uint16_t TagUnixOwner = 0x7875;
inline constexpr std::uint16_t TagNtfs = 0x000A;

inline constexpr std::uint16_t MethodStored = 0;
inline constexpr std::uint16_t MethodDeflated = 8;
inline constexpr std::uint16_t MethodAes = 99;

// The short name of a compression method number as the ZIP format defines it
// ("Deflate", "BZIP2", "Reduce-3"; "Gespeichert" for 0, "reserviert" for the
// numbers the format keeps back), the one list every listing and message
// uses; "" for a number the format does not define.
[[nodiscard]] const char* MethodName(std::uint16_t method);

// General-purpose flag bits.
inline constexpr std::uint16_t FlagEncrypted = 0x0001;
inline constexpr std::uint16_t FlagDescriptor = 0x0008;
inline constexpr std::uint16_t FlagUtf8 = 0x0800;

// "Version needed to extract": 2.0 for deflate, folders and encryption; 4.5
// for Zip64 fields.
inline constexpr std::uint16_t VersionDefault = 20;
inline constexpr std::uint16_t VersionZip64 = 45;

inline constexpr std::uint32_t Escape32 = 0xFFFFFFFFu;
inline constexpr std::uint16_t Escape16 = 0xFFFFu;

// A classic field too narrow for its value holds its escape value (all bits
// set) and the value lives in a Zip64 record. These two functions are the one
// place that rule is written.
//
// widenedValue: the field's value, taken from the Zip64 record when the
// classic field holds the escape value and the record exists.
template <std::unsigned_integral Classic, class Record, std::unsigned_integral Wide>
[[nodiscard]] std::uint64_t widenedValue(Classic classic, const Record* zip64, Wide Record::*field) noexcept
{
    return (classic == std::numeric_limits<Classic>::max() && zip64 != nullptr) ? zip64->*field : classic;
}

// storeWidened: a value that fits below the escape value goes into the classic
// field; a larger one sets the escape value there and goes into the Zip64
// record, which ensureZip64() makes when needed. An existing Zip64 record
// always receives the value too, so the two never disagree.
template <std::unsigned_integral Classic, class Record, std::unsigned_integral Wide, class EnsureZip64>
void storeWidened(Classic& classic, std::uint64_t value, Record* zip64, Wide Record::*field, EnsureZip64&& ensureZip64)
{
    constexpr Classic escape = std::numeric_limits<Classic>::max();
    if (value >= escape) {
        classic = escape;
        ensureZip64().*field = static_cast<Wide>(value);
    } else {
        classic = static_cast<Classic>(value);
        if (zip64 != nullptr) {
            zip64->*field = static_cast<Wide>(value);
        }
    }
}

// Local file header: 30 bytes, followed by the name and the local extra field.
struct local_file_header {
    static constexpr std::size_t Size = 30;
    std::uint32_t Signature = 0;                 // 0
    std::uint16_t version_needed_to_extract = 0; // 4
    std::uint16_t general_purpose_bit_flag = 0;  // 6
    std::uint16_t compression_method = 0;        // 8
    std::uint32_t last_mod_file_date_time = 0;   // 10: time low 16 bits, date high 16 bits
    std::uint32_t crc32 = 0;                     // 14
    std::uint32_t compressed_size = 0;           // 18
    std::uint32_t uncompressed_size = 0;         // 22
    std::uint16_t filename_length = 0;           // 26
    std::uint16_t extra_field_length = 0;        // 28

    void read(ByteReader& r);
    void write(ByteWriter& w) const;
};

// Central directory header: 46 bytes, followed by name, extra field, comment.
struct central_file_header {
    static constexpr std::size_t Size = 46;
    std::uint32_t Signature = 0;                 // 0
    std::uint16_t version_made_by = 0;           // 4: low byte spec version, high byte host
    std::uint16_t version_needed_to_extract = 0; // 6
    std::uint16_t general_purpose_bit_flag = 0;  // 8
    std::uint16_t compression_method = 0;        // 10
    std::uint32_t last_mod_file_date_time = 0;   // 12
    std::uint32_t crc32 = 0;                     // 16
    std::uint32_t compressed_size = 0;           // 20
    std::uint32_t uncompressed_size = 0;         // 24
    std::uint16_t filename_length = 0;           // 28
    std::uint16_t extra_field_length = 0;        // 30
    std::uint16_t file_comment_length = 0;       // 32
    std::uint16_t disk_number_start = 0;         // 34
    std::uint16_t internal_file_attributes = 0;  // 36
    std::uint32_t external_file_attributes = 0;  // 38: DOS bits low byte, Unix mode high 16 bits
    std::uint32_t relative_offset = 0;           // 42

    void read(ByteReader& r);
    void write(ByteWriter& w) const;
};

// End of central directory record: 22 bytes, followed by the archive comment.
struct end_of_central {
    static constexpr std::size_t Size = 22;
    std::uint32_t ID = 0;                    // 0
    std::uint16_t this_disk = 0;             // 4
    std::uint16_t start_central_disk = 0;    // 6
    std::uint16_t num_entries_this_disk = 0; // 8
    std::uint16_t num_entries = 0;           // 10
    std::uint32_t size_central = 0;          // 12
    std::uint32_t offset_central = 0;        // 16
    std::uint16_t zip_comment_length = 0;    // 20

    void read(ByteReader& r);
    void write(ByteWriter& w) const;
};

// Read the fixed part of a local or central header from the stream's
// position into the record. True when all of it was there and its signature
// is the local (central) one; the stream then stands after the fixed part,
// at the name. Stream errors pass through.
[[nodiscard]] bool readLocalHeader(platform::Stream& in, local_file_header& header);
// The same for a local header's fixed part already in memory.
[[nodiscard]] bool parseLocalHeader(const std::uint8_t (&raw)[local_file_header::Size], local_file_header& header);
[[nodiscard]] bool readCentralHeader(platform::Stream& in, central_file_header& header);

// Zip64 end of central directory record: 56 bytes (no extensible data).
struct zip64_end_of_central {
    static constexpr std::size_t Size = 56;
    std::uint32_t ID = 0x06064B50;           // 0
    std::uint64_t size = 44;                 // 4: size of the rest of the record
    std::uint16_t version_made_by = 45;      // 12
    std::uint16_t version_needed = 45;       // 14
    std::uint32_t this_disk = 0;             // 16
    std::uint32_t start_central_disk = 0;    // 20
    std::uint64_t num_entries_this_disk = 0; // 24
    std::uint64_t num_entries = 0;           // 32
    std::uint64_t size_central = 0;          // 40
    std::uint64_t offset_central = 0;        // 48

    void read(ByteReader& r);
    void write(ByteWriter& w) const;
};

// Zip64 end of central directory locator: 20 bytes.
struct zip64_end_of_central_locator {
    static constexpr std::size_t Size = 20;
    std::uint32_t ID = 0x07064B50;                      // 0
    std::uint32_t num_disk_start_zip64_end_central = 0; // 4
    std::uint64_t offset_zip64_end_central = 0;         // 8
    std::uint32_t num_disks = 1;                        // 16

    void read(ByteReader& r);
    void write(ByteWriter& w) const;
};

// Zip64 extended information (tag 0x0001). Only the escaped values are present
// on disk, in this order: uncompressed size, compressed size, local header
// offset (8 bytes each), disk start (4).
struct zip64_Extra_Field {
    std::uint16_t Tag = TagZip64;
    std::uint16_t Size = 0;
    std::uint64_t Uncompressed_Size = 0;
    std::uint64_t Compressed_Size = 0;
    std::uint64_t Relative_Offset = 0;
    std::uint32_t DiskStart = 0;
};

// AES extra field (tag 0x9901): 11 bytes including tag and size.
struct AES_Extra_Field {
    static constexpr std::size_t Length = 11;
    std::uint16_t Tag = TagAes;
    std::uint16_t Size = 7;
    std::uint16_t Version = 1;            // 1 = AE-1, 2 = AE-2
    std::uint16_t Vendor_id = 0x4541;     // "AE"
    std::uint8_t Strength = 0;            // 1 = 128, 2 = 192, 3 = 256 bits
    std::uint16_t compression_method = 0; // the entry's real method

    void read(ByteReader& r);
    void write(ByteWriter& w) const;
};

// Info-ZIP Unicode path extra field (tag 0x7075); read only.
struct UPATH_Extra_Field {
    std::uint16_t Tag = TagUnicodePath;
    std::uint16_t Size = 0;
    std::uint8_t Version = 1;
    std::uint32_t NameCRC32 = 0;
};

} // namespace archive::format
