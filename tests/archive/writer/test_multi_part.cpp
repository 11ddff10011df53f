// SPDX-License-Identifier: GPL-3.0-or-later
// Split archives (mmBlocks): part names, where parts end, the first-part
// reserve, the ".zfc" copy, failures, Split, and the peers reading our sets.
#include "archive/format/errors.h"
#include "archive/writer/zip_writer.h"
#include "tests/archive/writer/multi_part_support.h"
#include "tests/archive/writer/writer_test_support.h"
#include "tests/support/fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

using namespace archive;
using archive::writer::TDADEve;
using testing_support::TempDir;
using namespace writer_testing;
using namespace multi_testing;
namespace fs = std::filesystem;

const std::string SpanningMarker("PK\x07\x08", 4);

// Source files below dir/src; returns their paths in the given order.
std::vector<std::string> makeFiles(const TempDir& dir, const std::vector<std::pair<std::string, std::string>>& files)
{
    // The paths come back in the order of files, which fixes the order in which prepare hands them
    // to the writer.
    std::vector<std::string> paths;
    for (const auto& [name, data] : files) {
        paths.push_back(dir.write("src/" + name, data));
    }
    // The output folder is created empty, so filesIn(out) later lists only what the writer
    // produced.
    fs::create_directories(dir.file("out"));
    return paths;
}

std::map<std::string, std::string> expected(const std::vector<std::pair<std::string, std::string>>& files)
{
    // Turns the file list into the name-to-content map that contentOf returns, so a whole set's
    // content is compared in one step; a duplicate name would keep only its first content.
    return {files.begin(), files.end()};
}

int writeSet(const TempDir& dir, TDADEve& zip, const std::vector<std::string>& paths)
{
    prepare(zip, dir.file("src"), dir.file("out/backup.zip"), paths);
    // Zip's result is compared against the number of files passed, e.g. 2 in
    // ThreePartSetsInBothNamings.
    return zip.Zip();
}

// The local header of the first entry of a single-part set: 30 bytes plus name and extra field.
std::size_t firstLocalHeaderSize(const std::string& path)
{
    const std::vector<std::uint8_t> b = testing_support::readFileBytes(path);
    // A single-part set starts with the 4-byte "PK00" marker, so the first local header begins at
    // offset 4; its name length is at header offset 26 and its extra length at 28, and both are
    // added to the fixed 30 bytes. For "a.bin" that is 30 + 5 + the extra length.
    return 30 + get16(b, 4 + 26) + get16(b, 4 + 28);
}

TEST(MultiPart, SettingsStayInStepWithTheReader)
{
    TDADEve zip;
    // A fresh writer has splitting off, a 1457600-byte block, no separate first-block size, no
    // reserve, no directory copy, and disk labels both checked and written.
    const writer::TMultiZipInfo defaults = zip.MultiZipInfo();
    EXPECT_EQ(defaults.MultiMode, reader::mmNone);
    EXPECT_EQ(defaults.BlockSize, 1457600);
    EXPECT_EQ(defaults.FirstBlockSize, 0);
    EXPECT_EQ(defaults.SaveOnFirstDisk, 0);
    EXPECT_FALSE(defaults.SaveZipInfoOnFirstDisk);
    EXPECT_TRUE(defaults.CheckDiskLabels);
    EXPECT_TRUE(defaults.WriteDiskLabels);

    writer::TMultiZipInfo info;
    info.MultiMode = reader::mmSpan;
    info.CheckDiskLabels = false;
    info.WriteDiskLabels = false;
    info.BlockSize = 4096;
    // SetMultiZipInfo feeds the single properties checked next, and writing a property back shows
    // up in MultiZipInfo; the two views stay in step in both directions.
    zip.SetMultiZipInfo(info);
    EXPECT_EQ(zip.MultiMode, reader::mmSpan);
    EXPECT_FALSE(zip.CheckDiskLabels);
    zip.MultiMode = reader::mmBlocks;
    EXPECT_EQ(zip.MultiZipInfo().MultiMode, reader::mmBlocks);

    TDADEve copy;
    // Assign carries over the split settings, including the block size and the label flags that
    // have no separate property check here.
    copy.Assign(zip);
    EXPECT_EQ(copy.MultiMode, reader::mmBlocks);
    EXPECT_FALSE(copy.CheckDiskLabels);
    EXPECT_FALSE(copy.MultiZipInfo().WriteDiskLabels);
    EXPECT_EQ(copy.MultiZipInfo().BlockSize, 4096);
}

