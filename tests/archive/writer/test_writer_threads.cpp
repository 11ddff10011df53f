// SPDX-License-Identifier: GPL-3.0-or-later
// Writing and reading on several threads: the archive's bytes, the events and
// their order are those of a run on the calling thread alone; peers read
// entries deflated whole and in pieces; a cancelled update leaves nothing.
#include "archive/format/errors.h"
#include "archive/writer/fast_deflate.h"
#include "archive/writer/zip_writer.h"
#include "tests/archive/writer/writer_test_support.h"
#include "tests/support/archive_reading.h"
#include "tests/support/temp_dir.h"

#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace {

using namespace archive;
using archive::writer::TDADEve;
using testing_support::TempDir;
using namespace writer_testing;

// Writes the same trees with one thread and with several, compares the results byte for byte, and
// then reads them back with several threads. text supplies repeatable content, writeTree fixes
// names, order and times, and writeEncrypted adds a FixedRandom so that encrypted runs repeat
// exactly. Most tests log events from both thread counts and compare them line by line. Damaged
// archives and cancels check that multithreaded reading and writing fail the same way and leave no
// temporary file.
std::string text(std::size_t n, int seed)
{
    std::string s;
    // Each line's number is (i * 7919 + seed) mod 5003, so the content repeats exactly for a given
    // seed; for seed 3 the first lines carry 3 and then 7922 mod 5003 = 2919.
    for (std::uint64_t i = 0; s.size() < n; ++i) {
        s += "Zeile " + std::to_string((i * 7919 + static_cast<std::uint64_t>(seed)) % 5003) + " der Sicherung, Teil " +
             std::to_string(seed) + ".\n";
    }
    // Lines are appended until there are at least n bytes; resize cuts the last line so the result
    // is exactly n bytes.
    s.resize(n);
    return s;
}

// Longer than a whole buffer: deflated in pieces, one of them incompressible.
std::string longEntry()
{
    // The total is 1.5 × WholeBufferLimit + PieceSize + 5000 bytes, and the seeds 1, 2 and 3 keep
    // each part reproducible and the two text parts distinct.
    return text(writer::WholeBufferLimit, 1) + noise(writer::PieceSize + 5000, 2) +
           text(writer::WholeBufferLimit / 2, 3);
}

// Small files of every kind, a folder entry and one long file in the middle.
std::vector<std::string> writeTree(const TempDir& dir)
{
    std::vector<std::string> files;
    for (int i = 0; i < 12; ++i) {
        // Sizes run 1000, 10000, … up to 100000 bytes, each file seeded by its index.
        files.push_back(dir.write("src/t" + std::to_string(i) + ".txt", text(1000 + i * 9000, i)));
    }
    files.push_back(dir.write("src/leer", ""));
    files.push_back(dir.write("src/rauschen.bin", noise(200000, 7)));
    // bild.jpg holds text; tests that list *.jpg in NoCompressList therefore store it although it
    // would compress.
    files.push_back(dir.write("src/bild.jpg", text(5000, 9)));
    // Inserted at index 6 so the long entry sits among the small ones: t0 to t5 come before it,
    // and every later index shifts by one, which puts bild.jpg at 15.
    files.insert(files.begin() + 6, dir.write("src/gross.txt", longEntry()));
    std::filesystem::create_directories(dir.file("src/ordner"));
    // The trailing slash marks a folder line, which gets no time below.
    files.push_back(dir.file("src/ordner/"));
    for (const std::string& f : files) {
        if (f.back() != '/') {
            // A fixed time keeps archives from separate runs comparable byte for byte.
            setMTime(f, 1700000000);
        }
    }
    return files;
}

