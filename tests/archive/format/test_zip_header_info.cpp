// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/format/byte_cursor.h"
#include "archive/format/zip_header_info.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace archive::format;

namespace {

// Serializes only the local header into a fresh memory stream and returns the bytes.
std::vector<std::uint8_t> saveLocal(TZipHeaderInfo& e)
{
    platform::MemoryStream s;
    e.SaveLocalToStream(s);
    return s.data();
}

// from is the source archive stream; it is passed on so foreign extra blocks can be copied into
// the new record.
std::vector<std::uint8_t> saveCentral(TZipHeaderInfo& e, platform::Stream* from = nullptr)
{
    platform::MemoryStream s;
    e.SaveCentralToStream(s, from);
    return s.data();
}

TZipHeaderInfo& named(TZipHeaderInfo& e, const std::string& dir, const std::string& file)
{
    e.set_directory(dir);
    e.set_filename(file);
    return e;
}

} // namespace

TEST(ZipHeaderInfo, Zip64EscapesInLocalAndCentralRecords)
{
    struct Case {
        const char* what;
        std::uint64_t uncompressed;
        std::uint64_t compressed;
        std::uint16_t localBlock;   // Zip64 data size in the local header
        std::uint16_t centralBlock; // ... in the central record
        std::uint16_t needed;
    };
    // 0xFFFFFFFE still fits, but 0xFFFFFFFF itself must be escaped. The needed version goes from
    // 20 to 45 once any Zip64 block is written. The local block holds 16 bytes when uncompressed
    // is escaped and 8 for compressed alone. The central block holds 8 bytes per escaped value.
    const Case cases[] = {
        {"both fit", 0xFFFFFFFEull, 0xFFFFFFFEull, 0, 0, 20},
        {"exactly the escape value", 0xFFFFFFFFull, 100, 16, 8, 45},
        {"4 GiB, small compressed", 0x100000000ull, 0x10, 16, 8, 45},
        {"both escaped", 0x200000000ull, 0x1FFFFFFFFull, 16, 16, 45},
        {"only compressed escaped", 100, 0x100000000ull, 8, 8, 45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TZipHeaderInfo e;
        named(e, "", "big.bin");
        e.set_uncompressed_size(c.uncompressed);
        e.set_compressed_size(c.compressed);
        EXPECT_EQ(e.uncompressed_size(), c.uncompressed);
        EXPECT_EQ(e.compressed_size(), c.compressed);

        const auto local = saveLocal(e);
        ASSERT_GE(local.size(), 30u);
        EXPECT_EQ(loadLe16(&local[4]), c.needed);
        // The local extra length at offset 28 counts the block data plus its 4-byte block header.
        EXPECT_EQ(loadLe16(&local[28]), c.localBlock ? c.localBlock + 4 : 0);
        // The name starts after the 30-byte fixed header, and its length is stored at offset 26.
        const std::size_t nameEnd = 30 + loadLe16(&local[26]);
        if (c.localBlock != 0) {
            EXPECT_EQ(loadLe32(&local[18]), c.uncompressed >= 0xFFFFFFFFull ? 0xFFFFFFFFu : loadLe32(&local[18]));
            // Block id 1 is the Zip64 block, and the next 16-bit value is its data size.
            EXPECT_EQ(loadLe16(&local[nameEnd]), 1);
            EXPECT_EQ(loadLe16(&local[nameEnd + 2]), c.localBlock);
            std::size_t p = nameEnd + 4;
            if (c.uncompressed >= 0xFFFFFFFFull) {
                // Uncompressed first, then compressed (zero-extended even when it fits).
                EXPECT_EQ(loadLe32(&local[18]), 0xFFFFFFFFu);
                EXPECT_EQ(loadLe32(&local[22]), 0xFFFFFFFFu);
                EXPECT_EQ(loadLe64(&local[p]), c.uncompressed);
                EXPECT_EQ(loadLe64(&local[p + 8]), c.compressed);
            } else {
                // When only compressed is escaped, the block holds just that one 64-bit value.
                EXPECT_EQ(loadLe64(&local[p]), c.compressed);
            }
        } else {
            // Without Zip64, offset 18 holds the compressed size and offset 22 the uncompressed
            // size, each in 32 bits.
            EXPECT_EQ(loadLe32(&local[18]), c.compressed);
            EXPECT_EQ(loadLe32(&local[22]), c.uncompressed);
        }

        const auto central = saveCentral(e);
        // The central record starts with version made by, which pushes version needed to offset 6
        // and the extra length to offset 30.
        EXPECT_EQ(loadLe16(&central[30]), c.centralBlock ? c.centralBlock + 4 : 0);
        EXPECT_EQ(loadLe16(&central[6]), c.needed);

        // The central record reads back to the same 64-bit values.
        platform::MemoryStream in(central);
        // The stream is passed as a pointer reference so the reader can switch to another part, as
        // the split-part case shows.
        platform::Stream* s = &in;
        TZipHeaderInfo back;
        ASSERT_TRUE(back.ReadCentralFromStream(s));
        EXPECT_EQ(back.uncompressed_size(), c.uncompressed);
        EXPECT_EQ(back.compressed_size(), c.compressed);
        EXPECT_EQ(back.filename(), "big.bin");
    }
}

TEST(ZipHeaderInfo, OffsetAndDiskEscapesRoundTrip)
{
    TZipHeaderInfo e;
    named(e, "d/", "f");
    e.set_relative_offset(0x123456789ull);
    e.set_disk_number_start(0x10000);
    // The 32-bit and 16-bit fields hold escape values, while the getters return the full values.
    // The block needs 8 bytes for the offset plus 4 for the disk number, which gives 12.
    EXPECT_EQ(e.Frelative_offset, 0xFFFFFFFFu);
    EXPECT_EQ(e.Fdisk_number_start, 0xFFFF);
    EXPECT_EQ(e.Zip64BlockSize(false), 12);
    const auto central = saveCentral(e);
    platform::MemoryStream in(central);
    platform::Stream* s = &in;
    TZipHeaderInfo back;
    ASSERT_TRUE(back.ReadCentralFromStream(s));
    EXPECT_EQ(back.relative_offset(), 0x123456789ull);
    EXPECT_EQ(back.disk_number_start(), 0x10000u);
    EXPECT_EQ(back.directory(), "d/");
}

TEST(ZipHeaderInfo, CentralRecordRoundTripKeepsForeignBlocksAndReadsAes)
{
    // Source archive bytes: a central extra field with an NTFS block (kept),
    // an old Zip64 block (dropped and rewritten as needed) and an AES block.
    ByteWriter extra;
    // The NTFS block is 4 header bytes plus 4 data bytes, 8 in all. The Zip64 block is 12. The AES
    // block is 11, so the extra field totals 31.
    extra.u16(0x000A);
    extra.u16(4);
    extra.u32(0xDEADBEEF);
    extra.u16(0x0001);
    extra.u16(8);
    extra.u64(5);
    AES_Extra_Field aes;
    aes.Strength = 3;
    aes.compression_method = 8;
    aes.write(extra);

    central_file_header h;
    h.Signature = 0x02014B50;
    h.version_made_by = 0x033F;
    h.general_purpose_bit_flag = 1;
    // Method 99 marks AES in the header; the actual method, 8, is carried in the AES block.
    h.compression_method = 99;
    h.filename_length = 5;
    h.extra_field_length = static_cast<std::uint16_t>(extra.size());
    h.file_comment_length = 3;
    ByteWriter rec;
    h.write(rec);
    rec.bytes(std::string("a/b.c"));
    rec.bytes(extra.data().data(), extra.size());
    rec.bytes(std::string("xyz"));

    platform::MemoryStream archive(rec.data());
    platform::Stream* s = &archive;
    TZipHeaderInfo e;
    ASSERT_TRUE(e.ReadCentralFromStream(s));
    // Reading stops right after the 46-byte fixed part and the 5-byte name.
    EXPECT_EQ(archive.position(), 46 + 5); // just after the name
    EXPECT_EQ(e.FullName(), "a/b.c");
    // Strength 3 reads as esAES256, and compression_method() reports the method from the AES block
    // rather than the 99 in the header.
    EXPECT_EQ(e.EncryptionStrength, esAES256);
    EXPECT_EQ(e.compression_method(), 8);
    EXPECT_TRUE(e.Encrypted());
    EXPECT_EQ(e.FOriginalCExtra_field_length, extra.size());
    e.SetNewFileComment("xyz");

    // The source stream is passed again so the kept NTFS block can be copied from the original
    // extra field.
    const auto out = saveCentral(e, &archive);
    EXPECT_EQ(loadLe16(&out[6]), 51);      // version needed for AES
    EXPECT_EQ(loadLe16(&out[10]), 99);     // method
    // The 8-byte NTFS block is kept and the AES block is rewritten at 11 bytes. The old 12-byte
    // Zip64 block is dropped because nothing is escaped.
    EXPECT_EQ(loadLe16(&out[30]), 8 + 11); // NTFS block kept, AES rewritten, no Zip64
    const std::size_t x = 46 + 5;
    EXPECT_EQ(loadLe16(&out[x]), 0x000A);
    EXPECT_EQ(loadLe32(&out[x + 4]), 0xDEADBEEFu);
    EXPECT_EQ(loadLe16(&out[x + 8]), 0x9901);
    // Within the AES block the strength byte comes after the 4-byte header, the 2-byte version and
    // the 2-byte vendor id.
    EXPECT_EQ(out[x + 8 + 8], 3); // strength
    EXPECT_EQ(std::string(out.end() - 3, out.end()), "xyz");
}

TEST(ZipHeaderInfo, ExtraFieldParsingNeverTrustsLengths)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> extra;
        bool expectAes;
    };
    // Zip64 block with more fields than the escaped one, followed by AES.
    std::vector<std::uint8_t> longZip64 = {0x01, 0x00, 24, 0};
    longZip64.resize(4 + 24, 0x11);
    const std::vector<std::uint8_t> aes = {0x01, 0x99, 7, 0, 2, 0, 'A', 'E', 1, 8, 0};
    longZip64.insert(longZip64.end(), aes.begin(), aes.end());
    const Case cases[] = {
        {"block claims more than the field holds", {0x0A, 0x00, 0xFF, 0xFF, 1, 2, 3}, false},
        {"zip64 block shorter than its escaped values", {0x01, 0x00, 0x10, 0x00, 1, 2}, false},
        {"half a block header", {0x01, 0x99, 7}, false},
        {"AES block cut short", {0x01, 0x99, 7, 0, 2, 0, 'A'}, false},
        {"zip64 with extra fields, then AES", longZip64, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TZipHeaderInfo e;
        // Marking uncompressed as escaped makes the parser consult the Zip64 block.
        e.Funcompressed_size = 0xFFFFFFFF;
        e.ParseExtraField(c.extra);
        EXPECT_EQ(e.AES() != nullptr, c.expectAes);
        if (c.expectAes) {
            EXPECT_EQ(e.uncompressed_size(), 0x1111111111111111ull);
            EXPECT_EQ(e.AES()->Strength, 1);
        }
    }
}