TEST(MultiPart, ThreePartSetsInBothNamings)
{
    struct Case {
        reader::TBlockMode naming;
        std::vector<std::string> parts;
    };
    const Case cases[] = {
        {reader::bmStandard, {"backup.z01", "backup.z02", "backup.zip"}},
        {reader::bmClassic, {"backup.001", "backup.002", "backup.003"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parts.back());
        TempDir dir;
        const std::vector<std::pair<std::string, std::string>> files = {{"a.bin", noise(25000, 1)}, {"b.txt", "klein"}};
        TDADEve zip;
        // 25000 bytes of noise plus a small file, in 10000-byte parts, need three parts; the
        // naming decides between .z01/.z02/.zip and .001/.002/.003.
        splitInto(zip, 10000, c.naming);
        EXPECT_EQ(writeSet(dir, zip, makeFiles(dir, files)), 2);
        EXPECT_EQ(filesIn(dir.file("out")), c.parts);
        // After writing, ZipName points at the last part, for example backup.zip or backup.003.
        EXPECT_EQ(zip.ZipName(), dir.file("out/" + c.parts.back()));
        EXPECT_EQ(zip.NumDisks(), 3);
        EXPECT_EQ(zip.Count(), 2);
        EXPECT_EQ(markerOf(dir.file("out/" + c.parts[0])), SpanningMarker);
        // Every part before the last is filled to exactly the block size, marker included.
        EXPECT_EQ(fs::file_size(dir.file("out/" + c.parts[0])), 10000u);
        EXPECT_EQ(fs::file_size(dir.file("out/" + c.parts[1])), 10000u);
        EXPECT_EQ(contentOf(zip.ZipName(), c.naming), expected(files));
        // The writer's own directory reads the set too.
        EXPECT_TRUE(zip.CheckArchive());
    }
}

TEST(MultiPart, ASetThatFitsOnePartIsOneFileMarkedPK00)
{
    TempDir dir;
    const std::vector<std::pair<std::string, std::string>> files = {{"a.txt", "Inhalt"}};
    TDADEve zip;
    // A block far larger than the data, so the whole set fits in its first part.
    splitInto(zip, 1457600);
    writeSet(dir, zip, makeFiles(dir, files));
    EXPECT_EQ(filesIn(dir.file("out")), std::vector<std::string>{"backup.zip"});
    EXPECT_EQ(markerOf(dir.file("out/backup.zip")), "PK00");
    EXPECT_EQ(zip.NumDisks(), 1);
    EXPECT_EQ(contentOf(dir.file("out/backup.zip")), expected(files));
    expectPeersAccept(dir.file("out/backup.zip"));
}

TEST(MultiPart, FirstPartSizeAndReserve)
{
    struct Case {
        std::int64_t firstBlockSize;
        std::int64_t saveOnFirstDisk;
        std::uintmax_t firstPart;
    };
    const Case cases[] = {
        {0, 0, 8000},
        {0, 1000, 7000},
        {3000, 0, 3000},
        {3000, 1000, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.firstBlockSize) + "/" + std::to_string(c.saveOnFirstDisk));
        TempDir dir;
        const std::vector<std::pair<std::string, std::string>> files = {{"gross.bin", noise(30000, 2)},
                                                                        {"klein.txt", "danach"}};
        TDADEve zip;
        // 30000 bytes in parts of at most 8000 need at least four parts, which the check on
        // disk_number_start below relies on.
        splitInto(zip, 8000);
        writer::TMultiZipInfo info = zip.MultiZipInfo();
        info.FirstBlockSize = c.firstBlockSize;
        info.SaveOnFirstDisk = c.saveOnFirstDisk;
        zip.SetMultiZipInfo(info);
        writeSet(dir, zip, makeFiles(dir, files));
        EXPECT_EQ(fs::file_size(dir.file("out/backup.z01")), c.firstPart);
        EXPECT_EQ(fs::file_size(dir.file("out/backup.z02")), 8000u);
        // The reserve is not added up from run to run.
        EXPECT_EQ(zip.MultiZipInfo().SaveOnFirstDisk, c.saveOnFirstDisk);

        // The large entry starts on the first part and runs across several;
        // each central record names the part its local header is on.
        reader::TZEZIrUzo reader;
        reader.SetZipName(zip.ZipName());
        reader.ReadZip();
        ASSERT_EQ(reader.Count(), 2);
        EXPECT_EQ(reader.Entry(0).disk_number_start(), 0u);
        const format::TZipHeaderInfo& small = reader.Entry(1);
        // Even the largest first part (8000) plus two full parts hold only 24000 of the 30000
        // bytes, so the small entry cannot start before the fourth part, which has index 3.
        EXPECT_GE(small.disk_number_start(), 3u);
        char part[32];
        std::snprintf(part, sizeof part, "out/backup.z%02u", small.disk_number_start() + 1);
        const std::string partName =
            small.disk_number_start() + 1 == static_cast<unsigned>(zip.NumDisks()) ? "out/backup.zip" : part;
        // relative_offset counts from the start of that part's file, so the local header signature
        // must be found there.
        EXPECT_EQ(get32(testing_support::readFileBytes(dir.file(partName)), small.relative_offset()), 0x04034B50u);
        EXPECT_EQ(contentOf(zip.ZipName()), expected(files));
    }
}