TEST(WriterThreads, TheArchiveIsTheSameWithAnyNumberOfThreadsAndPeersReadIt)
{
    TempDir dir;
    const std::vector<std::string> files = writeTree(dir);
    // first is reset for each level, so the one-thread archive of that level is the reference for
    // its two- and eight-thread archives.
    for (const int level : {1, 6, 9}) {
        std::vector<std::uint8_t> first;
        for (const int threads : {1, 2, 8}) {
            SCOPED_TRACE("level " + std::to_string(level) + ", threads " + std::to_string(threads));
            const std::string name = dir.file("l" + std::to_string(level) + "-" + std::to_string(threads) + ".zip");
            TDADEve zip;
            prepare(zip, dir.file("src"), name, files);
            zip.PackLevel = level;
            zip.ThreadCount = threads;
            zip.NoCompressList = {"*.jpg"};
            ASSERT_EQ(zip.Zip(), static_cast<int>(files.size()));
            const auto bytes = testing_support::readFileBytes(name);
            // Only the reference archive is read back and offered to peers; the others need only
            // equal it.
            if (first.empty()) {
                first = bytes;
                const auto entries = readBack(name);
                ASSERT_EQ(entries.size(), files.size());
                for (const EntryView& e : entries) {
                    if (e.name == "gross.txt") {
                        EXPECT_EQ(e.data, longEntry());
                        // Method 8 is deflate: the long entry is compressed, not stored, despite
                        // its noise part.
                        EXPECT_EQ(e.method, 8);
                    }
                }
                expectPeersAccept(name);
            } else {
                EXPECT_TRUE(bytes == first) << "differs from the archive of one thread";
            }
        }
    }
}

// A fixed sequence in place of the system's random generator.
class FixedRandom final : public crypto::RandomSource {
public:
    // One linear congruential step per byte, with bits 16 to 23 of the state as output; every
    // instance starts at 42, so each writer fed a fresh one draws the same bytes.
    void fill(std::span<std::uint8_t> buffer) override
    {
        for (std::uint8_t& b : buffer) {
            m_state = m_state * 1103515245u + 12345u;
            b = static_cast<std::uint8_t>(m_state >> 16);
        }
    }

private:
    std::uint32_t m_state = 42;
};

const char* const kPassword = "Geheim-42";

// The tree of writeTree() encrypted into name with a fixed random source.
void writeEncrypted(const TempDir& dir, const std::vector<std::string>& files, const std::string& name,
                    format::TEncryptStrength strength, int level, int threads)
{
    // A new source for every call restarts the sequence, which is what lets archives made with
    // different thread counts match.
    FixedRandom random;
    TDADEve zip;
    prepare(zip, dir.file("src"), name, files);
    zip.UseRandomSource(random);
    zip.PackLevel = level;
    zip.ThreadCount = threads;
    zip.NoCompressList = {"*.jpg"};
    zip.Password = kPassword;
    zip.EncryptStrength = strength;
    ASSERT_EQ(zip.Zip(), static_cast<int>(files.size()));
}

// The workers encrypt what they deflate (whole short entries, the pieces of
// long ones); the random bytes are still drawn in the order of the entries.
TEST(WriterThreads, EncryptedArchivesAreTheSameWithAnyNumberOfThreads)
{
    TempDir dir;
    const std::vector<std::string> files = writeTree(dir);
    for (const auto strength : {format::esPKStandard, format::esAES256}) {
        // Level 0 is included so that stored entries are encrypted as well.
        for (const int level : {0, 6, 9}) {
            std::vector<std::uint8_t> first;
            for (const int threads : {1, 2, 8}) {
                SCOPED_TRACE("strength " + std::to_string(static_cast<int>(strength)) + ", level " +
                             std::to_string(level) + ", threads " + std::to_string(threads));
                // The name depends only on the thread count, so files are reused across strengths
                // and levels; the remove makes each run create its archive afresh.
                const std::string name = dir.file("e" + std::to_string(threads) + ".zip");
                std::filesystem::remove(name);
                writeEncrypted(dir, files, name, strength, level, threads);
                const auto bytes = testing_support::readFileBytes(name);
                // Later thread counts only compare with the first, so the read-back with the
                // password runs once per strength and level.
                if (!first.empty()) {
                    EXPECT_TRUE(bytes == first) << "differs from the archive of one thread";
                    continue;
                }
                first = bytes;
                const auto entries = readBack(name, kPassword);
                ASSERT_EQ(entries.size(), files.size());
                for (const EntryView& e : entries) {
                    if (e.name == "gross.txt") {
                        EXPECT_EQ(e.data, longEntry());
                    }
                }
            }
        }
    }
}

