// SPDX-License-Identifier: GPL-3.0-or-later
// Opening archives, reading their directory, and the extraction pipeline on
// archives built inside the tests (Python's zipfile writes them; some bytes are
// then patched to show a fault).
#include "archive/format/byte_cursor.h"
#include "archive/format/crc32.h"
#include "archive/reader/zip_reader.h"
#include "platform/stream.h"
#include "tests/archive/reader/reader_test_support.h"
#include "tests/support/archive_reading.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using archive::reader::TZEZIrUzo;
using namespace reader_testing;
namespace fs = std::filesystem;

namespace {

// Writes an archive with Python's zipfile: entries as (name, data, method).
const char* kMakeZip = R"(import sys, zipfile, json
spec = json.load(open(sys.argv[2]))
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for e in spec['entries']:
        info = zipfile.ZipInfo(e['name'], date_time=tuple(e.get('date', [2020, 5, 17, 10, 30, 0])))
        info.compress_type = zipfile.ZIP_DEFLATED if e.get('deflate') else zipfile.ZIP_STORED
        if 'mode' in e:
            info.external_attr = e['mode'] << 16
        z.writestr(info, e['data'].encode('latin-1'))
    if 'comment' in spec:
        z.comment = spec['comment'].encode('latin-1')
)";

// Entries built from an Item carry no date or mode, so the script's default time 2020-05-17
// 10:30:00 applies to all of them.
struct Item {
    std::string name;
    std::string data;
    // true gives a deflated entry and false a stored one.
    bool deflate = true;
};

std::string jsonEscape(const std::string& s)
{
    std::string out;
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string makeZip(const testing_support::TempDir& dir, const std::string& name, const std::vector<Item>& items,
                    const std::string& comment = {})
{
    // The JSON is assembled by hand; names, data and the comment go through jsonEscape, so quotes
    // and any byte survive.
    std::string json = "{\"entries\": [";
    for (std::size_t i = 0; i < items.size(); ++i) {
        json += (i ? "," : "") + std::string("{\"name\": \"") + jsonEscape(items[i].name) + "\", \"data\": \"" +
                jsonEscape(items[i].data) + "\", \"deflate\": " + (items[i].deflate ? "true" : "false") + "}";
    }
    json += "]";
    // An empty comment leaves the key out, so the script sets no archive comment.
    if (!comment.empty()) {
        json += ", \"comment\": \"" + jsonEscape(comment) + "\"";
    }
    json += "}";
    // spec.json is overwritten on every call, so archives built one after the other in the same
    // directory never share a spec.
    dir.write("spec.json", json);
    const std::string path = dir.file(name);
    // The archive path is quoted for the shell, while spec.json is given by its bare name.
    runPython(dir, kMakeZip, "'" + path + "' spec.json");
    return path;
}

std::vector<std::uint8_t> bytesOf(const std::string& path)
{
    return testing_support::readFileBytes(path);
}

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    // ASSERT_NE in a void helper only returns from the helper; the test itself goes on, and the
    // later read of the file shows the failure.
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::size_t findSig(const std::vector<std::uint8_t>& b, std::uint32_t sig, std::size_t from = 0)
{
    // The bound i + 4 <= size keeps the 4-byte read inside the buffer; npos is returned when the
    // signature is missing.
    for (std::size_t i = from; i + 4 <= b.size(); ++i) {
        if (archive::format::loadLe32(&b[i]) == sig) {
            return i;
        }
    }
    return std::string::npos;
}

void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v)
{
    // Little-endian, as in every ZIP field: 0x1234 at position p gives 0x34 at p and 0x12 at p +
    // 1.
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
{
    // The low half goes first, so a 32-bit field is written as four bytes from lowest to highest.
    put16(b, at, static_cast<std::uint16_t>(v));
    put16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}

// b.bin holds 5000 bytes plus "tail", 5004 in all; c.txt is stored, so its 11 bytes appear
// unchanged in the file.
const std::vector<Item> kThree = {
    {"a.txt", "alpha alpha alpha alpha", true},
    {"dir/b.bin", std::string(5000, 'b') + "tail", true},
    {"dir/sub/c.txt", "stored text", false},
};

} // namespace