TEST(MultiPart, APartFilledExactlyIsFollowedByANewPart)
{
    struct Case {
        bool entryAfter;
        std::uint32_t secondPartStartsWith;
    };
    // When the first part ends exactly where the first entry's data ends, the next part starts
    // with the following local header if there is another entry. Otherwise it starts with the
    // first central directory record.
    const Case cases[] = {{true, 0x04034B50u}, {false, 0x02014B50u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entryAfter);
        TempDir dir;
        // The size of the local header, from a set of one part.
        TDADEve probe;
        // A one-part set is written only to measure the local header of an entry named "a.bin"; it
        // is removed before the real run writes into the same folder.
        splitInto(probe, 1457600);
        writeSet(dir, probe, makeFiles(dir, {{"a.bin", "x"}}));
        const std::size_t header = firstLocalHeaderSize(probe.ZipName());
        fs::remove(probe.ZipName());

        constexpr std::size_t Block = 4000;
        std::vector<std::pair<std::string, std::string>> files = {{"a.bin", noise(Block - 4 - header, 3)}};
        if (c.entryAfter) {
            files.emplace_back("b.txt", "zweiter");
        }
        TDADEve zip;
        splitInto(zip, Block);
        writeSet(dir, zip, makeFiles(dir, files));
        EXPECT_EQ(zip.NumDisks(), 2);
        EXPECT_EQ(fs::file_size(dir.file("out/backup.z01")), Block);
        EXPECT_EQ(get32(testing_support::readFileBytes(dir.file("out/backup.zip")), 0), c.secondPartStartsWith);
        EXPECT_EQ(contentOf(zip.ZipName()), expected(files));
    }
}