TEST(WriterThreads, PeersOpenEncryptedArchivesMadeOnWorkers)
{
    KASTELLO_REQUIRE_PROGRAM("7zz");
    TempDir dir;
    const std::vector<std::string> files = writeTree(dir);
    for (const auto strength : {format::esPKStandard, format::esAES256}) {
        SCOPED_TRACE("strength " + std::to_string(static_cast<int>(strength)));
        const std::string name = dir.file("p.zip");
        std::filesystem::remove(name);
        writeEncrypted(dir, files, name, strength, 6, 8);
        std::string log;
        // 7zz t tests every entry with the password; -bso0 and -bsp0 silence normal output and
        // progress, so the log shows only problems.
        EXPECT_EQ(run("7zz t -bd -bso0 -bsp0 -p" + std::string(kPassword) + " '" + name + "' 2>&1", &log), 0) << log;
        if (strength != format::esPKStandard) {
            continue; // Python reads the traditional cipher only
        }
        if (!testing_support::haveProgram("python3")) {
            std::cout << "python3 is not installed: the traditional archive is not checked with zipfile\n";
            continue;
        }
        // testzip returns the first bad name or None, so exit code 1 means some entry failed.
        EXPECT_EQ(run("python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); z.setpassword(b\"" +
                          std::string(kPassword) + "\"); sys.exit(1 if z.testzip() else 0)' '" + name + "' 2>&1",
                      &log),
                  0)
            << log;
    }
}

// Split parts: entries made ahead by the workers go through the same
// temporary entry file into the parts as those made on the calling thread.
TEST(WriterThreads, SplitPartsAreTheSameWithAnyNumberOfThreads)
{
    TempDir dir;
    const std::vector<std::string> files = writeTree(dir);
    std::vector<std::vector<std::vector<std::uint8_t>>> runs;
    for (const int threads : {1, 4}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        const std::string folder = dir.file("split" + std::to_string(threads));
        std::filesystem::create_directories(folder);
        TDADEve zip;
        prepare(zip, dir.file("src"), folder + "/teile.zip", files);
        writer::TMultiZipInfo info = zip.MultiZipInfo();
        // Block mode with 256 KiB parts spreads the tree over more than one part, as the check on
        // runs[0].size() confirms.
        info.MultiMode = reader::mmBlocks;
        info.BlockSize = 256 * 1024;
        zip.SetMultiZipInfo(info);
        zip.ThreadCount = threads;
        ASSERT_EQ(zip.Zip(), static_cast<int>(files.size()));
        std::vector<std::string> parts;
        for (const auto& item : std::filesystem::directory_iterator(folder)) {
            parts.push_back(item.path().string());
        }
        // Sorted so that the parts of the two runs pair up by name.
        std::sort(parts.begin(), parts.end());
        std::vector<std::vector<std::uint8_t>> bytes;
        for (const std::string& part : parts) {
            bytes.push_back(testing_support::readFileBytes(part));
        }
        runs.push_back(std::move(bytes));
    }
    EXPECT_GT(runs[0].size(), 1u);
    EXPECT_TRUE(runs[1] == runs[0]) << "the parts differ from those of one thread";
}

