// SPDX-License-Identifier: GPL-3.0-or-later
// Extraction against hostile and damaged archives: names with control
// characters, links and hard links in the destination, read-only folders,
// entries that fail while an older file exists, damaged entries among good
// ones, overlapping entries, runaway output, lying sizes and counts. Every
// archive is crafted by the test (tests/support/craft_zip.py).
#include "archive/format/crc32.h"
#include "archive/format/sorted_zip.h"
#include "archive/reader/zip_reader.h"
#include "tests/archive/reader/reader_test_support.h"
#include "tests/support/archive_reading.h"
#include "tests/support/craft_zip.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

using archive::reader::TZEZIrUzo;
using namespace reader_testing;
using testing_support::craftEntry;
using testing_support::craftSpec;
using testing_support::craftZip;
using testing_support::hex;
namespace fs = std::filesystem;

namespace {

std::uint32_t modeOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Names of temporary output files left in a folder tree.
std::vector<std::string> leftovers(const std::string& root)
{
    std::vector<std::string> found;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        if (item.path().filename().string().rfind(".kastello-", 0) == 0) {
            found.push_back(item.path().string());
        }
    }
    return found;
}

// Unicode-path extra field (0x7075) naming utf8Name for an entry stored as centralName.
std::string unicodePathExtra(const std::string& centralName, const std::string& utf8Name)
{
    const std::uint32_t crc = archive::format::crc32Of(centralName.data(), centralName.size());
    std::string e;
    auto put16 = [&e](unsigned v) {
        e += static_cast<char>(v & 0xFF);
        e += static_cast<char>((v >> 8) & 0xFF);
    };
    put16(0x7075);
    put16(static_cast<unsigned>(5 + utf8Name.size()));
    e += '\x01';
    put16(crc & 0xFFFF);
    put16(crc >> 16);
    return e + utf8Name;
}

} // namespace