TEST(MultiPart, PartOneHundredIsNamedZ100)
{
    TempDir dir;
    const std::vector<std::pair<std::string, std::string>> files = {{"a.bin", noise(20500, 4)}};
    TDADEve zip;
    // 20500 bytes in 200-byte parts need more than 100 parts, so names go from two-digit .z09
    // through .z99 to the three-digit .z100.
    splitInto(zip, 200);
    writeSet(dir, zip, makeFiles(dir, files));
    ASSERT_GT(zip.NumDisks(), 100);
    for (const char* name : {"backup.z09", "backup.z99", "backup.z100", "backup.zip"}) {
        EXPECT_TRUE(fs::exists(dir.file("out/") + name)) << name;
        EXPECT_LE(fs::file_size(dir.file("out/") + name), 200u) << name;
    }
    // backup.z100 is not the last part, so it is filled completely.
    EXPECT_EQ(fs::file_size(dir.file("out/backup.z100")), 200u);
    EXPECT_EQ(contentOf(zip.ZipName()), expected(files));
}

TEST(MultiPart, ProgressRunsTwiceThroughEveryEntry)
{
    TempDir dir;
    const std::vector<std::pair<std::string, std::string>> files = {{"a.bin", noise(30000, 14)},
                                                                    {"b.txt", std::string(5000, 'b')}};
    TDADEve zip;
    splitInto(zip, 10000);
    zip.PackLevel = 6;
    std::vector<std::string> events; // "copy:<name>:<size>" and the file percentages in between
    std::vector<int> totals;
    // The span-copy event and the file percentages go into one list, so their order relative to
    // each other can be checked.
    zip.OnStartSpanCopy = [&events](TDADEve&, const std::string& name, std::int64_t size) {
        events.push_back("copy:" + name + ":" + std::to_string(size));
    };
    zip.OnFilePercentDone = [&events](reader::TZEZIrUzo&, int percent) { events.push_back(std::to_string(percent)); };
    zip.OnTotalPercentDone = [&totals](reader::TZEZIrUzo&, int percent) { totals.push_back(percent); };
    writeSet(dir, zip, makeFiles(dir, files));

    reader::TZEZIrUzo back;
    back.SetZipName(zip.ZipName());
    back.ReadZip();
    ASSERT_EQ(back.Count(), 2);
    // Per entry: compressing up to half, the copy announced with the
    // compressed size, the copy on to 100.
    std::vector<std::string> copies;
    std::vector<std::size_t> at;
    // Collects each copy announcement and its position in the event list, so the percentages on
    // either side of it can be checked.
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (events[i].rfind("copy:", 0) == 0) {
            copies.push_back(events[i]);
            at.push_back(i);
        }
    }
    std::vector<std::string> expectedCopies;
    for (int i = 0; i < 2; ++i) {
        // The announced size must be the entry's compressed size as the finished set records it,
        // for example the deflated size of a.bin at level 6.
        expectedCopies.push_back("copy:" + back.FullName(i) + ":" + std::to_string(back.Entry(i).compressed_size()));
    }
    EXPECT_EQ(copies, expectedCopies);
    ASSERT_EQ(at.size(), 2u);
    // at[0] - 1 must be a valid index, so at least one percentage has to come before the first
    // copy.
    ASSERT_GT(at[0], 0u);
    // The last percentage before each copy is at most 50: compressing reports only the first half
    // of an entry's progress.
    EXPECT_LE(std::stoi(events[at[0] - 1]), 50);
    EXPECT_LE(std::stoi(events[at[1] - 1]), 50);
    // A "100" between the two copy announcements shows that the first entry's copy finished before
    // the second entry's work began.
    EXPECT_NE(std::find(events.begin() + static_cast<std::ptrdiff_t>(at[0]),
                        events.begin() + static_cast<std::ptrdiff_t>(at[1]), "100"),
              events.begin() + static_cast<std::ptrdiff_t>(at[1]));
    EXPECT_EQ(events.back(), "100");
    ASSERT_FALSE(totals.empty());
    EXPECT_EQ(totals.back(), 100);
    // The overall percentage ends at 100 and never goes past it, even though each entry is run
    // through twice.
    EXPECT_LE(*std::max_element(totals.begin(), totals.end()), 100);
}