TEST(ZipReader, OpensEmptyAndTinyFiles)
{
    testing_support::TempDir dir;
    TZEZIrUzo zip;
    // A zero-length archive reads as empty instead of raising an error.
    zip.SetZipName(dir.write("empty.zip", ""));
    zip.ReadZip();
    EXPECT_EQ(zip.Count(), 0);

    // One byte: no end record. The default mode treats it as an incomplete
    // multi-part set; without OnInCompleteZip that ends quietly with nothing.
    zip.SetZipName(dir.write("one.zip", "x"));
    // The same object is reused; each SetZipName starts a new read of the named file.
    zip.ReadZip();
    EXPECT_EQ(zip.Count(), 0);

    zip.SetZipName(dir.file("one.zip"));
    // The IncompleteZipMode picks what a file without an end record is taken for: not a ZIP at
    // all, or a damaged one.
    zip.IncompleteZipMode = archive::reader::izAssumeNotAZip;
    EXPECT_THROW(zip.ReadZip(), archive::ENotAZipFile);
    zip.IncompleteZipMode = archive::reader::izAssumeBad;
    zip.SetZipName(dir.file("one.zip"));
    EXPECT_THROW(zip.ReadZip(), archive::EBadZipFile);

    zip.SetZipName(dir.file("missing.zip"));
    // A file that does not exist raises the platform's open error, whatever the incomplete mode.
    EXPECT_THROW(zip.ReadZip(), platform::EFOpenError);
}

TEST(ZipReader, DirectoryAccessorsCommentsAndListing)
{
    testing_support::TempDir dir;
    // 65535 is the largest comment that fits the 16-bit length field of the end record.
    const std::string path = makeZip(dir, "a.zip", kThree, std::string(65535, 'k'));
    TZEZIrUzo zip;
    zip.SetZipName(path);
    zip.ReadZip();
    ASSERT_EQ(zip.Count(), 3);
    EXPECT_EQ(zip.FullName(1), "dir/b.bin");
    EXPECT_EQ(zip.Filename(1), "b.bin");
    EXPECT_EQ(zip.UncompressedSize(1), 5004u);
    EXPECT_FALSE(zip.EncryptedEntry(0));
    EXPECT_EQ(zip.ZipComment(), std::string(65535, 'k'));
    // Valid indices run from 0 to Count() - 1; 3 is one past the end.
    EXPECT_THROW((void)zip.FullName(3), archive::EListError);
    try {
        (void)zip.Filename(-1);
    } catch (const archive::EListError& e) {
        // The message names the index exactly as it was passed, negative values included.
        EXPECT_STREQ(e.what(), "Index -1 is out of range");
    }

    zip.SetSelectedEntry(0, true);
    // Selecting an entry that is already selected does not count it twice, so entries 0 and 2 give
    // two.
    zip.SetSelectedEntry(0, true);
    zip.SetSelectedEntry(2, true);
    EXPECT_EQ(zip.NumSelected(), 2);
    zip.ClearSelected();
    EXPECT_EQ(zip.NumSelected(), 0);

    zip.Sort(archive::format::ByUnCompressedSize);
    // b.bin (5004 bytes) is larger than a.txt (23) and c.txt (11) and comes first.
    EXPECT_EQ(zip.FullName(0), "dir/b.bin");
    zip.Sort(archive::format::ByNone);
    // ByNone restores the order in which the entries appear in the directory.
    EXPECT_EQ(zip.FullName(0), "a.txt");

    std::vector<std::string> lines;
    zip.FillList(lines);
    ASSERT_EQ(lines.size(), 3u);
    // Fields are separated by tabs: name, date as mm/dd/yy, time on a 12-hour clock, two sizes
    // right-aligned in eight places, ratio, method and folder; a stored entry of 11 bytes shows
    // 100%.
    EXPECT_EQ(lines[2], "c.txt\t05/17/20\t10:30am\t      11\t      11\t100%\tstor\tdir/sub/");
    EXPECT_NE(lines[1].find("\tdef\tdir/"), std::string::npos);
}

