// SPDX-License-Identifier: GPL-3.0-or-later
// TDADEve: creating archives, the values written into each entry, updating
// (keep, replace, freshen, order), names, comments, streams and memory.
#include "archive/writer/zip_writer.h"

#include "archive/format/crc32.h"
#include "tests/archive/writer/writer_test_support.h"
#include "tests/support/fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>

namespace {

using namespace archive;
using archive::writer::TDADEve;
using testing_support::TempDir;
using namespace writer_testing;

// Even seconds fit the DOS time field's two-second steps exactly, so stored and restored times can
// be compared without rounding.
constexpr std::int64_t T0 = 1704067200; // 2024-01-01 00:00:00 UTC, an even second

// Repeats a 39-byte sentence until at least n bytes are there, then cuts to n. For n = 5000 that
// is 129 copies (5031 bytes) trimmed to 5000; n = 0 gives an empty string. The text is highly
// repetitive, so it deflates well.
std::string textOf(std::size_t n)
{
    std::string s;
    while (s.size() < n) {
        s += "Die Sicherung schreibt ein ZIP-Archiv. ";
    }
    s.resize(n);
    return s;
}

// Events of a run as "kind:detail" lines.
struct Log {
    // One line per event, in the order the writer raised them, so tests can check both which
    // events fire and their sequence.
    std::vector<std::string> lines;
    // Overwrites the writer's skip, missing-file, update and end handlers; any handler set before
    // this call is lost.
    void attach(TDADEve& zip)
    {
        // The skip reason is written as its integer value, so expected lines such as "skip6:c"
        // depend on the enum's numbering.
        zip.OnSkippingFile = [this](reader::TZEZIrUzo&, TSkipReason r, const std::string& n, int, bool&) {
            lines.push_back("skip" + std::to_string(r) + ":" + fileOf(n));
        };
        zip.OnNoSuchFile = [this](TDADEve&, const std::string& n) { lines.push_back("nosuch:" + fileOf(n)); };
        // Every action other than uaKeeping is logged as "replace"; the number is the index of the
        // existing entry.
        zip.OnUpdate = [this](TDADEve&, writer::TUpdateAction a, int i) {
            lines.push_back((a == writer::uaKeeping ? "keep:" : "replace:") + std::to_string(i));
        };
        // Only the path's last component is logged, taken from the path the writer reports, not
        // from the stored name.
        zip.OnEndZip = [this](TDADEve&, const std::string& n, std::uint64_t, std::uint64_t, std::int64_t) {
            lines.push_back("end:" + fileOf(n));
        };
    }
    // Returns the last path component and keeps a trailing slash. The search starts at size − 2,
    // which skips a final '/': "/t/src/one/" gives "one/", "/t/src/y" gives "y". A path with no
    // earlier slash, including an empty one, is returned whole.
    static std::string fileOf(const std::string& path)
    {
        const auto slash = path.find_last_of('/', path.size() > 1 ? path.size() - 2 : 0);
        return slash == std::string::npos ? path : path.substr(slash + 1);
    }
};

// A tree below dir/src with fixed times.
std::string makeSource(const TempDir& dir, const std::map<std::string, std::string>& files)
{
    const std::string root = dir.file("src");
    // Every file gets the mtime T0, so later tests can make one file newer or equal by setting its
    // time relative to T0.
    for (const auto& [name, content] : files) {
        setMTime(dir.write("src/" + name, content), T0);
    }
    return root;
}

int zipLines(TDADEve& zip, const std::string& root, const std::vector<std::string>& relative)
{
    // Clearing first means only the given lines are zipped, even if the writer's list still held
    // entries.
    zip.FilesList.clear();
    for (const std::string& r : relative) {
        zip.FilesList.push_back(root + "/" + r);
    }
    return zip.Zip();
}

// A fresh writer (stored names relative to root) adds the lines to zipName.
int zipWith(const std::string& zipName, const std::string& root, const std::vector<std::string>& relative)
{
    TDADEve zip;
    relativeTo(zip, root);
    zip.SetZipName(zipName);
    return zipLines(zip, root, relative);
}

TEST(ZipWriter, CreatesAnArchiveThatReadsBack)
{
    TempDir dir;
    const std::string big = noise(300 * 1024, 1);
    const std::string root =
        makeSource(dir, {{"a.txt", textOf(5000)}, {"sub/b.bin", big}, {"empty", ""}, {"sub/deep/c.txt", "c"}});
    ASSERT_EQ(::chmod((root + "/sub/b.bin").c_str(), 0751), 0);
    TDADEve zip;
    relativeTo(zip, root);
    zip.SetZipName(dir.file("out.zip"));
    // The trailing slash in "sub/" adds the directory itself as an entry. The count is 5 because
    // each listed line becomes one entry.
    EXPECT_EQ(zipLines(zip, root, {"a.txt", "sub/", "sub/b.bin", "empty", "sub/deep/c.txt"}), 5);
    // Zip consumes its list, so a second call on the same writer starts empty.
    EXPECT_TRUE(zip.FilesList.empty());
    EXPECT_EQ(zip.Count(), 5); // the writer's directory is the new archive's

    const auto entries = readBack(dir.file("out.zip"));
    ASSERT_EQ(entries.size(), 5u);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"a.txt", textOf(5000)}, {"sub/", ""}, {"sub/b.bin", big}, {"empty", ""}, {"sub/deep/c.txt", "c"}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(entries[i].name, expected[i].first);
        EXPECT_EQ(entries[i].data, expected[i].second);
        EXPECT_EQ(entries[i].madeBy, 0x032D); // Unix, 4.5
    }
    // The directory entry is stored (method 0). Its DOS directory bit 0x10 is set, and the high 16
    // bits carry the Unix S_IFDIR type.
    EXPECT_EQ(entries[1].method, 0);
    EXPECT_EQ(entries[1].external & 0x10u, 0x10u);
    EXPECT_EQ((entries[1].external >> 16) & 0170000u, 0040000u);
    // The high half of the external attributes is st_mode: the regular-file type plus the 0751 set
    // by chmod above.
    EXPECT_EQ(entries[2].external >> 16, 0100751u);
    EXPECT_EQ(entries[3].method, 8); // an empty file is deflated too
    // The CRC-32 of zero bytes is 0.
    EXPECT_EQ(entries[3].crc, 0u);
    expectPeersAccept(dir.file("out.zip"));
}