TEST(MultiPart, ACentralDirectoryAcrossParts)
{
    TempDir dir;
    std::vector<std::pair<std::string, std::string>> files;
    // Thirty entries of about 20 bytes each make a central directory far too large for one
    // 300-byte part.
    for (int i = 0; i < 30; ++i) {
        files.emplace_back("datei" + std::to_string(100 + i) + ".txt", "Inhalt " + std::to_string(i));
    }
    TDADEve zip;
    splitInto(zip, 300);
    writeSet(dir, zip, makeFiles(dir, files));
    for (const std::string& part : filesIn(dir.file("out"))) {
        EXPECT_LE(fs::file_size(dir.file("out/" + part)), 300u) << part;
    }
    const std::vector<std::uint8_t> last = testing_support::readFileBytes(zip.ZipName());
    // The end record is assumed to be the last 22 bytes, which holds only because the set has no
    // archive comment.
    const std::size_t end = last.size() - 22;
    ASSERT_EQ(get32(last, end), 0x06054B50u);
    EXPECT_EQ(get16(last, end + 4), zip.NumDisks() - 1);   // this part
    EXPECT_LT(get16(last, end + 6), get16(last, end + 4)); // the directory starts on an earlier part
    EXPECT_LT(get16(last, end + 8), 30u);                  // records on this part
    // Offset 10 holds the total record count; it must cover all 30 entries even though the part
    // holding the end record carries fewer.
    EXPECT_EQ(get16(last, end + 10), 30u);
    EXPECT_EQ(contentOf(zip.ZipName()), expected(files));
    // The outside check runs only where 7zz is installed.
    if (testing_support::haveProgram("7zz")) {
        std::string log;
        EXPECT_EQ(run("7zz t -bd '" + zip.ZipName() + "' 2>&1", &log), 0) << log;
    }
}

TEST(MultiPart, DirectoryCopyBesideTheParts)
{
    TempDir dir;
    const std::vector<std::pair<std::string, std::string>> files = {{"a.bin", noise(30000, 5)}, {"b.txt", "klein"}};
    TDADEve zip;
    splitInto(zip, 10000);
    writer::TMultiZipInfo info = zip.MultiZipInfo();
    info.SaveZipInfoOnFirstDisk = true;
    zip.SetMultiZipInfo(info);
    writeSet(dir, zip, makeFiles(dir, files));
    EXPECT_EQ(filesIn(dir.file("out")),
              (std::vector<std::string>{"backup.z01", "backup.z02", "backup.z03", "backup.zfc", "backup.zip"}));
    // Room for the copy is kept free on the first part.
    EXPECT_LT(fs::file_size(dir.file("out/backup.z01")), 10000u - 2048u);
    // Opened at its first part, the set finds its directory in the copy.
    reader::TZEZIrUzo first;
    first.SetZipName(dir.file("out/backup.z01"));
    first.ReadZip();
    ASSERT_EQ(first.Count(), 2);
    EXPECT_EQ(first.FullName(0), "a.bin");
    EXPECT_EQ(first.FullName(1), "b.txt");

    // A copy that cannot be written is reported; the set itself is complete.
    TempDir again;
    // A file inside out/backup.zfc makes that path a non-empty folder, so the copy cannot be
    // written there.
    again.write("out/backup.zfc/blocked", "");
    TDADEve blocked;
    splitInto(blocked, 10000);
    blocked.SetMultiZipInfo([&] {
        writer::TMultiZipInfo i = blocked.MultiZipInfo();
        i.SaveZipInfoOnFirstDisk = true;
        return i;
    }());
    // The failed copy raises EConfigFileSaveError only after the parts are finished, which is why
    // the next line can still read the whole set.
    EXPECT_THROW(writeSet(again, blocked, makeFiles(again, files)), EConfigFileSaveError);
    EXPECT_EQ(contentOf(again.file("out/backup.zip")), expected(files));
}