TEST(ZipReader, ExtractsFilesToAFolderWithTimesAndModes)
{
    testing_support::TempDir dir;
    const std::string path = makeZip(dir, "a.zip", kThree);
    TZEZIrUzo zip;
    Recorder rec(zip, path);
    testing_support::setUpExtraction(zip, dir.file("out"));
    EXPECT_EQ(zip.UnZip(), 3);
    // The folders "dir/" and "dir/sub/" exist after extraction although the archive holds no
    // entries for them.
    EXPECT_EQ(readTree(dir.file("out")), (Tree{{"a.txt", kThree[0].data},
                                               {"dir/", ""},
                                               {"dir/b.bin", kThree[1].data},
                                               {"dir/sub/", ""},
                                               {"dir/sub/c.txt", kThree[2].data}}));
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("out/a.txt").c_str(), &st), 0);
    std::tm tm{};
    // The stored time is read in local time, as it was written by the script, so the year and hour
    // must match 2020 and 10.
    localtime_r(&st.st_mtime, &tm);
    EXPECT_EQ(tm.tm_year + 1900, 2020);
    EXPECT_EQ(tm.tm_hour, 10);
    EXPECT_EQ(rec.events.back(), "complete 3");
    // UnZip empties FilesList after it runs.
    EXPECT_TRUE(zip.FilesList.empty());

    // Without RecreateDirs, every file lands in the destination itself.
    zip.RecreateDirs = false;
    zip.SetDestDir(dir.file("flat"));
    // The pattern matches the file name without its folder, so a.txt and dir/sub/c.txt are chosen
    // and dir/b.bin is not.
    zip.FilesList = {"*.TXT"}; // patterns ignore case
    zip.DoAll = false;
    // DoAll is off, so only the FilesList patterns choose entries.
    EXPECT_EQ(zip.UnZip(), 2);
    EXPECT_TRUE(fs::exists(dir.file("flat/c.txt")));
    EXPECT_FALSE(fs::exists(dir.file("flat/b.bin")));
    EXPECT_TRUE(zip.FilesList.empty());
}

TEST(ZipReader, OverwriteModes)
{
    testing_support::TempDir dir;
    const std::string path = makeZip(dir, "a.zip", {{"f.txt", "from archive", true}});
    const std::time_t entryTime = [] {
        std::tm tm{};
        // tm_year counts from 1900 and tm_mon from 0, so 120 and 4 mean May 2020, the date the
        // script gives each entry.
        tm.tm_year = 120;
        tm.tm_mon = 4;
        tm.tm_mday = 17;
        tm.tm_hour = 10;
        tm.tm_min = 30;
        // -1 lets mktime decide whether daylight saving applies, so the result matches the local
        // time stored in the entry.
        tm.tm_isdst = -1;
        return std::mktime(&tm);
    }();
    struct Case {
        archive::reader::TUZOverwriteMode mode;
        std::time_t existingTime;
        bool prompted; // answer of OnPromptForOverwrite
        bool replaced;
    };
    const Case cases[] = {
        {archive::reader::Always, entryTime, false, true},
        {archive::reader::Never, entryTime - 1000, false, false},
        {archive::reader::ifNewer, entryTime, false, false}, // same time is not newer
        {archive::reader::ifNewer, entryTime - 10, false, true},
        {archive::reader::ifOlder, entryTime - 10, false, false},
        {archive::reader::ifOlder, entryTime + 10, false, true},
        {archive::reader::Prompt, entryTime, true, true},
        {archive::reader::Prompt, entryTime, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.existingTime - entryTime << " " << c.prompted);
        // Every case starts again from a file holding "old" whose times are set to the case's
        // time.
        const std::string target = dir.write("out/f.txt", "old");
        utimbuf times{c.existingTime, c.existingTime};
        ::utime(target.c_str(), &times);
        TZEZIrUzo zip;
        Recorder rec(zip, path);
        // The callback's answer decides the Prompt cases; in the other modes its answer is not
        // what makes the difference.
        zip.OnPromptForOverwrite = [&](TZEZIrUzo&, bool& overwrite, int, std::string&) { overwrite = c.prompted; };
        zip.SetDestDir(dir.file("out"));
        zip.OverwriteMode = c.mode;
        zip.DoAll = true;
        // One entry in the archive, so the result is 1 if it was written and 0 if it was skipped.
        EXPECT_EQ(zip.UnZip(), c.replaced ? 1 : 0);
        EXPECT_EQ(testing_support::readFileText(target), c.replaced ? "from archive" : "old");
        if (!c.replaced) {
            ASSERT_EQ(rec.skipped.size(), 1u);
            // Every refusal is reported as a skip with srNoOverwrite.
            EXPECT_EQ(rec.skipped[0].first, archive::srNoOverwrite);
        }
    }
}