TEST(ZipWriter, RecordBytesOfOneEntry)
{
    TempDir dir;
    const std::string data = textOf(1000);
    const std::string root = makeSource(dir, {{"x.txt", data}});
    TDADEve zip;
    relativeTo(zip, root);
    zip.SetZipName(dir.file("one.zip"));
    ASSERT_EQ(zipLines(zip, root, {"x.txt"}), 1);

    const auto b = testing_support::readFileBytes(dir.file("one.zip"));
    const std::uint32_t crc = format::crc32Of(data.data(), data.size());
    // Offsets follow the ZIP local header: signature, version needed at 4, flags at 6, method at
    // 8, CRC at 14, compressed size at 18, size at 22, name length at 26 and extra length at 28.
    // The name starts at 30.
    EXPECT_EQ(get32(b, 0), 0x04034B50u);
    EXPECT_EQ(get16(b, 4), 20); // version needed
    EXPECT_EQ(get16(b, 6), 0);  // level 6: no option bits
    EXPECT_EQ(get16(b, 8), 8);  // deflate
    EXPECT_EQ(get32(b, 14), crc);
    EXPECT_EQ(get32(b, 22), 1000u);
    EXPECT_EQ(get16(b, 26), 5); // "x.txt"
    // Extended timestamp (modification and access time) and Unix owner, as
    // Info-ZIP writes them: 4 + 9 and 4 + 11 bytes.
    EXPECT_EQ(get16(b, 28), 28);
    // The extra field starts at 30 + 5 = 35. The timestamp block (id 0x5455, 9 data bytes) has
    // flag byte 0x03, meaning modification and access times follow.
    EXPECT_EQ(get16(b, 35), 0x5455);
    EXPECT_EQ(get16(b, 37), 9);
    EXPECT_EQ(b[39], 0x03);
    // The owner block starts at 35 + 4 + 9 = 48.
    EXPECT_EQ(get16(b, 48), 0x7875);
    EXPECT_EQ(get16(b, 50), 11);
    const std::uint32_t packed = get32(b, 18);
    // The central record follows the compressed data directly: header 30, name 5, extra 28, then
    // the packed bytes.
    const std::size_t central = 30 + 5 + 28 + packed;
    EXPECT_EQ(get32(b, central), 0x02014B50u);
    EXPECT_EQ(get16(b, central + 4), 0x032D);
    EXPECT_EQ(get32(b, central + 16), crc);
    // 24 = (4 + 5) + (4 + 11). The central copy of the timestamp keeps only the flag byte and the
    // modification time.
    EXPECT_EQ(get16(b, central + 30), 24); // the timestamp without the access time, the owner
    EXPECT_EQ(get16(b, central + 36), 0);  // internal attributes
    // The central header is 46 bytes, followed by the 5-byte name and the 24-byte extra. After
    // that comes the 22-byte end record with no archive comment.
    const std::size_t end = central + 46 + 5 + 24;
    ASSERT_EQ(b.size(), end + 22);
    EXPECT_EQ(get32(b, end), 0x06054B50u);
    // End-record fields: total entry count at +10 and the central directory's offset at +16.
    EXPECT_EQ(get16(b, end + 10), 1);
    EXPECT_EQ(get32(b, end + 16), central);
}