TEST(WriterThreads, EventsArriveInTheOrderOfOneThread)
{
    TempDir dir;
    std::vector<std::string> files = writeTree(dir);
    const std::string base = dir.file("base.zip");
    {
        TDADEve zip;
        prepare(zip, dir.file("src"), base, files);
        // The base archive comes from a single thread, and both update runs start from a copy of
        // it.
        zip.ThreadCount = 1;
        ASSERT_EQ(zip.Zip(), static_cast<int>(files.size()));
    }
    // Newer files replace their entries, new ones follow; a FIFO cannot be
    // read (srFileOpenError), a vanished file is missing.
    for (const int i : {1, 4, 9}) {
        // A later time than the 1700000000 set by writeTree makes these four files newer than
        // their entries in base, so the update replaces them.
        setMTime(dir.file("src/t" + std::to_string(i) + ".txt"), 1800000000);
    }
    setMTime(dir.file("src/gross.txt"), 1800000000);
    std::vector<std::string> more = files;
    more.push_back(dir.write("src/neu1.txt", text(70000, 21)));
    // A named pipe cannot be read as a file; it is listed like any other name.
    ASSERT_EQ(run("mkfifo '" + dir.file("src/rohr") + "'"), 0);
    more.push_back(dir.file("src/rohr"));
    more.push_back(dir.write("src/neu2.txt", text(3000, 22)));
    // fehlt.txt is listed but never written.
    more.push_back(dir.file("src/fehlt.txt"));

    struct Case {
        const char* what;
        bool update;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"add to a new archive, two skipped by OnStartZip", false, files},
        {"update: replaced, kept, added, unreadable and missing files", true, more},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::vector<std::string>> logs;
        std::vector<std::vector<std::uint8_t>> archives;
        for (const int threads : {1, 4}) {
            const std::string name = dir.file("e" + std::to_string(threads) + ".zip");
            // copy_file fails if the target exists, so the remove is needed for the update case
            // too, not just to make the add case create a new archive.
            std::filesystem::remove(name);
            if (c.update) {
                std::filesystem::copy_file(base, name);
            }
            TDADEve zip;
            prepare(zip, dir.file("src"), name, c.lines);
            zip.ThreadCount = threads;
            // Every event as one line, progress included; t3 and t8 are skipped.
            std::vector<std::string> log;
            const auto leaf = [](const std::string& f) { return std::filesystem::path(f).filename().string(); };
            zip.OnStartZipInfo = [&log](TDADEve&, int n, std::int64_t, format::TEndCentral&, bool&) {
                log.push_back("info " + std::to_string(n));
            };
            zip.OnStartZip = [&log, leaf](TDADEve&, const std::string& f, format::TZipHeaderInfo&, bool& skip) {
                // Setting skip keeps t3 and t8 out, and the log records the decision for every
                // file offered.
                skip = leaf(f) == "t3.txt" || leaf(f) == "t8.txt";
                log.push_back(leaf(f) + (skip ? " skipped" : " started"));
            };
            zip.OnEndZip = [&log, leaf](TDADEve&, const std::string& f, std::uint64_t u, std::uint64_t p,
                                        std::int64_t) {
                log.push_back("end " + leaf(f) + " " + std::to_string(u) + " " + std::to_string(p));
            };
            zip.OnUpdate = [&log](TDADEve&, writer::TUpdateAction a, int i) {
                log.push_back(std::string(a == writer::uaKeeping ? "keep " : "replace ") + std::to_string(i));
            };
            zip.OnSkippingFile = [&log](reader::TZEZIrUzo&, TSkipReason r, const std::string& f, int, bool&) {
                log.push_back("skip " + std::to_string(static_cast<int>(r)) + " " +
                              std::filesystem::path(f).filename().string());
            };
            zip.OnNoSuchFile = [&log](TDADEve&, const std::string& f) {
                log.push_back("missing " + std::filesystem::path(f).filename().string());
            };
            zip.OnFilePercentDone = [&log](reader::TZEZIrUzo&, int p) { log.push_back("file% " + std::to_string(p)); };
            zip.OnTotalPercentDone = [&log](reader::TZEZIrUzo&, int p) {
                log.push_back("total% " + std::to_string(p));
            };
            zip.OnZipComplete = [&log](TDADEve&, int n) { log.push_back("complete " + std::to_string(n)); };
            // The result is not checked: the log and the bytes carry the comparison.
            zip.Zip();
            logs.push_back(log);
            archives.push_back(testing_support::readFileBytes(name));
        }
        // Sizes first, then line by line, so a mismatch names the first differing event.
        ASSERT_EQ(logs[1].size(), logs[0].size());
        for (std::size_t i = 0; i < logs[0].size(); ++i) {
            ASSERT_EQ(logs[1][i], logs[0][i]) << "event " << i;
        }
        EXPECT_TRUE(archives[1] == archives[0]);
        const auto has = [&](const std::string& line) {
            return std::find(logs[0].begin(), logs[0].end(), line) != logs[0].end();
        };
        EXPECT_TRUE(has("gross.txt started"));
        if (!c.update) {
            EXPECT_TRUE(has("t3.txt skipped"));
        } else {
            EXPECT_TRUE(has("skip 2 rohr"));
            EXPECT_TRUE(has("missing fehlt.txt"));
            EXPECT_TRUE(has("neu2.txt started"));
            // At least one line starting with "replace" shows that the newer files replaced their
            // entries.
            EXPECT_TRUE(std::find_if(logs[0].begin(), logs[0].end(),
                                     [](const std::string& l) { return l.rfind("replace", 0) == 0; }) != logs[0].end());
        }
    }
}