TEST(MultiPart, ACancelledRunLeavesNoSetThatLooksComplete)
{
    TempDir dir;
    const std::vector<std::pair<std::string, std::string>> files = {{"a.bin", noise(25000, 6)},
                                                                    {"b.bin", noise(25000, 7)}};
    const std::vector<std::string> paths = makeFiles(dir, files);
    {
        TDADEve first;
        splitInto(first, 10000);
        // Two 25000-byte noise files in 10000-byte parts leave an earlier set of backup.z01 to
        // backup.z05 plus backup.zip for the cancelled run to overwrite.
        writeSet(dir, first, paths);
    }
    fs::create_directories(dir.file("tmp"));
    TDADEve zip;
    splitInto(zip, 10000);
    zip.TempPath = dir.file("tmp");
    zip.OnEndZip = [](TDADEve& sender, const std::string&, std::uint64_t, std::uint64_t, std::int64_t) {
        // Cancelling from OnEndZip stops the run after it has started writing the set, so Zip ends
        // in EUserCanceled.
        sender.CancelTheOperation();
    };
    EXPECT_THROW(writeSet(dir, zip, paths), EUserCanceled);
    // The finished parts of this run stay (and the earlier set's parts it
    // did not reach); the part being written and the last part of the
    // earlier set, whose first parts were overwritten, are gone.
    EXPECT_EQ(filesIn(dir.file("out")),
              (std::vector<std::string>{"backup.z01", "backup.z02", "backup.z04", "backup.z05"}));
    EXPECT_TRUE(filesIn(dir.file("tmp")).empty());
}

TEST(MultiPart, SplitNamesEveryPartByOneRule)
{
    TempDir dir;
    const std::vector<std::pair<std::string, std::string>> files = {{"a.bin", noise(21000, 8)},
                                                                    {"ordner/b.txt", "klein"}};
    TDADEve source;
    prepare(source, dir.file("src"), dir.file("out/backup.zip"), makeFiles(dir, files));
    // Level 0 stores the 21000 bytes of noise, so the archive is long enough to need three
    // 10000-byte parts.
    source.PackLevel = 0;
    source.Zip();
    const std::vector<std::uint8_t> original = testing_support::readFileBytes(dir.file("out/backup.zip"));

    TDADEve zip;
    zip.DoProcessMessages = false;
    zip.SetZipName(dir.file("out/backup.zip"));
    writer::TMultiZipInfo info = zip.MultiZipInfo();
    info.BlockSize = 10000;
    info.SaveOnFirstDisk = 3000; // not applied by Split
    zip.SetMultiZipInfo(info);
    zip.SetDestDir(dir.file("teile/neu"));
    std::vector<std::string> asked;
    zip.OnFileNameForSplitPart = [&asked](reader::TZEZIrUzo& sender, std::string& name, int part,
                                          reader::TSplitPartType type) {
        asked.push_back(std::to_string(part) + ":" + std::to_string(type));
        // The handler only records each request and then uses the default name, so the recorded
        // list shows every point where a part name is asked for.
        sender.DefaultFileNameForSplitPart(name, part, type);
    };
    EXPECT_TRUE(zip.Split(false));
    EXPECT_EQ(filesIn(dir.file("teile/neu")), (std::vector<std::string>{"backup.z01", "backup.z02", "backup.zip"}));
    // One rule for every part: first, middle, last (and the check beforehand
    // whether the last part would take the archive's name).
    EXPECT_EQ(asked, (std::vector<std::string>{"1:2", "1:0", "2:1", "3:1", "3:2"}));
    // The first part is the full 10000 bytes, showing that the 3000-byte reserve set above was
    // ignored.
    EXPECT_EQ(fs::file_size(dir.file("teile/neu/backup.z01")), 10000u);
    // After Split the writer points at the new set's last part and is switched to block mode.
    EXPECT_EQ(zip.ZipName(), dir.file("teile/neu/backup.zip"));
    EXPECT_EQ(zip.MultiMode, reader::mmBlocks);
    EXPECT_EQ(zip.NumDisks(), 3);
    // Split leaves the source archive byte for byte as it was.
    EXPECT_EQ(testing_support::readFileBytes(dir.file("out/backup.zip")), original);
    EXPECT_EQ(contentOf(zip.ZipName()), expected(files));
    if (testing_support::haveProgram("7zz")) {
        std::string log;
        EXPECT_EQ(run("7zz t -bd '" + zip.ZipName() + "' 2>&1", &log), 0) << log;
    }
}