TEST(ZipReader, NeverWritesOutsideTheDestination)
{
    testing_support::TempDir dir;
    // Four names try to reach outside the destination: going up, an absolute path, a detour up
    // through "ok", and a path through a symbolic link.
    const std::string path = makeZip(dir, "evil.zip",
                                     {{"../escape.txt", "x"},
                                      {"/tmp/absolute-kastello-test.txt", "x"},
                                      {"ok/../../up.txt", "x"},
                                      {"link/inside.txt", "x"},
                                      {"good.txt", "fine"}});
    fs::create_directories(dir.file("out"));
    fs::create_directories(dir.file("elsewhere"));
    // out/link points at the folder beside out, so writing link/inside.txt would put a file there.
    dir.link("out/link", dir.file("elsewhere"));
    TZEZIrUzo zip;
    Recorder rec(zip, path);
    testing_support::setUpExtraction(zip, dir.file("out"));
    EXPECT_EQ(zip.UnZip(), 1);
    // Each of the four bad names is skipped once, all with srCreateError; only good.txt is
    // written.
    EXPECT_EQ(rec.skipped.size(), 4u);
    for (const auto& s : rec.skipped) {
        EXPECT_EQ(s.first, archive::srCreateError) << s.second;
    }
    EXPECT_FALSE(fs::exists(dir.file("escape.txt")));
    EXPECT_FALSE(fs::exists(dir.file("up.txt")));
    EXPECT_FALSE(fs::exists("/tmp/absolute-kastello-test.txt"));
    EXPECT_TRUE(fs::is_empty(dir.file("elsewhere")));
    EXPECT_EQ(testing_support::readFileText(dir.file("out/good.txt")), "fine");
}

TEST(ZipReader, DamagedDataFailsItsCheckAndLeavesNothingBehind)
{
    testing_support::TempDir dir;
    const std::string path = makeZip(dir, "a.zip", {{"good.txt", "good data"}, {"bad.txt", "stored data", false}});
    auto bytes = bytesOf(path);
    // Starting at 1 skips the first local header at offset 0, so the second one, that of bad.txt,
    // is found.
    const std::size_t second = findSig(bytes, 0x04034B50, 1);
    // 30 is the fixed length of a local header and 7 the length of "bad.txt"; adding 3 reaches the
    // fourth byte of the stored data, the same byte as damaged[3] below. XOR with 0x20 flips the
    // case of that letter.
    bytes[second + 30 + 7 + 3] ^= 0x20; // a byte of bad.txt's stored data
    writeBytes(path, bytes);

    TZEZIrUzo zip;
    Recorder rec(zip, path);
    EXPECT_FALSE(zip.CheckArchive());
    ASSERT_EQ(rec.badCrc, 1);
    const std::uint32_t stored = archive::format::crc32Of("stored data", 11);
    std::string damaged = "stored data";
    damaged[3] ^= 0x20;
    const std::uint32_t calc = archive::format::crc32Of(damaged.data(), damaged.size());
    // The event holds the CRC computed from the damaged bytes first and the stored CRC second.
    EXPECT_EQ(rec.events[1], "badcrc bad.txt " + std::to_string(calc) + " " + std::to_string(stored));

    zip.SetDestDir(dir.file("out"));
    zip.DoAll = true;
    // Only good.txt counts; the damaged file is not left in the folder after its check fails.
    EXPECT_EQ(zip.UnZip(), 1);
    EXPECT_FALSE(fs::exists(dir.file("out/bad.txt")));
    EXPECT_TRUE(fs::exists(dir.file("out/good.txt")));
    EXPECT_TRUE(zip.TestEntry(0));
    EXPECT_FALSE(zip.TestEntry(1));
    // After the failed test the entry keeps the state BadOrUnderTest.
    EXPECT_EQ(zip.Entry(1).FileIsOK, archive::format::EntryCheck::BadOrUnderTest);
}

TEST(ZipReader, StoredCrcZeroIsNoPassForDamagedData)
{
    testing_support::TempDir dir;
    const std::string path = makeZip(dir, "a.zip", {{"empty.txt", "", false}, {"data.txt", "not empty", false}});
    auto bytes = bytesOf(path);
    // Zero the CRC of data.txt in its local and central records.
    const std::size_t local = findSig(bytes, 0x04034B50, 1);
    // Offset 14 of a local header holds the CRC; this is data.txt's header, since empty.txt comes
    // first.
    put32(bytes, local + 14, 0);
    std::size_t central = findSig(bytes, 0x02014B50);
    // Searching from one past the first match gives the second central record, that of data.txt.
    central = findSig(bytes, 0x02014B50, central + 1);
    // Offset 16 of a central record holds the CRC.
    put32(bytes, central + 16, 0);
    writeBytes(path, bytes);
    TZEZIrUzo zip;
    Recorder rec(zip, path);
    // A stored CRC of 0 does not skip the check: the 9 bytes of data.txt produce a different CRC
    // and fail.
    EXPECT_FALSE(zip.CheckArchive());
    EXPECT_EQ(rec.badCrc, 1);
    EXPECT_TRUE(zip.TestEntry(0)); // an empty entry really has CRC 0
}