TEST(ZipWriter, LevelsMethodsAndFlagBits)
{
    struct Case {
        int level;
        const char* file;
        std::uint16_t method;
        std::uint16_t optionBits; // flag bits 1-2
    };
    // Bits 1–2 of the deflate flags: 4 for levels 0–2, 0 for 3–7 and 2 for 8–9. Level 0, and a
    // name in NoCompressList, store the data (method 0) but still set these bits by level.
    const Case cases[] = {
        {0, "a.txt", 0, 4}, {1, "a.txt", 8, 4}, {2, "a.txt", 8, 4}, {3, "a.txt", 8, 0}, {6, "a.txt", 8, 0},
        {7, "a.txt", 8, 0}, {8, "a.txt", 8, 2}, {9, "a.txt", 8, 2}, {9, "b.jpg", 0, 2}, {1, "b.jpg", 0, 4},
    };
    TempDir dir;
    const std::string root = makeSource(dir, {{"a.txt", textOf(20000)}, {"b.jpg", textOf(3000)}});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.level) + " " + c.file);
        // Each case writes its own archive, so no run updates a previous one.
        const std::string name = dir.file(std::to_string(c.level) + c.file + ".zip");
        TDADEve zip;
        relativeTo(zip, root);
        zip.PackLevel = c.level;
        // The upper-case pattern matches "b.jpg", so the list is matched without regard to case.
        zip.NoCompressList = {"*.JPG"};
        zip.SetZipName(name);
        ASSERT_EQ(zipLines(zip, root, {c.file}), 1);
        const auto entries = readBack(name);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].method, c.method);
        EXPECT_EQ(entries[0].flags & 6, c.optionBits);
    }
}

TEST(ZipWriter, EmptyListGivesAnEmptyArchive)
{
    TempDir dir;
    TDADEve zip;
    zip.SetZipName(dir.file("empty.zip"));
    EXPECT_EQ(zip.Zip(), 0);
    const auto b = testing_support::readFileBytes(dir.file("empty.zip"));
    // 22 bytes is the end record alone, with no entries.
    ASSERT_EQ(b.size(), 22u);
    EXPECT_EQ(get32(b, 0), 0x06054B50u);

    // Without an archive name Zip returns 0, yet it still empties its list.
    TDADEve blank; // no name: nothing happens
    blank.FilesList = {dir.file("x")};
    EXPECT_EQ(blank.Zip(), 0);
    EXPECT_TRUE(blank.FilesList.empty());
}