TEST(WriterThreads, CancelDuringALongEntryLeavesTheOldArchiveAndNoTemporaryFile)
{
    TempDir dir;
    const std::string old = dir.write("src/alt.txt", text(5000, 5));
    const std::string name = dir.file("a.zip");
    {
        TDADEve zip;
        prepare(zip, dir.file("src"), name, {old});
        ASSERT_EQ(zip.Zip(), 1);
    }
    const auto before = testing_support::readFileBytes(name);
    // Three times WholeBufferLimit, so the entry is long enough to report progress several times
    // before it ends.
    const std::string big = dir.write("src/gross.txt", text(3 * writer::WholeBufferLimit, 6));
    std::filesystem::create_directories(dir.file("tmp"));

    TDADEve zip;
    prepare(zip, dir.file("src"), name, {dir.write("src/klein.txt", text(100, 7)), big});
    zip.ThreadCount = 4;
    // The temporary archive goes to tmp, so the final check can see it was removed.
    zip.TempPath = dir.file("tmp");
    bool inBig = false;
    int seen = 0;
    // inBig follows the file being started; klein.txt clears it and big sets it.
    zip.OnStartZip = [&](TDADEve&, const std::string& f, format::TZipHeaderInfo&, bool&) { inBig = f == big; };
    zip.OnFilePercentDone = [&](reader::TZEZIrUzo& z, int percent) {
        // seen++ == 0 cancels only at the first report of 40 percent or more within big; seen
        // keeps counting later reports.
        if (inBig && percent >= 40 && seen++ == 0) {
            z.CancelTheOperation();
        }
    };
    EXPECT_THROW(zip.Zip(), EUserCanceled);
    EXPECT_EQ(seen > 0, true);
    // The old archive is unchanged byte for byte: the update is abandoned, not half applied.
    EXPECT_TRUE(testing_support::readFileBytes(name) == before);
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("tmp")));
}

} // namespace