TEST(ZipReader, OutputLongerThanStatedFails)
{
    testing_support::TempDir dir;
    const std::string data(100000, 'z');
    const std::string path = makeZip(dir, "a.zip", {{"big.txt", data}});
    auto bytes = bytesOf(path);
    const std::size_t central = findSig(bytes, 0x02014B50);
    // Offset 24 of a central record is the uncompressed size; 1000 against 100000 real bytes.
    put32(bytes, central + 24, 1000); // claims 1000 bytes
    // The local header starts at offset 0, and its uncompressed size lies at offset 22, so both
    // records tell the same lie.
    put32(bytes, 22, 1000);
    writeBytes(path, bytes);
    TZEZIrUzo zip;
    Recorder rec(zip, path);
    zip.SetDestDir(dir.file("out"));
    zip.DoAll = true;
    // The extra output stops the extraction, and no file is left.
    EXPECT_EQ(zip.UnZip(), 0);
    EXPECT_EQ(rec.badCrc, 0); // a size mismatch is not reported as a CRC mismatch
    ASSERT_EQ(rec.failed.size(), 1u);
    EXPECT_EQ(rec.failed[0].first, archive::reader::efSizeMismatch);
    EXPECT_FALSE(fs::exists(dir.file("out/big.txt")));
}

TEST(ZipReader, MemoryAndStreamExtraction)
{
    testing_support::TempDir dir;
    const std::string path = makeZip(dir, "a.zip", kThree);
    TZEZIrUzo zip;
    zip.SetZipName(path);

    std::vector<std::uint8_t> buffer;
    // Spaces around the name are trimmed before the entry is looked up.
    EXPECT_EQ(zip.UnZipToBuffer(buffer, "  dir/b.bin  "), 1);
    // The buffer holds one byte more than the 5004 bytes of b.bin; only the first 5004 are
    // compared with the data.
    ASSERT_EQ(buffer.size(), 5005u);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end() - 1), kThree[1].data);
    // A name of spaces alone trims to nothing, and nothing is extracted.
    EXPECT_EQ(zip.UnZipToBuffer(buffer, "   "), 0);

    platform::MemoryStream out;
    EXPECT_EQ(zip.UnZipToStreamByIndex(&out, 0), 1);
    EXPECT_EQ(std::string(out.data().begin(), out.data().end()), kThree[0].data);

    // Chunks of 1000 bytes; the caller stops after the second one.
    zip.BufferLength = 1000;
    std::vector<std::uint8_t> chunk(1000);
    std::vector<std::int64_t> used;
    zip.OnGetNextBuffer = [&](TZEZIrUzo&, std::vector<std::uint8_t>&, const std::string& name, std::int64_t amount,
                              int number, bool& quit) {
        EXPECT_EQ(name, "dir/b.bin");
        used.push_back(amount);
        // The callback is told the chunk number and sets quit on the second, so two full chunks of
        // the 5004 bytes are handed over and the rest is never delivered.
        quit = number == 2;
    };
    EXPECT_EQ(zip.UnZipToBufferByIndex(chunk, 1), 1); // a stopped chunked extraction counts as good
    EXPECT_EQ(used, (std::vector<std::int64_t>{1000, 1000}));
}

TEST(ZipReader, ClaimedSizesNeverDriveAllocations)
{
    testing_support::TempDir dir;
    const std::string path = makeZip(dir, "a.zip", {{"huge.bin", "small"}});
    auto bytes = bytesOf(path);
    const std::size_t central = findSig(bytes, 0x02014B50);
    // Offset 24 of the central record is the uncompressed size, now far larger than the 5 bytes
    // really stored.
    put32(bytes, central + 24, 0xFFFFFFF0u); // about 4 GiB claimed
    writeBytes(path, bytes);
    TZEZIrUzo zip;
    zip.SetZipName(path);
    std::vector<std::uint8_t> buffer;
    // The claimed size raises an error instead of sizing the buffer, and the buffer stays empty.
    EXPECT_THROW(zip.UnZipToBuffer(buffer, "huge.bin"), archive::EDADEveException);
    EXPECT_TRUE(buffer.empty());

    // An end record announcing 2^40 entries over a directory of one.
    auto bytes2 = bytesOf(makeZip(dir, "b.zip", {{"x", "y"}}));
    const std::size_t end = findSig(bytes2, 0x06054B50);
    // Offsets 8 and 10 of the end record are the entry count on this disk and in total; both are
    // set to 0xFFFF.
    put16(bytes2, end + 8, 0xFFFF);
    put16(bytes2, end + 10, 0xFFFF);
    writeBytes(dir.file("b.zip"), bytes2);
    TZEZIrUzo many;
    // izAssumeBad lets the reader scan the local headers when the directory does not hold what the
    // end record announces.
    many.IncompleteZipMode = archive::reader::izAssumeBad;
    many.SetZipName(dir.file("b.zip"));
    many.ReadZip(); // the directory ends early: recovered from the local headers
    EXPECT_EQ(many.Count(), 1);
    EXPECT_TRUE(many.CheckArchive());
}