TEST(ZipWriter, UpdateKeepsEntriesWhoseFilesAreNotNewer)
{
    TempDir dir;
    const std::string root = makeSource(dir, {{"a", "aaa"}, {"b", "bbb"}, {"c", "ccc"}});
    const std::string name = dir.file("u.zip");
    ASSERT_EQ(zipWith(name, root, {"a", "b", "c"}), 3);
    setMTime(dir.write("src/b", "new b"), T0 + 10); // newer
    setMTime(dir.write("src/c", "same c"), T0);     // the same second
    setMTime(dir.write("src/d", "ddd"), T0);        // new file

    TDADEve zip;
    relativeTo(zip, root);
    zip.SetZipName(name);
    Log log;
    log.attach(zip);
    // The list order d, c, b, a is ignored. Existing entries are visited in archive order: a and c
    // (same second) are kept, b is replaced. The new d is appended last. Only replaced and added
    // entries count, so the result is 2.
    EXPECT_EQ(zipLines(zip, root, {"d", "c", "b", "a"}), 2);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"keep:0", "replace:1", "end:b", "keep:2", "end:d"}));
    const auto entries = readBack(name);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].name + entries[1].name + entries[2].name + entries[3].name, "abcd");
    EXPECT_EQ(entries[1].data, "new b");
    EXPECT_EQ(entries[2].data, "ccc");
    expectPeersAccept(name);
}

TEST(ZipWriter, ReplaceAndFreshen)
{
    TempDir dir;
    const std::string root = makeSource(dir, {{"a", "aaa"}, {"b", "bbb"}});
    const std::string name = dir.file("r.zip");
    ASSERT_EQ(zipWith(name, root, {"a", "b"}), 2);
    dir.write("src/c", "ccc");
    {
        // Replace recompresses every matching file whatever its time.
        TDADEve zip;
        relativeTo(zip, root);
        zip.ZipAction = zaReplace;
        zip.SetZipName(name);
        // Both listed entries count even though no time changed; their order in the archive stays
        // a, b. The unlisted c is not added.
        EXPECT_EQ(zipLines(zip, root, {"b", "a"}), 2);
        EXPECT_EQ(entryNames(name), (std::vector<std::string>{"a", "b"}));
    }
    setMTime(dir.write("src/a", "new a"), T0 + 100);
    {
        // Freshen on a writer that never read the archive: it is read for
        // the lookup, "a" is freshened and "c" is not added.
        TDADEve zip;
        relativeTo(zip, root);
        zip.ZipAction = zaFreshen;
        zip.SetZipName(name);
        Log log;
        log.attach(zip);
        // Freshen adds nothing new, so c is skipped before the archive is walked. The result
        // counts only the replaced a.
        EXPECT_EQ(zipLines(zip, root, {"a", "b", "c"}), 1);
        EXPECT_EQ(log.lines, (std::vector<std::string>{"skip6:c", "replace:0", "end:a", "keep:1"}));
    }
    const auto entries = readBack(name);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].data, "new a");
}

