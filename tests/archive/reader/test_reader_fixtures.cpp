// SPDX-License-Identifier: GPL-3.0-or-later
// The reader against archives of other tools (the shared fixtures): every
// readable fixture lists exactly the entries recorded beside it and tests
// good; damaged ones are refused or fail their test, never crash.
#include "archive/reader/zip_reader.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

using archive::reader::TZEZIrUzo;

namespace {

// The outcome a fixture must give: Good opens, tests true and matches its rows in entries.tsv;
// EntriesFail must not test true, though the test also lets it throw; Refused must throw an
// EDADEveException from ReadZip or CheckArchive.
enum class Expect { Good, EntriesFail, Refused };

// The path lies below the fixtures' zip/ folder, and the same path may appear twice with different
// passwords, as zipcrypto.zip and aes_archive.zip do with a right and a wrong one.
struct FixtureCase {
    const char* path;
    const char* password;
    Expect expect;
};

// Rows are compared with entries.tsv only when Good, so the damaged and wrong-password rows need
// no recorded entries.
const FixtureCase kCases[] = {
    {"legacy/HWIMPODE.ZIP", "", Expect::Good},
    {"legacy/HWREDUCE.ZIP", "", Expect::Good},
    {"legacy/HWSHRINK.ZIP", "", Expect::Good},
    {"legacy/PKZ110.ZIP", "", Expect::Good},
    {"legacy/PKZ80B2.ZIP", "", Expect::Good},
    {"legacy/PKZ80B3.ZIP", "", Expect::Good},
    {"legacy/PKZ80B4.ZIP", "", Expect::Good},
    {"legacy/SHRUNK.ZIP", "", Expect::Good},
    {"legacy/Zip.implode.zip", "", Expect::Good},
    {"legacy/Zip.reduce1.zip", "", Expect::Good},
    {"legacy/Zip.shrink.zip", "", Expect::Good},
    {"legacy/moby-imploded.zip", "", Expect::Good},
    {"legacy/test_compat_zip_implode_realloc.zip", "", Expect::Good},
    {"legacy/many_formats.zip", "", Expect::Good}, // with methods 9, 12 and 14
    {"encryption/Zip.deflate.WinzipAES.zip", "test", Expect::Good},
    {"encryption/aes_archive.zip", "helloworld", Expect::Good},
    {"encryption/aesop_win_7z.aes256.zip", "password", Expect::Good},
    {"encryption/aesop_win_7z.old.zip", "password", Expect::Good},
    {"encryption/aesop_win_7z.oldstored.zip", "password", Expect::Good},
    {"encryption/aesop_win_winrar.aes256.zip", "password", Expect::Good},
    {"encryption/aesop_win_winrar.aes256stored.zip", "password", Expect::Good},
    {"encryption/test_read_format_zip_traditional_encryption_data.zip", "12345678", Expect::Good},
    {"encryption/test_read_format_zip_winzip_aes128.zip", "password", Expect::Good},
    {"encryption/test_read_format_zip_winzip_aes256.zip", "password", Expect::Good},
    {"encryption/zipcrypto.zip", "test", Expect::Good},
    {"encryption/zipcrypto.zip", "wrong", Expect::EntriesFail},
    {"encryption/aes_archive.zip", "wrong", Expect::EntriesFail},
    {"misc/archive_with_trailer.zip", "", Expect::Good},
    {"misc/chinese.zip", "", Expect::Good},
    {"misc/data_descriptor.zip", "", Expect::Good},
    {"misc/non_utf8.zip", "", Expect::Good},
    {"misc/split-infozip/Infozip.nocomp.multi.zip", "", Expect::Good},
    {"misc/split-zip30/split_zip_created_by_zip.zip", "", Expect::Good},
    {"misc/test_read_format_zip_7075_utf8_paths.zip", "", Expect::Good},
    {"misc/test_read_format_zip_comment_stored_1.zip", "", Expect::Good},
    {"misc/test_read_format_zip_filename_utf8_jp.zip", "", Expect::Good},
    {"misc/test_read_format_zip_filename_utf8_ru.zip", "", Expect::Good},
    {"misc/test_read_format_zip_length_at_end.zip", "", Expect::Good},
    {"misc/test_read_format_zip_padded1.zip", "", Expect::Good},
    {"misc/test_read_format_zip_sfx", "", Expect::Good},
    {"misc/utf8-7zip-test.zip", "", Expect::Good},
    {"misc/utf8-winzip-test.zip", "", Expect::Good},
    {"zip64/Zip.zip64.zip", "", Expect::Good},
    {"zip64/test_read_format_zip_zip64a.zip", "", Expect::Good},
    {"zip64/test_read_format_zip_zip64b.zip", "", Expect::Good},
    {"zip64/zip64_demo.zip", "", Expect::Good},
    {"damaged/test_read_format_zip_with_invalid_traditional_eocd.zip", "", Expect::Good},
    {"damaged/invalid-zip.zip", "", Expect::Refused},
    {"damaged/invalid_offset2.zip", "", Expect::Refused},
    {"damaged/test_read_format_zip_malformed1.zip", "", Expect::Refused},
    {"damaged/Zip.zip64.compressedonly.zip", "", Expect::Refused},
    {"damaged/invalid_cde_number_of_files_allocation_greater_offset.zip", "", Expect::Refused},
    {"damaged/test_read_format_zip_size_exceeds_declared_deflate.zip", "", Expect::EntriesFail},
    {"damaged/test_read_format_zip_size_exceeds_declared_stored.zip", "", Expect::EntriesFail},
    {"damaged/test_read_format_zip_uncompressed_size_off_by_4gib.zip", "", Expect::EntriesFail},
    {"damaged/COMPRESS-546.zip", "", Expect::EntriesFail},
    {"damaged/COMPRESS-548.zip", "", Expect::EntriesFail},
};

// (size, CRC) of every entry recorded for a fixture in entries.tsv.
std::vector<std::pair<std::uint64_t, std::uint32_t>> recordedEntries(const std::string& fixture)
{
    // The whole table is read again on each call; an unopenable file yields an empty result, which
    // fails the comparison for any Good fixture that has entries.
    std::ifstream in(testing_support::fixturePath("zip/entries.tsv"));
    std::vector<std::pair<std::uint64_t, std::uint32_t>> out;
    std::string line;
    const std::string& key = fixture;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string field;
        while (std::getline(ss, field, '\t')) {
            f.push_back(field);
        }
        // Field 0 is the fixture path, field 5 the decimal size and field 6 the CRC in hex; short
        // lines, other fixtures' lines and rows with an empty size are skipped.
        if (f.size() < 7 || f[0] != key || f[5].empty()) {
            continue;
        }
        // Base 16 is used for the CRC, so a field "ff" gives 255; a non-numeric size makes stoull
        // throw std::invalid_argument, which the test's EDADEveException handler does not catch.
        out.emplace_back(std::stoull(f[5]), static_cast<std::uint32_t>(std::stoul(f[6], nullptr, 16)));
    }
    // Pairs sort by size, then CRC, so the comparison ignores entry order and names, while
    // duplicate pairs must match in number.
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST(ReaderFixtures, EveryFixtureIsReadTestedOrRefusedCleanly)
{
    KASTELLO_REQUIRE_FIXTURE("zip/entries.tsv");
    for (const FixtureCase& c : kCases) {
        SCOPED_TRACE(std::string(c.path) + " / " + c.password);
        TZEZIrUzo zip;
        zip.IncompleteZipMode = archive::reader::izAssumeBad;
        zip.Password = c.password;
        int failures = 0;
        // The failure count only feeds the message of the EXPECT_EQ below; the outcome is judged
        // by CheckArchive's result.
        zip.OnBadCRC = [&](TZEZIrUzo&, std::uint32_t, std::uint32_t, int) { ++failures; };
        zip.OnSkippingFile = [&](TZEZIrUzo&, archive::TSkipReason, const std::string&, int, bool&) { ++failures; };
        zip.SetZipName(testing_support::fixturePath("zip/" + std::string(c.path)));
        // An EDADEveException from ReadZip or CheckArchive lands in the catch, which rejects it
        // only for Good rows.
        try {
            zip.ReadZip();
            const bool ok = zip.CheckArchive();
            // Reaching this line means the archive opened, which a Refused row must not do.
            EXPECT_NE(c.expect, Expect::Refused) << "opened, " << zip.Count() << " entries";
            // CheckArchive must be true for Good rows and false for EntriesFail rows, such as a
            // wrong password.
            EXPECT_EQ(ok, c.expect == Expect::Good) << failures << " failures";
            if (c.expect == Expect::Good) {
                std::vector<std::pair<std::uint64_t, std::uint32_t>> ours;
                for (int i = 0; i < zip.Count(); ++i) {
                    const auto& e = zip.Entry(i);
                    // Size and CRC of every entry the reader lists are compared with the table's
                    // rows for this path.
                    ours.emplace_back(e.uncompressed_size(), e.crc32);
                }
                std::sort(ours.begin(), ours.end());
                EXPECT_EQ(ours, recordedEntries(c.path));
            }
        } catch (const archive::EDADEveException& e) {
            EXPECT_NE(c.expect, Expect::Good) << e.what();
        }
    }
}

TEST(ReaderFixtures, NamesFromUnicodePathFieldsAndCodePages)
{
    KASTELLO_REQUIRE_FIXTURE("zip/misc/utf8-winzip-test.zip");
    struct Case {
        const char* path;
        std::vector<std::string> names;
    };
    // Each listed name must be among the entry names, in any order and alongside others; an empty
    // list only requires the archive to be read without throwing.
    const Case cases[] = {
        {"misc/test_read_format_zip_filename_utf8_ru.zip",
         {"\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82", "\xd0\x9f\xd0\xa0\xd0\x98\xd0\x92\xd0\x95\xd0\xa2"}},
        {"encryption/Zip.deflate.WinzipAES.zip", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        TZEZIrUzo zip;
        zip.SetZipName(testing_support::fixturePath("zip/" + std::string(c.path)));
        zip.ReadZip();
        std::vector<std::string> names;
        for (int i = 0; i < zip.Count(); ++i) {
            names.push_back(zip.Filename(i));
        }
        for (const std::string& expected : c.names) {
            EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
        }
    }
    // WinZip's 0x7075 fields carry the real names of its code-page entries
    // (the code-page name of the first one would read "Ç_for_Dollar").
    TZEZIrUzo zip;
    zip.SetZipName(testing_support::fixturePath("zip/misc/utf8-winzip-test.zip"));
    zip.ReadZip();
    ASSERT_EQ(zip.Count(), 3);
    EXPECT_EQ(zip.FullName(0), "\xE2\x82\xAC_for_Dollar.txt");
    // UPath is non-null for the entry whose name came from the 0x7075 field.
    EXPECT_NE(zip.Entry(0).UPath(), nullptr);
    EXPECT_EQ(zip.FullName(1), "\xC3\x96lf\xC3\xA4sser.txt");
    EXPECT_EQ(zip.FullName(2), "ascii.txt");
    // The ASCII entry carries no such field, so UPath stays null and its name is taken as stored.
    EXPECT_EQ(zip.Entry(2).UPath(), nullptr);
}

TEST(ReaderFixtures, CommentOfAnArchiveWithGarbageBehindIt)
{
    KASTELLO_REQUIRE_FIXTURE("zip/damaged/comment_garbage.zip");
    TZEZIrUzo zip;
    zip.SetZipName(testing_support::fixturePath("zip/damaged/comment_garbage.zip"));
    zip.ReadZip();
    // Garbage after the end record does not keep the comment from being read, and the archive
    // lists no entries.
    EXPECT_EQ(zip.Count(), 0);
    EXPECT_EQ(zip.ZipComment(), "short.");
}