TEST(MultiPart, SplitInPlace)
{
    for (const bool deleteOriginal : {false, true}) {
        SCOPED_TRACE(deleteOriginal);
        TempDir dir;
        const std::vector<std::pair<std::string, std::string>> files = {{"a.bin", noise(15000, 9)}};
        TDADEve zip;
        // Level 0 stores 15000 bytes, so the split needs two 10000-byte parts in the archive's own
        // folder, and the last one would be named backup.zip.
        prepare(zip, dir.file("src"), dir.file("out/backup.zip"), makeFiles(dir, files));
        zip.PackLevel = 0;
        zip.Zip();
        zip.SetMultiZipInfo([&] {
            writer::TMultiZipInfo i = zip.MultiZipInfo();
            i.BlockSize = 10000;
            return i;
        }());
        if (!deleteOriginal) {
            // The last part would take the archive's own name.
            EXPECT_THROW(zip.Split(false), EDADEveException);
            // The failed split leaves nothing behind and the original is untouched.
            EXPECT_EQ(filesIn(dir.file("out")), std::vector<std::string>{"backup.zip"});
            EXPECT_EQ(contentOf(dir.file("out/backup.zip")), expected(files));
            continue;
        }
        // Passing true allows the original to be replaced, so the last part can take its name.
        EXPECT_TRUE(zip.Split(true));
        EXPECT_EQ(filesIn(dir.file("out")), (std::vector<std::string>{"backup.z01", "backup.zip"}));
        EXPECT_EQ(zip.NumDisks(), 2);
        EXPECT_EQ(contentOf(dir.file("out/backup.zip")), expected(files));
    }
}

TEST(MultiPartInterop, PeersReadOurSplitSets)
{
    KASTELLO_REQUIRE_PROGRAM("7zz");
    TempDir dir;
    std::string text;
    // Builds at least 60000 bytes of compressible text, each line tagged with the length reached
    // so far.
    while (text.size() < 60000) {
        text += "Zeile " + std::to_string(text.size()) + " der Sicherung\n";
    }
    const std::vector<std::pair<std::string, std::string>> files = {
        {"daten/rauschen.bin", noise(70000, 10)}, {"daten/text.txt", text}, {"leer.txt", ""}};
    TDADEve zip;
    splitInto(zip, 64 * 1024);
    zip.PackLevel = 6;
    writeSet(dir, zip, makeFiles(dir, files));
    ASSERT_GE(zip.NumDisks(), 2);

    std::string log;
    EXPECT_EQ(run("cd '" + dir.path() + "' && 7zz t -bd out/backup.zip 2>&1", &log), 0) << log;
    EXPECT_EQ(run("cd '" + dir.path() + "' && 7zz x -bd -oextracted out/backup.zip 2>&1", &log), 0) << log;
    // diff -r compares the extracted tree file by file with the sources.
    EXPECT_EQ(run("diff -r '" + dir.file("src") + "' '" + dir.file("extracted") + "' 2>&1", &log), 0) << log;
    if (testing_support::haveProgram("zip") && testing_support::haveProgram("unzip")) {
        // With Info-ZIP present, "zip -s 0" joins the parts into a single joined.zip, and unzip
        // then tests that result.
        EXPECT_EQ(run("cd '" + dir.path() + "/out' && zip -q -s 0 backup.zip --out joined.zip 2>&1", &log), 0) << log;
        EXPECT_EQ(run("unzip -tqq '" + dir.file("out/joined.zip") + "' 2>&1", &log), 0) << log;
    }
}

} // namespace