TEST(ZipWriter, DuplicateNamesAndStartZipAnswers)
{
    TempDir dir;
    const std::string root = makeSource(dir, {{"one/x.txt", "1"}, {"two/x.txt", "2"}, {"y", "y"}, {"z", "z"}});
    TDADEve zip;
    // Without relativeTo no paths are stored, so both x.txt files map to the stored name "x.txt".
    zip.DoProcessMessages = false;
    zip.SetZipName(dir.file("d.zip"));
    Log log;
    log.attach(zip);
    // Setting skip drops a file. Changing the header's filename changes the stored name, while the
    // end event still reports the source path ("end:z").
    zip.OnStartZip = [](TDADEve&, const std::string& path, format::TZipHeaderInfo& header, bool& skip) {
        if (path.ends_with("/y")) {
            skip = true;
        }
        if (path.ends_with("/z")) {
            header.set_filename("renamed");
        }
    };
    // Without stored paths both x.txt map to the same name.
    EXPECT_EQ(zipLines(zip, root, {"one/x.txt", "two/x.txt", "y", "z", "one/"}), 2);
    // The second x.txt is skipped as a duplicate. The directory line "one/" leaves no log line and
    // no entry.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"end:x.txt", "skip1:x.txt", "skip7:y", "end:z"}));
    const auto entries = readBack(dir.file("d.zip"));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].data, "1");
    EXPECT_EQ(entries[1].name, "renamed");
}

TEST(ZipWriter, AReplacementThatCannotBeAddedKeepsTheOldEntry)
{
    TempDir dir;
    const std::string root = makeSource(dir, {{"a", "old a"}, {"b", "old b"}});
    const std::string name = dir.file("k.zip");
    ASSERT_EQ(zipWith(name, root, {"a", "b"}), 2);
    setMTime(dir.write("src/a", "new a"), T0 + 10);
    setMTime(dir.write("src/b", "new b"), T0 + 10);
    TDADEve zip;
    relativeTo(zip, root);
    zip.SetZipName(name);
    Log log;
    log.attach(zip);
    // Skipping a's replacement makes the writer log keep:0 after replace:0, so the old a survives
    // while b is still replaced.
    zip.OnStartZip = [](TDADEve&, const std::string& path, format::TZipHeaderInfo&, bool& skip) {
        skip = path.ends_with("/a");
    };
    EXPECT_EQ(zipLines(zip, root, {"a", "b"}), 1);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"replace:0", "skip7:a", "keep:0", "replace:1", "end:b"}));
    const auto entries = readBack(name);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].data, "old a");
    EXPECT_EQ(entries[1].data, "new b");
}

TEST(ZipWriter, EntriesOfAnOldArchiveAreKeptWhateverTheirNames)
{
    KASTELLO_REQUIRE_PROGRAM("python3");
    // Names that differ only in case are different files on Linux; an exact
    // duplicate (another archiver made it) is carried over as it is.
    TempDir dir;
    const std::string name = dir.file("dup.zip");
    // Python writes two names that differ only in case and an exact duplicate "x". The writer must
    // carry all of them over.
    ASSERT_EQ(run("python3 -W ignore -c 'import sys, zipfile\n"
                  "with zipfile.ZipFile(sys.argv[1], \"w\") as z:\n"
                  "    [z.writestr(n, n + \"!\") for n in (\"a\", \"A\", \"x\", \"x\")]' '" +
                  name + "'"),
              0);
    dir.write("new", "n");
    TDADEve zip;
    prepare(zip, dir.path(), name, {dir.file("new")});
    ASSERT_EQ(zip.Zip(), 1);
    // The old entries keep their order and their duplicates; the new file is appended after them.
    EXPECT_EQ(entryNames(name), (std::vector<std::string>{"a", "A", "x", "x", "new"}));
    expectPeersAccept(name);
}

