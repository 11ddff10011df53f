// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/format/sorted_zip.h"

#include <gtest/gtest.h>

#include <vector>

using namespace archive::format;

namespace {

// Builds a heap entry. Arguments left out give offset 0, sizes 0 and one shared date, so entries
// differ only where a case asks.
TZipHeaderInfo* entry(const std::string& dir, const std::string& file, std::uint64_t offset = 0,
                      std::uint32_t dos = 0x21 << 16, std::uint64_t comp = 0, std::uint64_t uncomp = 0)
{
    auto* e = new TZipHeaderInfo;
    e->set_directory(dir);
    e->set_filename(file);
    e->set_relative_offset(offset);
    e->last_mod_file_date_time = dos;
    e->set_compressed_size(comp);
    e->set_uncompressed_size(uncomp);
    return e;
}

std::vector<std::string> names(const TSortedZip& z)
{
    std::vector<std::string> out;
    for (TZipHeaderInfo* e : z) {
        out.push_back(e->FullName());
    }
    return out;
}

} // namespace

TEST(SortedZip, PercentOf)
{
    struct Case {
        std::int64_t whole, part;
        int result;
    };
    // Results below 0.5 round down and exactly half goes to the even neighbour: 1/200 is 0.5 → 0,
    // 3/200 is 1.5 → 2, 1/8 is 12.5 → 12. A whole of zero or less gives 0, and a part above the
    // whole is capped at 100.
    for (const Case c : {Case{0, 5, 0}, Case{-3, 5, 0}, Case{200, 1, 0}, Case{200, 3, 2}, Case{8, 1, 12},
                         Case{1000, 125, 12}, Case{3, 2, 67}, Case{10, 50, 100}}) {
        SCOPED_TRACE(testing::Message() << c.whole << "/" << c.part);
        EXPECT_EQ(PercentOf(c.whole, c.part), c.result);
    }
}

TEST(SortedZip, SortModes)
{
    // The year field sits at bit 25, the month at bit 21 and the day at bit 16; older stores a
    // year field of 20 and newer a year field of 30.
    const std::uint32_t older = (20u << 25) | (1u << 21) | (1u << 16);
    const std::uint32_t newer = (30u << 25) | (1u << 21) | (1u << 16);
    struct Case {
        TZipSortMode mode;
        std::vector<std::string> expected;
    };
    // Name modes sort ascending and ignore case. Date, size and rate modes put the largest value
    // first. ByNone keeps the order of relative offsets 0, 100 and 200.
    const Case cases[] = {
        {ByName, {"a/Zeta", "b/alpha", "B/beta"}},
        {ByFileName, {"b/alpha", "B/beta", "a/Zeta"}},
        {ByDate, {"B/beta", "b/alpha", "a/Zeta"}},
        {ByCompressedSize, {"a/Zeta", "B/beta", "b/alpha"}},
        {ByUnCompressedSize, {"b/alpha", "a/Zeta", "B/beta"}},
        {ByRate, {"B/beta", "a/Zeta", "b/alpha"}},
        {ByNone, {"b/alpha", "a/Zeta", "B/beta"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        TSortedZip z(dupAccept);
        z.SortMode = c.mode;
        z.AddObject(entry("b/", "alpha", 0, older, 10, 1000)); // 1%
        z.AddObject(entry("a/", "Zeta", 100, older, 90, 100)); // 90%
        z.AddObject(entry("B/", "beta", 200, newer, 50, 10));  // 100% (capped)
        EXPECT_EQ(names(z), c.expected);
    }
}

TEST(SortedZip, NameIdentityIsCaseSensitiveButOrderIsNot)
{
    TSortedZip z(dupError);
    z.SortMode = ByName;
    z.AddObject(entry("", "notes.txt"));
    z.AddObject(entry("", "Notes.txt")); // a different file on Linux
    z.AddObject(entry("", "apple"));
    z.AddObject(entry("", "Zebra"));
    EXPECT_EQ(z.Count(), 4);
    // Ordering ignores case, so apple comes first and Zebra last, even though uppercase Z comes
    // before lowercase a in byte order.
    EXPECT_EQ(names(z).front(), "apple");
    EXPECT_EQ(names(z).back(), "Zebra");
    std::unique_ptr<TZipHeaderInfo> same(entry("", "notes.txt"));
    // Only an exact same-case name counts as a duplicate.
    EXPECT_THROW(z.AddObject(same.get()), archive::EListError);
}

TEST(SortedZip, EqualNamesInAcceptingViewKeepLaterFirst)
{
    TSortedZip z(dupAccept);
    z.SortMode = ByName;
    TZipHeaderInfo* first = entry("d/", "same.txt", 1);
    TZipHeaderInfo* second = entry("d/", "same.txt", 2);
    z.AddObject(first);
    z.AddObject(second);
    // With dupAccept and equal names, the entry added later sorts ahead of the earlier one.
    EXPECT_EQ(z.Items(0), second);
}

TEST(SortedZip, ByDateNeverFindsAKey)
{
    TSortedZip z(dupError);
    z.SortMode = ByDate;
    z.AddObject(entry("", "a"));
    z.AddObject(entry("", "b")); // same date: accepted, never "equal"
    EXPECT_EQ(z.Count(), 2);
    int index = -1;
    std::unique_ptr<TZipHeaderInfo> key(entry("", "c"));
    // The key has the same date as both stored entries, yet Search finds nothing, because ByDate
    // comparisons never report equality.
    EXPECT_FALSE(z.Search(key.get(), index));
}

TEST(SortedZip, PhysicalOrderRejectsSharedOffsetAndTracksZip64)
{
    // With the default sort mode, entries sort by relative offset, and dupError refuses a second
    // entry at an offset already present.
    TSortedZip z(dupError);
    z.AddObject(entry("", "x", 500));
    z.AddObject(entry("", "y", 20));
    EXPECT_FALSE(z.isZip64());
    TZipHeaderInfo* big = entry("", "z", 0x100000000ull);
    z.AddObject(big);
    // One offset above 32 bits is enough to turn isZip64 on.
    EXPECT_TRUE(z.isZip64());
    EXPECT_EQ(names(z), (std::vector<std::string>{"y", "x", "z"}));
    std::unique_ptr<TZipHeaderInfo> clash(entry("", "w", 20));
    // w has offset 20, the same as y.
    EXPECT_THROW(z.AddObject(clash.get()), archive::EListError);
}