TEST(ZipHeaderInfo, TruncatedRecordsReturnFalseAndRestorePosition)
{
    TZipHeaderInfo e;
    named(e, "dir/", "name.txt");
    const auto central = saveCentral(e);
    // The cuts are: nothing, part of the signature, one byte short of the 46-byte fixed part, and
    // the name missing its last byte.
    for (std::size_t cut : {std::size_t{0}, std::size_t{3}, std::size_t{45}, central.size() - 1}) {
        SCOPED_TRACE(cut);
        // Two leading bytes make the restored position 2 distinguishable from the start of the
        // stream.
        std::vector<std::uint8_t> bytes = {0xAA, 0xBB};
        bytes.insert(bytes.end(), central.begin(), central.begin() + static_cast<std::ptrdiff_t>(cut));
        platform::MemoryStream in(bytes);
        in.seek(2, platform::soBeginning);
        platform::Stream* s = &in;
        TZipHeaderInfo back;
        EXPECT_FALSE(back.ReadCentralFromStream(s));
        EXPECT_EQ(in.position(), 2);
    }
    // A wrong signature is refused too.
    auto bad = central;
    // Changing one signature byte is enough for the record to be refused, and the position goes
    // back to 0.
    bad[2] = 0x03;
    platform::MemoryStream in(bad);
    platform::Stream* s = &in;
    TZipHeaderInfo back;
    EXPECT_FALSE(back.ReadCentralFromStream(s));
    EXPECT_EQ(in.position(), 0);
}

