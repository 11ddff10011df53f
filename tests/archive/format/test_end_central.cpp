// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/format/end_central.h"

#include <gtest/gtest.h>

using namespace archive::format;

namespace {

// Builds a 22-byte end record and appends the comment bytes after it. The entry count goes into
// both count fields, and the comment length matches the appended text. Every other field keeps its
// default.
std::vector<std::uint8_t> endRecord(std::uint16_t entries, const std::string& comment)
{
    ByteWriter w;
    end_of_central r;
    r.ID = 0x06054B50;
    r.num_entries = entries;
    r.num_entries_this_disk = entries;
    r.zip_comment_length = static_cast<std::uint16_t>(comment.size());
    r.write(w);
    w.bytes(comment);
    return w.data();
}

} // namespace

TEST(EndCentral, ShortStreams)
{
    struct Case {
        std::size_t size;
        bool ok;
    };
    // A zero-length stream is accepted. Lengths of 10 and 21 are refused, since both are shorter
    // than the 22-byte record.
    for (const Case c : {Case{0, true}, Case{10, false}, Case{21, false}}) {
        SCOPED_TRACE(c.size);
        platform::MemoryStream s(std::vector<std::uint8_t>(c.size, 0));
        TEndCentral e;
        EXPECT_EQ(e.ReadFromStream(s), c.ok);
    }
}

TEST(EndCentral, FindsRecordBehindLongestComment)
{
    std::vector<std::uint8_t> bytes(1000, 0xAB);
    // 65535 is the largest value the 16-bit comment length can hold. The search must therefore
    // reach back 22 + 65535 bytes from the end.
    const auto rec = endRecord(7, std::string(65535, 'c'));
    bytes.insert(bytes.end(), rec.begin(), rec.end());
    platform::MemoryStream s(bytes);
    TEndCentral e;
    ASSERT_TRUE(e.ReadFromStream(s));
    EXPECT_EQ(e.num_entries(), 7u);
    EXPECT_EQ(e.Fecrec.zip_comment_length, 65535);
    // ZipCommentPos is the offset just past the fixed record: 1000 filler bytes plus 22.
    EXPECT_EQ(e.ZipCommentPos, 1000 + 22);

    // One more byte of comment puts the record out of reach.
    bytes.push_back('x');
    platform::MemoryStream s2(bytes);
    TEndCentral e2;
    // The record now starts 22 + 65536 bytes from the end, beyond the search window, so reading
    // fails.
    EXPECT_FALSE(e2.ReadFromStream(s2));
}

TEST(EndCentral, SignatureInsideCommentNearestTheEndWins)
{
    // The comment carries a copy of an end record 30 bytes before the end.
    const auto fake = endRecord(99, "");
    std::string comment(100, 'z');
    // The 22-byte fake sits at comment offset 70, which is stream offset 92 of 122. That is 30
    // bytes before the end.
    comment.replace(70, fake.size(), std::string(fake.begin(), fake.end()));
    auto bytes = endRecord(1, comment);
    platform::MemoryStream s(bytes);
    TEndCentral e;
    ASSERT_TRUE(e.ReadFromStream(s));
    // The signature nearest the end is taken, so the fake count 99 wins over the real record's 1.
    EXPECT_EQ(e.num_entries(), 99u);

    // Within the last 21 bytes a copy is not taken.
    std::string late(100, 'z');
    // Only the 4 signature bytes are copied, at stream offset 22 + 85 = 107. That leaves 15 bytes,
    // too few for a record, so the search goes on to the real record at offset 0.
    late.replace(85, 4, std::string(fake.begin(), fake.begin() + 4));
    platform::MemoryStream s2(endRecord(1, late));
    TEndCentral e2;
    ASSERT_TRUE(e2.ReadFromStream(s2));
    EXPECT_EQ(e2.num_entries(), 1u);
}

TEST(EndCentral, Zip64RecordsRoundTrip)
{
    TEndCentral e;
    // 0x12345 does not fit in 16 bits, so the classic field is set to 0xFFFF. An offset of 2^32
    // likewise becomes 0xFFFFFFFF.
    e.set_num_entries(0x12345);
    e.set_num_entries_this_disk(0x12345);
    e.set_size_central(1000);
    e.set_offset_central(0x100000000ull);
    e.SetNewZipComment("hi");
    EXPECT_EQ(e.Fecrec.num_entries, 0xFFFF);
    EXPECT_EQ(e.Fecrec.offset_central, 0xFFFFFFFFu);

    platform::MemoryStream s;
    // The 50 filler bytes make the Zip64 record's offset nonzero, so it can be checked.
    s.write(std::string(50, 'p').data(), 50);
    e.SaveToStream(s);
    // The layout is 50 filler bytes, a 56-byte Zip64 end record, a 20-byte locator, the 22-byte
    // classic record and 2 comment bytes.
    EXPECT_EQ(s.size(), 50 + 56 + 20 + 22 + 2);
    EXPECT_EQ(e.offset_zip64_end_central(), 50u);
    EXPECT_EQ(e.num_disks(), 1u);

    TEndCentral back;
    ASSERT_TRUE(back.ReadFromStream(s));
    ASSERT_NE(back.Zip64End(), nullptr);
    EXPECT_EQ(back.num_entries(), 0x12345u);
    EXPECT_EQ(back.size_central(), 1000u);
    EXPECT_EQ(back.offset_central(), 0x100000000ull);
    EXPECT_EQ(back.ZipCommentPos, 50 + 56 + 20 + 22);
    // The stored size is 44, which is 12 less than the 56 bytes written.
    EXPECT_EQ(back.Zip64End()->size, 44u);
}

TEST(EndCentral, NoZip64RecordsWhenNothingIsEscaped)
{
    TEndCentral e;
    e.set_num_entries(0x10000); // creates the Zip64 record
    e.set_num_entries(3);       // back below the escape
    ASSERT_NE(e.Zip64End(), nullptr);
    platform::MemoryStream s;
    e.SaveToStream(s);
    // Because no field needs an escape any more, saving writes only the 22-byte record and drops
    // both Zip64 companions.
    EXPECT_EQ(s.size(), 22);
    EXPECT_EQ(e.Zip64End(), nullptr);
    EXPECT_EQ(e.Zip64Locator(), nullptr);
}

TEST(EndCentral, LocatorPointingOutsideTheStreamIsIgnored)
{
    ByteWriter w;
    zip64_end_of_central_locator loc;
    // The locator points 1 GiB in, far past this short stream. The reader ignores it and keeps the
    // escaped count 0xFFFF as it stands.
    loc.offset_zip64_end_central = 1u << 30;
    loc.write(w);
    auto bytes = w.data();
    const auto rec = endRecord(0xFFFF, "");
    bytes.insert(bytes.end(), rec.begin(), rec.end());
    platform::MemoryStream s(bytes);
    TEndCentral e;
    ASSERT_TRUE(e.ReadFromStream(s));
    EXPECT_EQ(e.Zip64End(), nullptr);
    EXPECT_EQ(e.num_entries(), 0xFFFFu);
}