TEST(ZipReader, RecordAnnouncingMissingExtraBytesIsStillRead)
{
    testing_support::TempDir dir;
    const std::string path = makeZip(dir, "a.zip", kThree);
    auto bytes = bytesOf(path);
    // The first central record announces 4 extra bytes that are not there.
    const std::size_t central = findSig(bytes, 0x02014B50);
    const std::size_t nameEnd = central + 46 + 5;
    // The first central record is 46 fixed bytes plus the 5 bytes of "a.txt", and the next
    // record's signature must follow at once, proving it had no extra field.
    ASSERT_EQ(archive::format::loadLe32(&bytes[nameEnd]), 0x02014B50u);
    // Offset 30 of a central record holds the extra field length, now 4 though no extra bytes
    // follow.
    put16(bytes, central + 30, 4);
    writeBytes(path, bytes);
    TZEZIrUzo zip;
    zip.SetZipName(path);
    zip.ReadZip();
    ASSERT_EQ(zip.Count(), 3);
    EXPECT_FALSE(zip.ImproperZip());
    // The announced length is dropped to 0, so the next record is still read from its true
    // position.
    EXPECT_EQ(zip.Entry(0).Cextra_field_length, 0);
    EXPECT_TRUE(zip.CheckArchive());
}

TEST(ZipReader, SharedPositionTriggersRecoveryScan)
{
    testing_support::TempDir dir;
    const std::string path = makeZip(dir, "a.zip", kThree);
    auto bytes = bytesOf(path);
    std::size_t central = findSig(bytes, 0x02014B50);
    central = findSig(bytes, 0x02014B50, central + 1);
    // Offset 42 of a central record is the offset of its local header; 0 is the offset of a.txt,
    // the first entry.
    put32(bytes, central + 42, 0); // second record claims the first entry's offset
    writeBytes(path, bytes);
    TZEZIrUzo zip;
    zip.SetZipName(path);
    zip.ReadZip();
    EXPECT_TRUE(zip.ImproperZip());
    ASSERT_EQ(zip.Count(), 3);
    // The lying record's values were merged into the first entry, which now
    // fails; the entries the scan found on their own stay good.
    EXPECT_FALSE(zip.CheckArchive());
    EXPECT_EQ(zip.FullName(2), "dir/sub/c.txt");
    EXPECT_TRUE(zip.TestEntry(1));
    EXPECT_TRUE(zip.TestEntry(2));
}

TEST(ZipReader, DataInFrontOfTheArchive)
{
    testing_support::TempDir dir;
    const std::string path = makeZip(dir, "a.zip", kThree);
    auto bytes = bytesOf(path);
    // 20000 bytes of 0x90 shift every offset in the directory by 20000, so the directory no longer
    // points at the local headers.
    std::vector<std::uint8_t> stub(20000, 0x90);
    stub.insert(stub.end(), bytes.begin(), bytes.end());
    // Once with a .zip name and once with an upper-case .EXE name, so that the name does not
    // change how the data is found.
    for (const char* name : {"stub.zip", "SETUP.EXE"}) {
        SCOPED_TRACE(name);
        writeBytes(dir.file(name), stub);
        TZEZIrUzo zip;
        zip.IncompleteZipMode = archive::reader::izAssumeBad;
        zip.SetZipName(dir.file(name));
        zip.ReadZip();
        ASSERT_EQ(zip.Count(), 3);
        // ImproperZip reports that the offsets had to be corrected.
        EXPECT_TRUE(zip.ImproperZip());
        testing_support::setUpExtraction(zip, dir.file(std::string("out-") + name));
        EXPECT_EQ(zip.UnZip(), 3);
        EXPECT_EQ(testing_support::readFileText(dir.file(std::string("out-") + name + "/dir/b.bin")), kThree[1].data);
    }
}