namespace {

// Nothing half-written stays behind in the folder an extraction wrote to.
void expectNoTemporaryFile(const std::string& folder)
{
    for (const auto& item : std::filesystem::directory_iterator(folder)) {
        // rfind at 0 finds the prefix only at the start of a name; npos means no name begins with
        // it.
        EXPECT_EQ(item.path().filename().string().rfind(".kastello-", 0), std::string::npos) << item.path();
    }
}

// The events of a test and an extraction of name, once with one thread and
// once with four: the same, in the same order. good: entries extracted.
void expectSameEventsWithThreads(const TempDir& dir, const std::string& name, int good,
                                 const std::string& expectedEvent)
{
    std::vector<std::vector<std::string>> logs;
    for (const int threads : {1, 4}) {
        std::vector<std::string> log;
        reader::TZEZIrUzo r;
        r.DoProcessMessages = false;
        r.ThreadCount = threads;
        r.SetZipName(name);
        r.OnStartUnZip = [&log](reader::TZEZIrUzo&, int i, std::string&, bool&) {
            log.push_back("start " + std::to_string(i));
        };
        r.OnEndUnZip = [&log](reader::TZEZIrUzo&, int i, const std::string&) {
            log.push_back("end " + std::to_string(i));
        };
        r.OnBadCRC = [&log](reader::TZEZIrUzo&, std::uint32_t, std::uint32_t, int i) {
            log.push_back("bad crc " + std::to_string(i));
        };
        r.OnSkippingFile = [&log](reader::TZEZIrUzo&, TSkipReason reason, const std::string&, int i, bool&) {
            log.push_back("skip " + std::to_string(i) + " reason " + std::to_string(static_cast<int>(reason)));
        };
        r.OnFilePercentDone = [&log](reader::TZEZIrUzo&, int p) { log.push_back("file% " + std::to_string(p)); };
        r.OnTotalPercentDone = [&log](reader::TZEZIrUzo&, int p) { log.push_back("total% " + std::to_string(p)); };
        // The archive passed in is damaged, so the test must report failure before extraction
        // starts.
        EXPECT_FALSE(r.CheckArchive());
        const std::string out = dir.file("x" + std::to_string(threads));
        // Clearing the folder first keeps files from an earlier case from passing later existence
        // checks.
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        testing_support::setUpExtraction(r, out);
        r.OverwriteMode = reader::Always;
        // Overwriting always avoids any prompt; UnZip returns the number of entries extracted.
        EXPECT_EQ(r.UnZip(), good);
        expectNoTemporaryFile(out);
        logs.push_back(log);
    }
    // The expected event is looked for in the one-thread log only; the line-by-line equality then
    // carries it to four threads.
    EXPECT_NE(std::find(logs[0].begin(), logs[0].end(), expectedEvent), logs[0].end()) << expectedEvent;
    ASSERT_EQ(logs[1].size(), logs[0].size());
    for (std::size_t i = 0; i < logs[0].size(); ++i) {
        ASSERT_EQ(logs[1][i], logs[0][i]) << "event " << i;
    }
}

// The tree of writeTree() in dir/r.zip (JPEG files stored); its files.
std::vector<std::string> writeTreeArchive(const TempDir& dir)
{
    const std::vector<std::string> files = writeTree(dir);
    TDADEve zip;
    prepare(zip, dir.file("src"), dir.file("r.zip"), files);
    zip.NoCompressList = {"*.jpg"};
    // EXPECT rather than ASSERT, because ASSERT macros can only be used in functions that return
    // void.
    EXPECT_EQ(zip.Zip(), static_cast<int>(files.size()));
    return files;
}

TEST(ReaderThreads, TestAndExtractionReportAsOneThreadDoes)
{
    TempDir dir;
    const std::vector<std::string> files = writeTreeArchive(dir);
    const std::string name = dir.file("r.zip");
    const auto pristine = testing_support::readFileBytes(name);
    const auto find = [&](const std::string& marker) {
        const auto at = std::search(pristine.begin(), pristine.end(), marker.begin(), marker.end());
        EXPECT_NE(at, pristine.end()) << marker;
        return static_cast<std::size_t>(at - pristine.begin());
    };
    // "Teil 9." appears in clear only in stored data: bild.jpg holds text(5000, 9) and is stored.
    // The test relies on this match lying in bild.jpg, entry 15.
    const std::size_t storedEntry = find("Teil 9.");
    // The name's first occurrence marks gross.txt's entry; 100000 bytes further on lands inside
    // its compressed data.
    const std::size_t longData = find("gross.txt") + 100000; // the middle of its deflate data
    struct Case {
        const char* what;
        std::size_t at;    // byte changed
        std::uint8_t flip; // by this
        const char* event; // seen in both logs
    };
    // One byte of the stored entry: its CRC fails. One byte in the middle of
    // the long entry's deflate data (decoded by workers with threads): the
    // data break or their CRC fails; either way it fails alone.
    const Case cases[] = {
        {"stored entry", storedEntry, 0x20, "bad crc 15"},
        {"long entry", longData, 0xFF, "start 6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto bytes = pristine;
        // XOR with 0x20 changes one stored byte, while 0xFF inverts every bit of one deflate byte.
        bytes[c.at] ^= c.flip;
        writeFileBytes(name, bytes);
        // writeTree lists 17 files, so 16 entries must extract: only the damaged one fails.
        expectSameEventsWithThreads(dir, name, static_cast<int>(files.size()) - 1, c.event);
        if (c.at == storedEntry) {
            // With bild.jpg failing, the four-thread run still extracts gross.txt whole, and the
            // bad entry leaves no file.
            EXPECT_EQ(fileText(dir.file("x4/gross.txt")), longEntry());
            EXPECT_FALSE(std::filesystem::exists(dir.file("x4/bild.jpg")));
        } else {
            EXPECT_FALSE(std::filesystem::exists(dir.file("x4/gross.txt")));
        }
    }
}

} // namespace

namespace {

// Cancelling while a worker inflates a long entry for the extraction: the
// worker stops, the entry leaves no file and no temporary file behind.
TEST(ReaderThreads, CancelDuringALongEntryLeavesNothing)
{
    TempDir dir;
    writeTreeArchive(dir);
    const std::string name = dir.file("r.zip");
    reader::TZEZIrUzo r;
    // Four threads, so a worker is inflating gross.txt when the cancel arrives.
    r.ThreadCount = 4;
    r.SetZipName(name);
    const std::string out = dir.file("x");
    std::filesystem::create_directories(out);
    r.SetDestDir(out);
    r.DoAll = true;
    r.OverwriteMode = reader::Always;
    bool inLongEntry = false;
    r.OnStartUnZip = [&](reader::TZEZIrUzo&, int, std::string& file, bool&) {
        inLongEntry = file.find("gross.txt") != std::string::npos;
    };
    r.OnFilePercentDone = [&](reader::TZEZIrUzo& sender, int percent) {
        // Cancels on any report of 10 percent or more within gross.txt; the run then throws out of
        // UnZip.
        if (inLongEntry && percent >= 10) {
            sender.CancelTheOperation();
        }
    };
    EXPECT_THROW(r.UnZip(), EUserCanceled);
    // Neither the entry nor a temporary file remains in the output folder.
    EXPECT_FALSE(std::filesystem::exists(out + "/gross.txt"));
    expectNoTemporaryFile(out);
}

} // namespace