TEST(ZipHeaderInfo, CentralRecordContinuesOnNextPart)
{
    TZipHeaderInfo e;
    named(e, "", "split.txt");
    const auto central = saveCentral(e);
    // Splitting at byte 20 falls inside the fixed header. The callback swaps in the next part, and
    // because the pointer is passed by reference, s ends up on part2.
    platform::MemoryStream part1(std::vector<std::uint8_t>(central.begin(), central.begin() + 20));
    platform::MemoryStream part2(std::vector<std::uint8_t>(central.begin() + 20, central.end()));
    platform::Stream* s = &part1;
    int calls = 0;
    TZipHeaderInfo back;
    ASSERT_TRUE(back.ReadCentralFromStream(s, [&](platform::Stream*& cur) {
        ++calls;
        cur = &part2;
    }));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(s, &part2);
    EXPECT_EQ(back.filename(), "split.txt");
}

TEST(ZipHeaderInfo, LocalRecordRoundTrip)
{
    TZipHeaderInfo e;
    named(e, "x/", "y.z");
    e.crc32 = 0x12345678;
    e.set_compressed_size(7);
    e.set_uncompressed_size(9);
    e.last_mod_file_date_time = 0x5A215C00;
    platform::MemoryStream s;
    // The 3 filler bytes make the expected relative offset 3.
    s.write("pad", 3);
    e.SaveLocalToStream(s);
    EXPECT_EQ(e.relative_offset(), 3u);
    s.seek(3, platform::soBeginning);
    TZipHeaderInfo back;
    back.OEMConvert = oemFlexible;
    ASSERT_TRUE(back.ReadLocalFromStream(s));
    EXPECT_EQ(back.FullName(), "x/y.z");
    EXPECT_EQ(back.crc32, 0x12345678u);
    EXPECT_EQ(back.compressed_size(), 7u);
    EXPECT_EQ(back.uncompressed_size(), 9u);
    EXPECT_EQ(back.relative_offset(), 3u);
    EXPECT_EQ(back.last_mod_file_date_time, 0x5A215C00u);
    // The reader stops after the 30-byte header and the 5-byte name, with no extra field in
    // between.
    EXPECT_EQ(s.position(), 3 + 30 + 5);
}