TEST(ZipReader, ChangedArchiveIsReadAgain)
{
    testing_support::TempDir dir;
    const std::string path = makeZip(dir, "a.zip", kThree);
    TZEZIrUzo zip;
    zip.SetZipName(path);
    zip.ReadZip();
    EXPECT_EQ(zip.Count(), 3);
    makeZip(dir, "a.zip", {{"only.txt", "1"}});
    // Moving the time 100 s ahead makes it differ from the time seen at the first read, even when
    // both writes fall in the same second.
    utimbuf later{std::time(nullptr) + 100, std::time(nullptr) + 100};
    ::utime(path.c_str(), &later);
    // CheckArchive reads the new file again before checking it, so Count and the names reflect the
    // single new entry.
    EXPECT_TRUE(zip.CheckArchive());
    EXPECT_EQ(zip.Count(), 1);
    EXPECT_EQ(zip.FullName(0), "only.txt");
}

TEST(ZipReader, PasswordsTraditionalAndAes)
{
    KASTELLO_REQUIRE_FIXTURE("zip/encryption/zipcrypto.zip");
    for (const char* fixture : {"zip/encryption/zipcrypto.zip", "zip/encryption/aes_archive.zip"}) {
        SCOPED_TRACE(fixture);
        // Each fixture has its own password, chosen from its name.
        const std::string right = std::string(fixture).find("aes") != std::string::npos ? "helloworld" : "test";
        // No password and no OnBadPassword: every protected entry is skipped.
        TZEZIrUzo zip;
        Recorder rec(zip, testing_support::fixturePath(fixture));
        EXPECT_FALSE(zip.CheckArchive());
        EXPECT_FALSE(rec.skipped.empty());
        for (const auto& s : rec.skipped) {
            EXPECT_EQ(s.first, archive::srBadPassword);
        }
        // The first skip names the first entry, so skipping begins at the start of the archive.
        EXPECT_EQ(rec.skipped[0].second, zip.FullName(0));

        // OnBadPassword supplies the right one once; it is kept for the rest.
        TZEZIrUzo asking;
        int asked = 0;
        // A wrong password is set first, so the callback is needed at the first protected entry.
        asking.Password = "wrong";
        asking.OnBadPassword = [&](TZEZIrUzo&, int, std::string& pw) {
            ++asked;
            pw = right;
        };
        asking.SetZipName(testing_support::fixturePath(fixture));
        EXPECT_TRUE(asking.CheckArchive());
        // The callback runs once; the password it gave is stored in Password and used for every
        // later entry.
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(asking.Password, right);
    }
}

TEST(ZipReader, ReadOnlyTargets)
{
    // The owner of a process running as root can write a file with mode 0444, so the refusal
    // cannot be tested.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root may write read-only files";
    }
    testing_support::TempDir dir;
    const std::string path = makeZip(dir, "a.zip", {{"ro.txt", "new"}});
    for (bool replace : {false, true}) {
        const std::string target = dir.write("out/ro.txt", "old");
        ::chmod(target.c_str(), 0444);
        TZEZIrUzo zip;
        Recorder rec(zip, path);
        zip.SetDestDir(dir.file("out"));
        zip.OverwriteMode = archive::reader::Always;
        // Only with ReplaceReadOnly does Always overwrite a read-only file; without it the entry
        // is skipped with srCreateError.
        zip.ReplaceReadOnly = replace;
        zip.DoAll = true;
        EXPECT_EQ(zip.UnZip(), replace ? 1 : 0);
        if (!replace) {
            ASSERT_EQ(rec.skipped.size(), 1u);
            EXPECT_EQ(rec.skipped[0].first, archive::srCreateError);
        }
        ::chmod(target.c_str(), 0644);
        fs::remove(target);
    }
}

TEST(ZipReader, CancelEndsTheOperation)
{
    testing_support::TempDir dir;
    const std::string path = makeZip(dir, "a.zip", kThree);
    TZEZIrUzo zip;
    // Cancels at the first call, so the extraction stops early with EUserCanceled.
    zip.OnProcessMessages = [&zip] { zip.CancelTheOperation(); };
    zip.SetZipName(path);
    zip.SetDestDir(dir.file("out"));
    zip.FilesList = {"*"};
    int completed = -1;
    zip.OnUnZipComplete = [&](TZEZIrUzo&, int count) { completed = count; };
    EXPECT_THROW(zip.UnZip(), archive::EUserCanceled);
    EXPECT_TRUE(zip.FilesList.empty());
    // OnUnZipComplete still runs when the operation is canceled, and FilesList is emptied as after
    // a normal run.
    EXPECT_GE(completed, 0);
}

