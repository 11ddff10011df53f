// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/format/zip_records.h"

namespace archive::format {

namespace {
// The process-wide signature set, built with the standard values from ZipSignatures' initialisers;
// initSignatures replaces it and every reader sees it through signatures().
ZipSignatures g_signatures;
} // namespace

void initSignatures(std::uint32_t central, std::uint32_t local, std::uint32_t end)
{
    // Each call starts again from the standard values, so a zero argument restores the standard
    // rather than keeping an earlier replacement.
    ZipSignatures s;
    if (central != 0) {
        s.central = central;
    }
    if (local != 0) {
        s.local = local;
    }
    if (end != 0) {
        s.end = end;
    }
    // localBytes is the local signature in little-endian order, with byte i holding bits 8i to
    // 8i+7. For example, 0x04034B50 gives 50 4B 03 04, the order in which a byte-wise scan meets
    // it on disk.
    for (int i = 0; i < 4; ++i) {
        s.localBytes[i] = static_cast<std::uint8_t>(s.local >> (8 * i));
    }
    // The low byte of the end signature is the one stored first on disk.
    s.endFirstByte = static_cast<std::uint8_t>(s.end);
    // The whole set is assigned in one step, so the derived bytes always match the signature words
    // they came from.
    g_signatures = s;
}

const char* MethodName(std::uint16_t method)
{
    // Numbers the switch does not name, such as 20 to 92 or anything above 99, fall to the default
    // and yield "". The four reserved numbers share one case.
    switch (method) {
    case 0:
        return "Gespeichert";
    case 1:
        return "Shrink";
    case 2:
        return "Reduce-1";
    case 3:
        return "Reduce-2";
    case 4:
        return "Reduce-3";
    case 5:
        return "Reduce-4";
    case 6:
        return "Implode";
    case 7:
        return "Tokenize";
    case 8:
        return "Deflate";
    case 9:
        return "Deflate64";
    case 10:
        return "DCL-Implode";
    case 11:
    case 13:
    case 15:
    case 17:
        return "reserviert";
    case 12:
        return "BZIP2";
    case 14:
        return "LZMA";
    case 16:
        return "CMPSC";
    case 18:
        return "TERSE";
    case 19:
        return "LZ77-z";
    case 93:
        return "Zstandard";
    case 94:
        return "MP3";
    case 95:
        return "XZ";
    case 96:
        return "JPEG";
    case 97:
        return "WavPack";
    case 98:
        return "PPMd";
    case 99:
        return "AES";
    default:
        return "";
    }
}

const ZipSignatures& signatures()
{
    return g_signatures;
}

// Fields are read in their on-disk order, which consumes exactly the 30 bytes of
// local_file_header::Size. The signature is only stored here; parseFixedPart compares it.
void local_file_header::read(ByteReader& r)
{
    Signature = r.u32();
    version_needed_to_extract = r.u16();
    general_purpose_bit_flag = r.u16();
    compression_method = r.u16();
    last_mod_file_date_time = r.u32();
    crc32 = r.u32();
    compressed_size = r.u32();
    uncompressed_size = r.u32();
    filename_length = r.u16();
    extra_field_length = r.u16();
}

void local_file_header::write(ByteWriter& w) const
{
    w.u32(Signature);
    w.u16(version_needed_to_extract);
    w.u16(general_purpose_bit_flag);
    w.u16(compression_method);
    w.u32(last_mod_file_date_time);
    w.u32(crc32);
    w.u32(compressed_size);
    w.u32(uncompressed_size);
    w.u16(filename_length);
    w.u16(extra_field_length);
}

// The same pattern for the 46-byte central record; the name, extra field and comment that follow
// are left unread.
void central_file_header::read(ByteReader& r)
{
    Signature = r.u32();
    version_made_by = r.u16();
    version_needed_to_extract = r.u16();
    general_purpose_bit_flag = r.u16();
    compression_method = r.u16();
    last_mod_file_date_time = r.u32();
    crc32 = r.u32();
    compressed_size = r.u32();
    uncompressed_size = r.u32();
    filename_length = r.u16();
    extra_field_length = r.u16();
    file_comment_length = r.u16();
    disk_number_start = r.u16();
    internal_file_attributes = r.u16();
    external_file_attributes = r.u32();
    relative_offset = r.u32();
}

void central_file_header::write(ByteWriter& w) const
{
    w.u32(Signature);
    w.u16(version_made_by);
    w.u16(version_needed_to_extract);
    w.u16(general_purpose_bit_flag);
    w.u16(compression_method);
    w.u32(last_mod_file_date_time);
    w.u32(crc32);
    w.u32(compressed_size);
    w.u32(uncompressed_size);
    w.u16(filename_length);
    w.u16(extra_field_length);
    w.u16(file_comment_length);
    w.u16(disk_number_start);
    w.u16(internal_file_attributes);
    w.u32(external_file_attributes);
    w.u32(relative_offset);
}

// Reads the 22 fixed bytes only; the archive comment of zip_comment_length bytes stays in the
// reader.
void end_of_central::read(ByteReader& r)
{
    ID = r.u32();
    this_disk = r.u16();
    start_central_disk = r.u16();
    num_entries_this_disk = r.u16();
    num_entries = r.u16();
    size_central = r.u32();
    offset_central = r.u32();
    zip_comment_length = r.u16();
}

void end_of_central::write(ByteWriter& w) const
{
    w.u32(ID);
    w.u16(this_disk);
    w.u16(start_central_disk);
    w.u16(num_entries_this_disk);
    w.u16(num_entries);
    w.u32(size_central);
    w.u32(offset_central);
    w.u16(zip_comment_length);
}

// Reads the 56 fixed bytes; the size field is loaded but not used to skip any data beyond them.
void zip64_end_of_central::read(ByteReader& r)
{
    ID = r.u32();
    size = r.u64();
    version_made_by = r.u16();
    version_needed = r.u16();
    this_disk = r.u32();
    start_central_disk = r.u32();
    num_entries_this_disk = r.u64();
    num_entries = r.u64();
    size_central = r.u64();
    offset_central = r.u64();
}

void zip64_end_of_central::write(ByteWriter& w) const
{
    w.u32(ID);
    w.u64(size);
    w.u16(version_made_by);
    w.u16(version_needed);
    w.u32(this_disk);
    w.u32(start_central_disk);
    w.u64(num_entries_this_disk);
    w.u64(num_entries);
    w.u64(size_central);
    w.u64(offset_central);
}

// Reads the locator's 20 bytes.
void zip64_end_of_central_locator::read(ByteReader& r)
{
    ID = r.u32();
    num_disk_start_zip64_end_central = r.u32();
    offset_zip64_end_central = r.u64();
    num_disks = r.u32();
}

void zip64_end_of_central_locator::write(ByteWriter& w) const
{
    w.u32(ID);
    w.u32(num_disk_start_zip64_end_central);
    w.u64(offset_zip64_end_central);
    w.u32(num_disks);
}

// Reads 11 bytes (AES_Extra_Field::Length) including tag and size, so the reader must stand at the
// tag, not at the block's data.
void AES_Extra_Field::read(ByteReader& r)
{
    Tag = r.u16();
    Size = r.u16();
    Version = r.u16();
    Vendor_id = r.u16();
    Strength = r.u8();
    compression_method = r.u16();
}

void AES_Extra_Field::write(ByteWriter& w) const
{
    w.u16(Tag);
    w.u16(Size);
    w.u16(Version);
    w.u16(Vendor_id);
    w.u8(Strength);
    w.u16(compression_method);
}

namespace {

// Decodes exactly Record::Size bytes from raw. The header is filled even when the signature
// differs, so on false the caller's record holds the unmatched bytes.
template <class Record> bool parseFixedPart(const std::uint8_t* raw, Record& header, std::uint32_t signature)
{
    ByteReader reader(std::span<const std::uint8_t>(raw, Record::Size));
    header.read(reader);
    return header.Signature == signature;
}

// A short read returns false before any field is decoded, leaving the header's earlier contents
// untouched.
template <class Record> bool readFixedPart(platform::Stream& in, Record& header, std::uint32_t signature)
{
    std::uint8_t raw[Record::Size];
    if (in.read(raw, sizeof raw) != sizeof raw) {
        return false;
    }
    return parseFixedPart(raw, header, signature);
}

} // namespace

bool readLocalHeader(platform::Stream& in, local_file_header& header)
{
    // The signature is looked up at call time, so a replacement made by initSignatures applies to
    // later reads.
    return readFixedPart(in, header, signatures().local);
}

bool parseLocalHeader(const std::uint8_t (&raw)[local_file_header::Size], local_file_header& header)
{
    return parseFixedPart(raw, header, signatures().local);
}

bool readCentralHeader(platform::Stream& in, central_file_header& header)
{
    // The central counterpart; on true the stream stands at the entry's name.
    return readFixedPart(in, header, signatures().central);
}

} // namespace archive::format