TEST(ZipWriter, NothingToDoLeavesTheArchiveAlone)
{
    TempDir dir;
    const std::string root = makeSource(dir, {{"a", "aaa"}});
    const std::string name = dir.file("n.zip");
    TDADEve zip;
    relativeTo(zip, root);
    zip.SetZipName(name);
    ASSERT_EQ(zipLines(zip, root, {"a"}), 1);
    // A known mtime, together with the inode, shows afterwards whether the archive file was
    // rewritten or replaced.
    setMTime(name, T0);
    struct stat before {};
    ASSERT_EQ(::stat(name.c_str(), &before), 0);

    // The same file with the same time is neither new nor newer, so nothing is written.
    EXPECT_EQ(zipLines(zip, root, {"a"}), 0);
    EXPECT_EQ(zip.Zip(), 0);
    struct stat after {};
    ASSERT_EQ(::stat(name.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtime, before.st_mtime);
    // The writer's directory still holds the single entry after the two runs that did nothing.
    EXPECT_EQ(zip.Count(), 1);
}

TEST(ZipWriter, CommentsSurviveRewrites)
{
    TempDir dir;
    const std::string root = makeSource(dir, {{"a", "aaa"}, {"b", "bbb"}});
    const std::string name = dir.file("c.zip");
    {
        TDADEve zip;
        relativeTo(zip, root);
        zip.SetZipName(name);
        zip.SetZipComment("Sicherung vom Montag");
        ASSERT_EQ(zipLines(zip, root, {"a"}), 1);
        // A successful Zip clears the modified state, and the archive comment stays readable from
        // the writer.
        EXPECT_FALSE(zip.IsModified());
        EXPECT_EQ(zip.ZipComment(), "Sicherung vom Montag");
    }
    {
        // An entry comment and a new archive comment, set on an archive that
        // was never read: the empty list rewrites it with both.
        TDADEve zip;
        zip.SetZipName(name);
        // The directory has to be read before an entry comment can be set by index.
        zip.ReadZip();
        zip.SetFileComment(0, "erste Datei");
        EXPECT_TRUE(zip.IsModified());
        EXPECT_EQ(zip.Zip(), 0);
    }
    {
        TDADEve zip;
        relativeTo(zip, root);
        zip.SetZipName(name);
        // The new archive comment replaces "Sicherung vom Montag" on this update. The entry
        // comment set above is carried over with entry a.
        zip.SetZipComment("Dienstag");
        ASSERT_EQ(zipLines(zip, root, {"b"}), 1);
    }
    reader::TZEZIrUzo check;
    check.SetZipName(name);
    check.ReadZip();
    EXPECT_EQ(check.ZipComment(), "Dienstag");
    ASSERT_EQ(check.Count(), 2);
    EXPECT_EQ(check.FileComment(0), "erste Datei");
    expectPeersAccept(name);
}

TEST(ZipWriter, NamesInUtf8AndInOtherBytes)
{
    TempDir dir;
    const std::string utf8 = "Gr\xC3\xBC\xC3\x9F"
                             "e.txt"; // "Grüße.txt"
    const std::string cp850 = "Gr\x81\xE1"
                              "e.txt"; // the same in code page 850: not UTF-8
    const std::string root = makeSource(dir, {{utf8, "u"}, {cp850, "c"}, {"plain.txt", "p"}});
    TDADEve zip;
    relativeTo(zip, root);
    zip.SetZipName(dir.file("names.zip"));
    ASSERT_EQ(zipLines(zip, root, {utf8, cp850, "plain.txt"}), 3);
    const auto entries = readBack(dir.file("names.zip"));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, utf8);
    // Bit 11 (0x0800) marks a UTF-8 name. It is set only for the valid non-ASCII UTF-8 name; the
    // code-page bytes are stored unchanged without it, and a plain ASCII name does not get it.
    EXPECT_EQ(entries[0].flags & 0x0800, 0x0800);
    EXPECT_EQ(entries[1].name, cp850);
    EXPECT_EQ(entries[1].flags & 0x0800, 0);
    EXPECT_EQ(entries[2].flags & 0x0800, 0);
}