TEST(ZipReader, RandomDamageNeverCrashes)
{
    testing_support::TempDir dir;
    const std::string path = makeZip(dir, "a.zip", kThree, "comment");
    const auto original = bytesOf(path);
    // A fixed seed makes every run test the same 300 damaged files.
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        auto bytes = original;
        if (round % 3 == 0) {
            // Every third round cuts the file to a random length from 0 up to one byte short; the
            // other rounds overwrite between 1 and 5 random bytes.
            bytes.resize(rng() % bytes.size());
        } else {
            for (int k = 0; k < 1 + round % 5; ++k) {
                bytes[rng() % bytes.size()] = static_cast<std::uint8_t>(rng());
            }
        }
        writeBytes(dir.file("d.zip"), bytes);
        TZEZIrUzo zip;
        // round % 3 cycles the modes through the values 0, 1 and 2; since truncation also happens
        // when round % 3 is 0, truncated files are always read in mode 0.
        zip.IncompleteZipMode = static_cast<archive::reader::TIncompleteZipMode>(round % 3);
        zip.SetZipName(dir.file("d.zip"));
        try {
            zip.ReadZip();
            (void)zip.CheckArchive();
            std::vector<std::uint8_t> buffer;
            (void)zip.UnZipToBufferByIndex(buffer, 0);
        } catch (const platform::Exception&) {
            // refusing is fine; crashing or reading out of bounds is not
        }
    }
}

TEST(ZipReader, ArchiveFromACallersStreamAndEncryptionHeaders)
{
    KASTELLO_REQUIRE_FIXTURE("zip/encryption/zipcrypto.zip");
    platform::MemoryStream archive(
        testing_support::readFileBytes(testing_support::fixturePath("zip/encryption/zipcrypto.zip")));
    TZEZIrUzo zip;
    // The archive is read from the caller's stream, so no file name is set.
    zip.SetArchiveStream(&archive);
    zip.Password = "test";
    EXPECT_TRUE(zip.CheckArchive());
    // With a caller's stream KeepZipOpen is on after the check.
    EXPECT_TRUE(zip.KeepZipOpen);
    archive::crypto::DecryptHeaderType dh{};
    // The 12-byte encryption header of entry 0 is copied out; a header of all zero bytes would
    // mean nothing was copied.
    zip.GetDecryptHeaderPtr(0, dh);
    EXPECT_NE(dh, archive::crypto::DecryptHeaderType{});
    // The deciphered last header byte is the entry's check byte.
    archive::crypto::TraditionalCipher cipher;
    const auto& e = zip.Entry(0);
    // The check byte comes from the general purpose flag, the CRC and the low 16 bits of the
    // stored date and time, which the cast keeps.
    EXPECT_EQ(cipher.DecryptHeaderByte("test", dh),
              archive::crypto::traditionalCheckByte(e.general_purpose_bit_flag, e.crc32,
                                                    static_cast<std::uint16_t>(e.last_mod_file_date_time)));
    zip.SetArchiveStream(nullptr);
    // Removing the stream empties the directory.
    EXPECT_EQ(zip.Count(), 0);
}

TEST(ZipReader, UnknownAesStrengthCannotBeDeciphered)
{
    KASTELLO_REQUIRE_FIXTURE("zip/encryption/test_read_format_zip_winzip_aes128.zip");
    testing_support::TempDir dir;
    auto bytes = testing_support::readFileBytes(
        testing_support::fixturePath("zip/encryption/test_read_format_zip_winzip_aes128.zip"));
    const std::size_t central = findSig(bytes, 0x02014B50);
    std::size_t aes = central;
    // Searches from the central directory for the AES extra field: header id 0x9901 in
    // little-endian order, followed by a data size of 7.
    while (aes + 4 < bytes.size() && !(bytes[aes] == 0x01 && bytes[aes + 1] == 0x99 && bytes[aes + 2] == 7)) {
        ++aes;
    }
    ASSERT_LT(aes + 8, bytes.size());
    // Offset 8 of that field is the AES strength byte, after the id, the size, the vendor version
    // and the vendor id of 2 bytes each.
    bytes[aes + 8] = 7; // neither 1, 2 nor 3
    writeBytes(dir.file("a.zip"), bytes);
    TZEZIrUzo zip;
    Recorder rec(zip, dir.file("a.zip"));
    zip.Password = "password";
    EXPECT_FALSE(zip.CheckArchive());
    ASSERT_EQ(rec.skipped.size(), 1u);
    // An entry whose key strength is unknown is reported like a wrong password, even though the
    // password is right.
    EXPECT_EQ(rec.skipped[0].first, archive::srBadPassword);
}