// A name with NUL or another control character is never handed to the
// system (the system would cut it at the NUL: "..\0/" would be "..").
TEST(ExtractSafety, NamesWithControlCharactersAreRefused)
{
    struct Case {
        const char* what;
        std::string entryJson;
        std::string shown; // the refused name as reported
    };
    const Case cases[] = {
        {"folder ..\\0/ with mode 0777", craftEntry(std::string("..\0/", 4), "", "\"mode\": 16895"),
         std::string("..\0/", 4)},
        {"NUL inside a file name", craftEntry(std::string("a\0b.txt", 7), "data"), std::string("a\0b.txt", 7)},
        {"escape sequence", craftEntry("e\x1b[31m.txt", "data"), "e\x1b[31m.txt"},
        {"line break in a folder", craftEntry("dir\n/x.txt", "data"), "dir\n/x.txt"},
        {"NUL in the Unicode-path extra field",
         craftEntry("u.txt", "data",
                    "\"extra\": \"" + hex(unicodePathExtra("u.txt", std::string("..\0x.txt", 8))) + "\""),
         std::string("..\0x.txt", 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::TempDir dir;
        const std::string path = craftZip(dir, "a.zip", craftSpec({c.entryJson, craftEntry("good.txt", "fine")}));
        fs::create_directories(dir.file("top/out"));
        ::chmod(dir.file("top").c_str(), 0750);
        TZEZIrUzo zip;
        Recorder rec(zip, path);
        testing_support::setUpExtraction(zip, dir.file("top/out"));
        EXPECT_EQ(zip.UnZip(), 1);
        ASSERT_EQ(rec.skipped.size(), 1u);
        EXPECT_EQ(rec.skipped[0].first, archive::srCreateError);
        EXPECT_EQ(rec.skipped[0].second, c.shown);
        ASSERT_EQ(rec.createFaults.size(), 1u);
        EXPECT_EQ(rec.createFaults[0], archive::reader::cfControlChars);
        EXPECT_EQ(modeOf(dir.file("top")), 0750u); // the folder above the destination kept its mode
        EXPECT_EQ(readTree(dir.file("top/out")), (Tree{{"good.txt", "fine"}}));
    }
}

// With ReplaceControlChars the same names are extracted, each control
// character replaced by "_"; the replaced name is checked like any other, so
// it still cannot lead out of the destination.
TEST(ExtractSafety, ControlCharactersAreReplacedWhenAsked)
{
    struct Case {
        const char* what;
        std::string name;
        std::string extractedAs; // below the destination
        std::string folder;      // the folder made for it, or ""
    };
    const Case cases[] = {
        {"escape sequence", "e\x1b[31m.txt", "e_[31m.txt", ""},
        {"line break in a folder", "dir\n/x.txt", "dir_/x.txt", "dir_/"},
        {"NUL after ..", std::string("..\0/x.txt", 9), ".._/x.txt", ".._/"},
        {"DEL and BEL", "a\x7f\x07.txt", "a__.txt", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::TempDir dir;
        const std::string path =
            craftZip(dir, "a.zip", craftSpec({craftEntry(c.name, "data"), craftEntry("good.txt", "fine")}));
        TZEZIrUzo zip;
        Recorder rec(zip, path);
        std::vector<std::string> reported;
        zip.OnEndUnZip = [&reported](TZEZIrUzo&, int, const std::string& name) { reported.push_back(name); };
        testing_support::setUpExtraction(zip, dir.file("out"));
        zip.ReplaceControlChars = true;
        EXPECT_EQ(zip.UnZip(), 2);
        EXPECT_TRUE(rec.skipped.empty());
        Tree expected{{c.extractedAs, "data"}, {"good.txt", "fine"}};
        if (!c.folder.empty()) {
            expected[c.folder] = "";
        }
        EXPECT_EQ(readTree(dir.file("out")), expected);
        ASSERT_EQ(reported.size(), 2u);
        EXPECT_EQ(reported[0], dir.file("out/" + c.extractedAs));
    }
}

// A folder entry whose name reduces to nothing would stand for the
// destination itself: it is skipped with its own reason, the other entries
// are extracted, and the destination keeps its mode and time.
TEST(ExtractSafety, NamesThatReduceToNothingAreSkipped)
{
    struct Case {
        const char* what;
        std::string name;
        int mode;
    };
    const Case cases[] = {
        {"empty name", "", 040777},
        {"./", "./", 040777},
        {".//", ".//", 040644},
        {"././", "././", 040000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::TempDir dir;
        const std::string path = craftZip(dir, "a.zip",
                                          craftSpec({craftEntry(c.name, "", "\"mode\": " + std::to_string(c.mode)),
                                                     craftEntry("sub/f.txt", "fine")}));
        fs::create_directories(dir.file("out"));
        ::chmod(dir.file("out").c_str(), 0750);
        TZEZIrUzo zip;
        Recorder rec(zip, path);
        testing_support::setUpExtraction(zip, dir.file("out"));
        EXPECT_EQ(zip.UnZip(), 1);
        ASSERT_EQ(rec.skipped.size(), 1u);
        EXPECT_EQ(rec.skipped[0], std::make_pair(archive::srCreateError, c.name));
        ASSERT_EQ(rec.createFaults.size(), 1u);
        EXPECT_EQ(rec.createFaults[0], archive::reader::cfNoName);
        EXPECT_EQ(modeOf(dir.file("out")), 0750u);
        struct stat st {};
        ASSERT_EQ(::stat(dir.file("out").c_str(), &st), 0);
        std::tm tm{};
        localtime_r(&st.st_mtime, &tm);
        EXPECT_NE(tm.tm_year + 1900, 2020); // not the entry's time
        EXPECT_EQ(readTree(dir.file("out")), (Tree{{"sub/", ""}, {"sub/f.txt", "fine"}}));
    }
}

// Only folders the run creates take the mode and time of their folder
// entries; a folder that was there before keeps its own (restoring into
// "home/anna" must not rewrite "home").
TEST(ExtractSafety, OnlyFoldersTheRunCreatesTakeStoredModesAndTimes)
{
    testing_support::TempDir dir;
    const std::string path =
        craftZip(dir, "a.zip",
                 craftSpec({craftEntry("home/", "", "\"mode\": 16895"), craftEntry("home/anna/", "", "\"mode\": 16832"),
                            craftEntry("home/anna/f.txt", "fine"), craftEntry("made/g.txt", "made first"),
                            craftEntry("made/", "", "\"mode\": 16832")}));
    fs::create_directories(dir.file("out/home"));
    ::chmod(dir.file("out/home").c_str(), 0751);
    TZEZIrUzo zip;
    Recorder rec(zip, path);
    testing_support::setUpExtraction(zip, dir.file("out"));
    EXPECT_EQ(zip.UnZip(), 5);
    EXPECT_TRUE(rec.skipped.empty());
    auto yearOf = [](const std::string& folder) {
        struct stat st {};
        EXPECT_EQ(::stat(folder.c_str(), &st), 0) << folder;
        std::tm tm{};
        localtime_r(&st.st_mtime, &tm);
        return tm.tm_year + 1900;
    };
    EXPECT_EQ(modeOf(dir.file("out/home")), 0751u); // there before: kept
    EXPECT_NE(yearOf(dir.file("out/home")), 2020);
    EXPECT_EQ(modeOf(dir.file("out/home/anna")), 0700u); // made by the run
    EXPECT_EQ(yearOf(dir.file("out/home/anna")), 2020);
    EXPECT_EQ(modeOf(dir.file("out/made")), 0700u); // made for a file, then its folder entry
    EXPECT_EQ(yearOf(dir.file("out/made")), 2020);
    EXPECT_EQ(readTree(dir.file("out")), (Tree{{"home/", ""},
                                               {"home/anna/", ""},
                                               {"home/anna/f.txt", "fine"},
                                               {"made/", ""},
                                               {"made/g.txt", "made first"}}));
}

// Modes and times go to folders opened below the destination one name at a
// time: a link planted in the destination leads nothing out of it.
TEST(ExtractSafety, LinksInTheDestinationLeadNothingOut)
{
    testing_support::TempDir dir;
    const std::string path =
        craftZip(dir, "a.zip",
                 craftSpec({craftEntry("lnk/", "", "\"mode\": 16895"), craftEntry("lnk/x.txt", "x"),
                            craftEntry("file/y.txt", "y"), craftEntry("ok.txt", "ok")}));
    fs::create_directories(dir.file("out"));
    fs::create_directories(dir.file("outside"));
    ::chmod(dir.file("outside").c_str(), 0700);
    dir.link("out/lnk", dir.file("outside"));
    dir.write("out/file", "a file where a folder is needed");
    TZEZIrUzo zip;
    Recorder rec(zip, path);
    testing_support::setUpExtraction(zip, dir.file("out"));
    EXPECT_EQ(zip.UnZip(), 1);
    ASSERT_EQ(rec.createFaults.size(), 3u);
    for (auto fault : rec.createFaults) {
        EXPECT_EQ(fault, archive::reader::cfBlockedPath);
    }
    EXPECT_EQ(modeOf(dir.file("outside")), 0700u);
    EXPECT_TRUE(fs::is_empty(dir.file("outside")));
    EXPECT_EQ(testing_support::readFileText(dir.file("out/ok.txt")), "ok");
}

// Folder modes and times are applied last, deepest first: a backup of
// read-only folders can be restored by their owner.
TEST(ExtractSafety, ReadOnlyFoldersAreFilledBeforeTheirModeIsSet)
{
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes into read-only folders anyway";
    }
    testing_support::TempDir dir;
    const std::string path =
        craftZip(dir, "a.zip",
                 craftSpec({craftEntry("ro/", "", "\"mode\": 16749"), craftEntry("ro/sub/", "", "\"mode\": 16749"),
                            craftEntry("ro/sub/f.txt", "inner", "\"mode\": 33060"), craftEntry("ro/g.txt", "outer")}));
    TZEZIrUzo zip;
    Recorder rec(zip, path);
    testing_support::setUpExtraction(zip, dir.file("out"));
    EXPECT_EQ(zip.UnZip(), 4);
    EXPECT_TRUE(rec.skipped.empty());
    EXPECT_EQ(testing_support::readFileText(dir.file("out/ro/sub/f.txt")), "inner");
    EXPECT_EQ(testing_support::readFileText(dir.file("out/ro/g.txt")), "outer");
    EXPECT_EQ(modeOf(dir.file("out/ro")), 0555u);
    EXPECT_EQ(modeOf(dir.file("out/ro/sub")), 0555u);
    EXPECT_EQ(modeOf(dir.file("out/ro/sub/f.txt")), 0444u);
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("out/ro").c_str(), &st), 0);
    std::tm tm{};
    localtime_r(&st.st_mtime, &tm);
    EXPECT_EQ(tm.tm_year + 1900, 2020); // the folder's time is the entry's, set after its contents
    ::chmod(dir.file("out/ro/sub").c_str(), 0755);
    ::chmod(dir.file("out/ro").c_str(), 0755);
}

// An entry that fails leaves an existing file byte for byte; an existing file
// and its other hard links are never written through.
TEST(ExtractSafety, ExistingFilesSurviveFailedEntriesAndHardLinksAreNotWrittenThrough)
{
    struct Case {
        const char* what;
        std::string entryJson;
        const char* password;
        bool replaced;
    };
    const std::string good = "new content";
    const Case cases[] = {
        {"CRC mismatch", craftEntry("f.txt", good, "\"crc\": 1234"), "", false},
        {"damaged deflate data", craftEntry("f.txt", std::string(4000, 'q'), "\"deflate\": true, \"poke\": [0, 6]"), "",
         false},
        {"size mismatch", craftEntry("f.txt", good, "\"usize\": 5"), "", false},
        {"good entry", craftEntry("f.txt", good), "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::TempDir dir;
        const std::string path = craftZip(dir, "a.zip", craftSpec({c.entryJson}));
        const std::string old = std::string("old\0bytes", 9);
        dir.write("outside/f.txt", old);
        fs::create_directories(dir.file("out"));
        fs::create_hard_link(dir.file("outside/f.txt"), dir.file("out/f.txt"));
        TZEZIrUzo zip;
        Recorder rec(zip, path);
        zip.SetDestDir(dir.file("out"));
        zip.OverwriteMode = archive::reader::Always;
        zip.DoAll = true;
        EXPECT_EQ(zip.UnZip(), c.replaced ? 1 : 0);
        EXPECT_EQ(testing_support::readFileText(dir.file("out/f.txt")), c.replaced ? good : old);
        EXPECT_EQ(testing_support::readFileText(dir.file("outside/f.txt")), old); // the other link is untouched
        EXPECT_TRUE(leftovers(dir.file("out")).empty());
    }
}

// In a folder the run creates, files are made under their own names: a
// failed entry leaves nothing, and a second entry of the same name meets the
// first as an existing file.
TEST(ExtractSafety, FilesInFoldersTheRunCreatesFailCleanlyAndMeetTheirTwins)
{
    struct Case {
        const char* what;
        std::vector<std::string> entries;
        archive::reader::TUZOverwriteMode overwrite;
        int good;
        Tree tree;
    };
    const Case cases[] = {
        {"CRC mismatch", {craftEntry("neu/f.txt", "new", "\"crc\": 1234")}, archive::reader::Always, 0, {{"neu/", ""}}},
        {"size mismatch", {craftEntry("neu/f.txt", "new", "\"usize\": 2")}, archive::reader::Always, 0, {{"neu/", ""}}},
        {"twin kept",
         {craftEntry("neu/f.txt", "first"), craftEntry("neu/f.txt", "second")},
         archive::reader::Never,
         1,
         {{"neu/", ""}, {"neu/f.txt", "first"}}},
        {"twin replaces",
         {craftEntry("neu/f.txt", "first"), craftEntry("neu/f.txt", "second")},
         archive::reader::Always,
         2,
         {{"neu/", ""}, {"neu/f.txt", "second"}}},
        {"bad twin keeps the first",
         {craftEntry("neu/f.txt", "first"), craftEntry("neu/f.txt", "second", "\"crc\": 1234")},
         archive::reader::Always,
         1,
         {{"neu/", ""}, {"neu/f.txt", "first"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::TempDir dir;
        const std::string path = craftZip(dir, "a.zip", craftSpec(c.entries));
        TZEZIrUzo zip;
        Recorder rec(zip, path);
        zip.SetDestDir(dir.file("out"));
        zip.RecreateDirs = true;
        zip.OverwriteMode = c.overwrite;
        zip.DoAll = true;
        EXPECT_EQ(zip.UnZip(), c.good);
        EXPECT_EQ(readTree(dir.file("out")), c.tree);
        EXPECT_TRUE(leftovers(dir.file("out")).empty());
    }
}

TEST(ExtractSafety, WrongPasswordKeepsTheExistingFile)
{
    testing_support::TempDir dir;
    KASTELLO_REQUIRE_PROGRAM("zip");
    dir.write("src/f.txt", "secret content");
    std::string log;
    ASSERT_EQ(testing_support::runCommand("cd '" + dir.file("src") + "' && zip -q -P right ../a.zip f.txt", &log), 0)
        << log;
    dir.write("out/f.txt", "mine");
    TZEZIrUzo zip;
    Recorder rec(zip, dir.file("a.zip"));
    zip.Password = "wrong";
    zip.SetDestDir(dir.file("out"));
    zip.OverwriteMode = archive::reader::Always;
    zip.DoAll = true;
    EXPECT_EQ(zip.UnZip(), 0);
    EXPECT_EQ(testing_support::readFileText(dir.file("out/f.txt")), "mine");
    EXPECT_TRUE(leftovers(dir.file("out")).empty());
}

// A damaged entry fails alone: it is reported, its output removed, and the
// run goes on with the next entry (extraction and test alike).
TEST(ExtractSafety, DamagedEntriesFailAlone)
{
    testing_support::TempDir dir;
    const std::string path =
        craftZip(dir, "a.zip",
                 craftSpec({craftEntry("bad-deflate.txt", std::string(3000, 'a') + std::string(3000, 'b'),
                                       "\"deflate\": true, \"poke\": [0, 6]"), // block type 3 does not exist
                            craftEntry("no-header.txt", "x", "\"offset\": 3"), craftEntry("good.txt", "good")}));
    TZEZIrUzo zip;
    Recorder rec(zip, path);
    EXPECT_FALSE(zip.CheckArchive());
    ASSERT_EQ(rec.failed.size(), 2u);
    EXPECT_EQ(rec.failed[0], std::make_pair(archive::reader::efDamagedData, std::string("bad-deflate.txt")));
    EXPECT_EQ(rec.failed[1], std::make_pair(archive::reader::efNoLocalHeader, std::string("no-header.txt")));

    rec = Recorder{};
    rec.attach(zip);
    zip.SetDestDir(dir.file("out"));
    zip.DoAll = true;
    EXPECT_EQ(zip.UnZip(), 1);
    EXPECT_EQ(rec.failed.size(), 2u);
    EXPECT_EQ(readTree(dir.file("out")), (Tree{{"good.txt", "good"}}));

    // An archive cut inside an entry's data (recovered from its local
    // headers): the entry reports the truncation.
    auto bytes = testing_support::readFileBytes(craftZip(
        dir, "b.zip",
        craftSpec({craftEntry("one.txt", std::string(5000, 'o')), craftEntry("two.txt", std::string(500, 't'))})));
    bytes.resize(30 + 7 + 5000 + 30 + 7 + 400);
    FILE* f = std::fopen(dir.file("cut.zip").c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    TZEZIrUzo cut;
    Recorder cutRec;
    cutRec.attach(cut);
    cut.IncompleteZipMode = archive::reader::izAssumeBad;
    cut.SetZipName(dir.file("cut.zip"));
    EXPECT_FALSE(cut.CheckArchive());
    ASSERT_EQ(cutRec.failed.size(), 1u);
    EXPECT_EQ(cutRec.failed[0], std::make_pair(archive::reader::efTruncated, std::string("two.txt")));
}

// Entries whose local headers and data overlap (a small archive that would
// expand to gigabytes by reading one stream again and again) fail; the first
// claim of the data stands.
TEST(ExtractSafety, OverlappingEntriesFail)
{
    testing_support::TempDir dir;
    const std::string bomb = craftZip(dir, "bomb.zip", "{\"bomb\": {\"entries\": 20, \"size\": 1000000}}");
    const std::string intoDirectory =
        craftZip(dir, "dir.zip", craftSpec({craftEntry("a.txt", "aaaa", "\"csize\": 40")}));
    // The first entry's data reach into the second one's header; tested in
    // name order, the second is claimed first and the first one fails
    // (claims out of the order of the data are checked as well).
    const std::string reaching = craftZip(
        dir, "reach.zip", craftSpec({craftEntry("b.txt", "bbbb", "\"csize\": 40"), craftEntry("a.txt", "aaaa")}));
    struct Case {
        std::string path;
        std::size_t failures;
        bool byName = false;
        std::string loser; // the entry that fails (empty: not checked)
    };
    for (const Case& c :
         {Case{bomb, 19, false, ""}, Case{intoDirectory, 1, false, ""}, Case{reaching, 1, true, "b.txt"}}) {
        SCOPED_TRACE(c.path);
        TZEZIrUzo zip;
        Recorder rec(zip, c.path);
        if (c.byName) {
            zip.SetSortMode(archive::format::ByName);
        }
        EXPECT_FALSE(zip.CheckArchive());
        ASSERT_EQ(rec.failed.size(), c.failures);
        for (const auto& f : rec.failed) {
            EXPECT_EQ(f.first, archive::reader::efOverlappingData) << f.second;
        }
        if (!c.loser.empty()) {
            EXPECT_EQ(rec.failed[0].second, c.loser);
        }
    }
}

// The run's output may reach MaxOutputRatio times the archive's size; a
// caller can raise the limit (0: none).
TEST(ExtractSafety, OutputLimitAgainstTheArchiveSize)
{
    testing_support::TempDir dir;
    const std::string path =
        craftZip(dir, "a.zip", craftSpec({craftEntry("zeros.bin", std::string(2000000, '\0'), "\"deflate\": true")}));
    TZEZIrUzo zip;
    zip.SetZipName(path);
    zip.SetDestDir(dir.file("out"));
    zip.DoAll = true;
    zip.MaxOutputRatio = 100;
    EXPECT_THROW(zip.UnZip(), archive::reader::EExtractionLimit);
    EXPECT_FALSE(fs::exists(dir.file("out/zeros.bin")));
    EXPECT_TRUE(leftovers(dir.file("out")).empty());
    for (std::uint64_t ratio : {std::uint64_t{0}, std::uint64_t{1100}}) {
        zip.MaxOutputRatio = ratio;
        zip.DoAll = true;
        EXPECT_EQ(zip.UnZip(), 1) << ratio;
        EXPECT_EQ(fs::file_size(dir.file("out/zeros.bin")), 2000000u);
        fs::remove(dir.file("out/zeros.bin"));
    }
}

// The end record announces fewer entries than the directory holds: all are
// read and the difference can be told.
TEST(ExtractSafety, DirectoryHoldingMoreThanAnnounced)
{
    testing_support::TempDir dir;
    const std::string path = craftZip(
        dir, "a.zip", craftSpec({craftEntry("a", "1"), craftEntry("b", "2"), craftEntry("c", "3")}, "\"count\": 1"));
    TZEZIrUzo zip;
    zip.SetZipName(path);
    zip.ReadZip();
    EXPECT_EQ(zip.Count(), 3);
    EXPECT_EQ(zip.AnnouncedEntries(), 1u);
    EXPECT_TRUE(zip.CheckArchive());
}

// Sizes claiming 2^61 bytes and more: totals saturate, ratios stay in range.
TEST(ExtractSafety, HugeClaimedSizesNeitherOverflowNorAllocate)
{
    testing_support::TempDir dir;
    std::vector<std::string> entries;
    for (int i = 0; i < 5; ++i) {
        entries.push_back(
            craftEntry("huge" + std::to_string(i), "small",
                       "\"zip64_usize\": " + std::to_string((std::uint64_t{1} << 61) + i * (std::uint64_t{1} << 61))));
    }
    const std::string path = craftZip(dir, "a.zip", craftSpec(entries));
    TZEZIrUzo zip;
    Recorder rec(zip, path);
    std::int64_t announced = 0;
    zip.OnStartUnzipInfo = [&](TZEZIrUzo&, int, std::int64_t total, bool&) { announced = total; };
    EXPECT_FALSE(zip.CheckArchive());
    EXPECT_EQ(announced, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(rec.failed.size(), 5u); // each gives 5 bytes, not its claimed size
    std::vector<std::string> lines;
    zip.FillList(lines);
    EXPECT_EQ(lines.size(), 5u);
    zip.Sort(archive::format::ByRate);
    EXPECT_EQ(zip.Count(), 5);
}

TEST(ExtractSafety, PercentOfCoversTheWholeRange)
{
    using archive::format::PercentOf;
    constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        std::uint64_t whole, part;
        int result;
    };
    for (const Case c :
         {Case{0, 5, 0}, Case{top, top, 100}, Case{10, top, 100}, Case{top, top / 2, 50},
          Case{std::uint64_t{1} << 63, std::uint64_t{1} << 61, 25}, Case{200, 1, 0}, Case{8, 1, 12}, Case{3, 2, 67}}) {
        SCOPED_TRACE(testing::Message() << c.whole << "/" << c.part);
        EXPECT_EQ(PercentOf(c.whole, c.part), c.result);
    }
    EXPECT_EQ(PercentOf(std::int64_t{10}, std::int64_t{-5}), 0);
    EXPECT_EQ(PercentOf(std::int64_t{1}, std::numeric_limits<std::int64_t>::min()), 0);
}

// Memory extraction grows with the data that really arrive: a header
// claiming nearly 1 GiB costs nothing, and a failed entry leaves nothing.
TEST(ExtractSafety, MemoryFollowsTheData)
{
    testing_support::TempDir dir;
    const std::string path = craftZip(
        dir, "a.zip",
        craftSpec({craftEntry("liar.bin", std::string(100000, 'l'), "\"deflate\": true, \"usize\": 1000000000"),
                   craftEntry("true.bin", std::string(100000, 't'), "\"deflate\": true")}));
    TZEZIrUzo zip;
    Recorder rec(zip, path);
    std::vector<std::uint8_t> buffer;
    std::size_t largest = 0;
    zip.OnFilePercentDone = [&](TZEZIrUzo&, int) { largest = std::max(largest, buffer.capacity()); };
    EXPECT_EQ(zip.UnZipToBufferByIndex(buffer, 0), 0);
    EXPECT_LT(largest, 1000000u);
    EXPECT_EQ(buffer.capacity(), 0u);
    ASSERT_EQ(rec.failed.size(), 1u);
    EXPECT_EQ(rec.failed[0].first, archive::reader::efSizeMismatch);

    EXPECT_EQ(zip.UnZipToBufferByIndex(buffer, 1), 1);
    ASSERT_EQ(buffer.size(), 100001u);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end() - 1), std::string(100000, 't'));
    EXPECT_EQ(buffer.back(), 0);
}