TEST(ZipWriter, StreamsAndMemoryBlocks)
{
    TempDir dir;
    const std::string name = dir.file("s.zip");
    TDADEve zip;
    zip.DoProcessMessages = false;
    zip.SetZipName(name);
    const std::string block = textOf(10000);
    // The block is stored under "mem.txt". The surrounding spaces are dropped, which is why the
    // stream below with that name replaces this entry in place.
    EXPECT_EQ(zip.ZipFromBuffer({reinterpret_cast<const std::uint8_t*>(block.data()), block.size()}, " mem.txt "), 1);
    // An empty buffer and a null stream each add nothing and return 0.
    EXPECT_EQ(zip.ZipFromBuffer({}, "x"), 0);
    EXPECT_EQ(zip.ZipFromStream(nullptr, "x"), 0);

    // Two more streams handed over by the event; all three freed by the writer.
    int handedOut = 0;
    // The handler is asked for a further stream after each one. Leaving the stream null ends the
    // sequence: handedOut 1 and 2 yield 100 bytes of '1' and '2' under next1 and next2.
    zip.OnGetNextStream = [&](TDADEve&, platform::Stream*& stream, std::string& next) {
        if (handedOut < 2) {
            ++handedOut;
            stream =
                new platform::MemoryStream(std::vector<std::uint8_t>(100, static_cast<std::uint8_t>('0' + handedOut)));
            next = "next" + std::to_string(handedOut);
        }
    };
    auto* first = new platform::MemoryStream(std::vector<std::uint8_t>{'s', 't'});
    first->seek(1, platform::soBeginning); // read from position 0 all the same
    // The count of 3 is this stream plus the two handed out by the event.
    EXPECT_EQ(zip.ZipFromStream(first, "mem.txt", true), 3);
    const auto entries = readBack(name);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "mem.txt"); // replaced in place
    EXPECT_EQ(entries[0].data, "st");
    // 0x20 is the DOS archive bit. The high half is a regular file with mode 0644, since a stream
    // has no file mode of its own.
    EXPECT_EQ(entries[0].external, 0x20u | (0100644u << 16));
    EXPECT_EQ(entries[2].data, std::string(100, '2'));
}

// A stream that claims more bytes than it delivers.
class ShortStream : public platform::MemoryStream {
public:
    using MemoryStream::MemoryStream;
    // Reports 1000 bytes more than the stream can deliver, so the writer runs out of data before
    // the announced size.
    std::int64_t size() override { return MemoryStream::size() + 1000; }
};

TEST(ZipWriter, ASourceThatShrinksIsReportedAndRecordsWhatWasRead)
{
    TempDir dir;
    TDADEve zip;
    zip.DoProcessMessages = false;
    zip.SetZipName(dir.file("short.zip"));
    std::vector<int> messages;
    zip.OnHandleMessage = [&](reader::TZEZIrUzo&, int id, const std::string&, const std::string& name, unsigned,
                              int& result) {
        messages.push_back(id);
        EXPECT_EQ(name, "short");
        // IDOK lets the writer go on after the message instead of failing the entry.
        result = reader::IDOK;
    };
    ShortStream stream(std::vector<std::uint8_t>(5000, 'x'));
    EXPECT_EQ(zip.ZipFromStream(&stream, "short"), 1);
    EXPECT_EQ(messages, std::vector<int>{writer::MsgSourceShrank});
    const auto entries = readBack(dir.file("short.zip"));
    ASSERT_EQ(entries.size(), 1u);
    // The entry holds the 5000 bytes actually read, not the announced size.
    EXPECT_EQ(entries[0].data, std::string(5000, 'x'));
}

TEST(ZipWriter, ArchiveInACallersStream)
{
    TempDir dir;
    const std::string root = makeSource(dir, {{"a", "aaa"}, {"b", "bbb"}});
    platform::MemoryStream archiveStream;
    TDADEve zip;
    relativeTo(zip, root);
    // The archive lives in the caller's stream instead of a file, so no archive name is set.
    zip.SetArchiveStream(&archiveStream);
    ASSERT_EQ(zipLines(zip, root, {"a"}), 1);
    // The second run finds the archive already in the stream and adds b to it.
    ASSERT_EQ(zipLines(zip, root, {"b"}), 1); // rewritten through memory
    // The stream's bytes are copied to a file so the file-based reader can check them.
    writeFileBytes(dir.file("copy.zip"), archiveStream.data());
    EXPECT_EQ(entryNames(dir.file("copy.zip")), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(zip.Count(), 2);
}

} // namespace