TEST(ZipHeaderInfo, SanitizeDosDateTime)
{
    struct Case {
        const char* what;
        std::uint32_t in;
        std::uint32_t out;
    };
    // Packs a DOS date and time. The year counts from 1980, and the last field is seconds divided
    // by two.
    auto pack = [](unsigned y, unsigned mo, unsigned d, unsigned h, unsigned mi, unsigned s2) {
        return static_cast<std::uint32_t>(((y - 1980) << 25) | (mo << 21) | (d << 16) | (h << 11) | (mi << 5) | s2);
    };
    // Each field is clamped to its range: month and day 0 become 1, the year stops at 2099, the
    // hour at 23, the minute at 59, the seconds field at 29 and the month at 12. February 29 of a
    // leap year passes unchanged.
    const Case cases[] = {
        {"valid value unchanged", pack(2024, 2, 29, 13, 45, 29), pack(2024, 2, 29, 13, 45, 29)},
        {"month 0 and day 0 become January 1st", pack(2001, 0, 0, 0, 0, 0), pack(2001, 1, 1, 0, 0, 0)},
        {"year beyond 2099", pack(2107, 5, 5, 1, 2, 3), pack(2099, 5, 5, 1, 2, 3)},
        {"hour 31, minute 63, seconds 62", pack(1990, 1, 1, 31, 63, 31), pack(1990, 1, 1, 23, 59, 29)},
        {"month 15", pack(1999, 15, 10, 0, 0, 0), pack(1999, 12, 10, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SanitizeDosDateTime(c.in), c.out);
    }
}

TEST(ZipHeaderInfo, NameEncodingOnWrite)
{
    struct Case {
        const char* what;
        std::string name;
        TOEMConvert mode;
        std::uint8_t host;
        std::string stored;
        bool utf8;
    };
    // For a DOS host a name is converted to code page 850 only when every character has a form
    // there; otherwise it is stored as UTF-8 with the flag set. A Unix host keeps UTF-8 names and
    // sets the flag, and oemNever flags even plain ASCII. Bytes that are not valid UTF-8 are kept
    // unflagged.
    const Case cases[] = {
        {"ASCII, flexible", "dir/file.txt", oemFlexible, HostFat, "dir/file.txt", false},
        {"umlauts go to code page 850 for DOS hosts",
         "Gr\xC3\xBC\xC3\x9F"
         "e.txt",
         oemFlexible, HostFat,
         "Gr\x81\xE1"
         "e.txt",
         false},
        {"umlauts stay UTF-8 for Unix hosts",
         "Gr\xC3\xBC\xC3\x9F"
         "e.txt",
         oemFlexible, HostUnix,
         "Gr\xC3\xBC\xC3\x9F"
         "e.txt",
         true},
        {"euro sign is not in code page 850", "\xE2\x82\xAC.txt", oemFlexible, HostFat, "\xE2\x82\xAC.txt", true},
        {"outside Windows-1252", "\xE6\x97\xA5.txt", oemFlexible, HostFat, "\xE6\x97\xA5.txt", true},
        {"never convert: UTF-8 even for ASCII", "plain.txt", oemNever, HostFat, "plain.txt", true},
        {"bytes that are not UTF-8 are kept", "bad\xFF\xFEname", oemNever, HostUnix, "bad\xFF\xFEname", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TZipHeaderInfo e;
        e.OEMConvert = c.mode;
        e.version_made_by = static_cast<std::uint16_t>((c.host << 8) | 45);
        std::string dir;
        std::string file;
        SplitEntryName(c.name, dir, file);
        named(e, dir, file);
        const auto local = saveLocal(e);
        const std::uint16_t len = loadLe16(&local[26]);
        EXPECT_EQ(std::string(local.begin() + 30, local.begin() + 30 + len), c.stored);
        // Bit 11 (0x0800) of the general purpose flags at offset 6 is the UTF-8 mark.
        EXPECT_EQ((loadLe16(&local[6]) & 0x0800) != 0, c.utf8);
        // The stored length follows the encoding: in the code page 850 row, two 2-byte UTF-8
        // characters become two single bytes.
        EXPECT_EQ(e.filename_length, c.stored.size());
        EXPECT_EQ(e.version_made_by >> 8, c.host); // the UTF-8 mark is the flag alone

        // And back: every case decodes to the name it started from.
        platform::MemoryStream in(saveCentral(e));
        platform::Stream* s = &in;
        TZipHeaderInfo back;
        // In flexible mode the reader must work out the encoding from the flag and the host byte.
        back.OEMConvert = oemFlexible;
        ASSERT_TRUE(back.ReadCentralFromStream(s));
        EXPECT_EQ(back.FullName(), c.name);
    }
}

TEST(ZipHeaderInfo, NameDecodingOnRead)
{
    struct Case {
        const char* what;
        std::string stored;
        std::uint16_t flags;
        std::uint16_t madeBy;
        TOEMConvert mode;
        std::string name;
    };
    // Names decode as UTF-8 when flag bit 11 is set, the host is 11 or Unix, or the mode is
    // oemNever. Otherwise the bytes are mapped from code page 850, and a byte with no counterpart
    // in the target page is kept raw.
    const Case cases[] = {
        {"code page 850 from a DOS host",
         "\x8E"
         "rger.txt",
         0, 0x0014, oemFlexible, "\xC3\x84rger.txt"},
        {"flag bit 11 means UTF-8", "\xC3\x84.txt", 0x0800, 0x0014, oemFlexible, "\xC3\x84.txt"},
        {"host 11 means UTF-8", "\xC3\x84.txt", 0, 0x0B14, oemFlexible, "\xC3\x84.txt"},
        {"Unix host bytes are taken as they are", "\xC3\x84.txt", 0, 0x031E, oemFlexible, "\xC3\x84.txt"},
        {"oemNever decodes as UTF-8", "\xC3\x84.txt", 0, 0x0014, oemNever, "\xC3\x84.txt"},
        {"850 byte without a 1252 form stays raw", "\xB0.txt", 0, 0x0014, oemFlexible, "\xB0.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DecodeEntryName(c.stored, c.flags, c.madeBy, c.mode), c.name);
    }
    struct Split {
        std::string name, dir, file;
    };
    // The split falls after the last slash. A name without a slash is all file name, colon
    // included, and a leading slash alone makes the directory "/".
    const Split splits[] = {{"a/b/c.txt", "a/b/", "c.txt"},
                            {"dir/", "dir/", ""},
                            {"plain", "", "plain"},
                            {"/x", "/", "x"},
                            {"c:x", "", "c:x"}};
    for (const Split& s : splits) {
        SCOPED_TRACE(s.name);
        std::string dir;
        std::string file;
        SplitEntryName(s.name, dir, file);
        EXPECT_EQ(dir, s.dir);
        EXPECT_EQ(file, s.file);
    }
}

TEST(ZipHeaderInfo, UnicodePathBlockReplacesName)
{
    const std::string utf8 = "neu/\xC3\xA9t\xC3\xA9.txt";
    ByteWriter extra;
    // The Unicode Path block holds a 1-byte version, a 4-byte CRC and the name, so its size is 5
    // plus the name length.
    extra.u16(0x7075);
    extra.u16(static_cast<std::uint16_t>(5 + utf8.size()));
    extra.u8(1);
    // The name is still replaced even though this CRC field is 0.
    extra.u32(0);
    extra.bytes(utf8);
    TZipHeaderInfo e;
    named(e, "", "old.txt");
    e.ParseExtraField(extra.data());
    EXPECT_EQ(e.FullName(), utf8);
    ASSERT_NE(e.UPath(), nullptr);
    EXPECT_EQ(e.UPath()->Version, 1);
}

TEST(ZipHeaderInfo, ClearAssignAndAccessors)
{
    TZipHeaderInfo src;
    named(src, "d/", "f.txt");
    src.set_uncompressed_size(0x100000001ull);
    src.general_purpose_bit_flag = FlagEncrypted | FlagDescriptor;
    src.SetNewFileComment("note");
    src.EncryptionStrength = esAES128;
    // EnsureAES creates the AES companion if it is missing and returns it.
    src.EnsureAES().Strength = 1;
    src.FileIsOK = EntryCheck::Good;

    TZipHeaderInfo dst;
    dst.Assign(src);
    EXPECT_EQ(dst.FullName(), "d/f.txt");
    EXPECT_EQ(dst.uncompressed_size(), 0x100000001ull);
    EXPECT_EQ(dst.filecomment(), "note");
    EXPECT_TRUE(dst.Encrypted());
    EXPECT_TRUE(dst.HasDescriptor());
    EXPECT_TRUE(dst.HasComment());
    EXPECT_EQ(dst.FileIsOK, EntryCheck::Good);
    EXPECT_NE(dst.AES(), nullptr);

    // Clear resets to 0xFFFFFFFF for the CRC, 0x20 for external and 1 for internal attributes, and
    // empty records of 30 and 46 bytes. It drops the Zip64 companion but leaves the AES companion
    // in place.
    dst.Clear();
    EXPECT_EQ(dst.Zip64(), nullptr);
    EXPECT_NE(dst.AES(), nullptr); // stays in place
    EXPECT_EQ(dst.crc32, 0xFFFFFFFFu);
    EXPECT_EQ(dst.external_file_attributes, 0x20u);
    EXPECT_EQ(dst.internal_file_attributes, 1);
    EXPECT_EQ(dst.FullName(), "");
    EXPECT_EQ(dst.LocalSize(), 30);
    EXPECT_EQ(dst.CentralSize(), 46);
}

// Assign is a full copy: the copy writes the same central record as its
// source, and a companion the source lacks is dropped from the copy too.
TEST(ZipHeaderInfo, AssignCopiesEveryValueAndCompanion)
{
    TZipHeaderInfo source;
    named(source, "ordner/", "datei.txt");
    source.set_uncompressed_size(0x100000000ull);
    source.set_compressed_size(77);
    source.general_purpose_bit_flag |= 1;
    source.EncryptionStrength = esAES256;
    source.EnsureAES().compression_method = MethodDeflated;
    source.SetNewFileComment("Notiz");
    source.OEMConvert = oemFlexible;
    // These values are arbitrary; they only need to show up unchanged in the copy.
    source.FOriginalExtraOffset = 5;
    source.FOriginalCExtra_field_length = 6;
    source.FOriginalZip64_Extra_length = 7;
    source.SetUnixStamp(1700000000, 1700000001, 1000, 1000);

    TZipHeaderInfo copy;
    named(copy, "", "alt");
    copy.Assign(source);
    // The copy must produce a central record byte for byte equal to the source's.
    EXPECT_EQ(saveCentral(copy), saveCentral(source));
    EXPECT_EQ(copy.OEMConvert, oemFlexible);
    EXPECT_EQ(copy.FOriginalExtraOffset, 5);
    EXPECT_EQ(copy.FOriginalCExtra_field_length, 6);
    EXPECT_EQ(copy.FOriginalZip64_Extra_length, 7);
    EXPECT_EQ(copy.filecomment(), "Notiz");
    ASSERT_NE(copy.AES(), nullptr);
    EXPECT_NE(copy.AES(), source.AES()) << "the copy owns its companions";

    TZipHeaderInfo plain;
    named(plain, "", "klar.txt");
    // Assigning from an entry without companions removes the copy's AES, Zip64 and Unicode Path
    // companions and its comment.
    copy.Assign(plain);
    EXPECT_EQ(copy.AES(), nullptr);
    EXPECT_EQ(copy.Zip64(), nullptr);
    EXPECT_EQ(copy.UPath(), nullptr);
    EXPECT_EQ(copy.filecomment(), "");
    EXPECT_EQ(saveCentral(copy), saveCentral(plain));
}
