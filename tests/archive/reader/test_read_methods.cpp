// SPDX-License-Identifier: GPL-3.0-or-later
// Entries packed with Deflate64, bzip2, LZMA, XZ, Zstandard and PPMd by the
// peer tools (or packed by the test where no peer writes the method): they
// test clean and extract byte for byte, damaged data fail their entry alone,
// and data that give more than stated or more than the run's limit stop.
#include "archive/reader/fault_texts.h"
#include "archive/reader/zip_reader.h"
#include "tests/archive/reader/reader_test_support.h"
#include "tests/support/archive_reading.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>

using archive::reader::TZEZIrUzo;
using namespace reader_testing;
namespace fs = std::filesystem;

namespace {

struct MethodCase {
    const char* what;
    const char* program; // skipped when missing
    const char* make;    // shell command in the test folder: writes a.zip from src/
    std::uint16_t method;
    const char* probe;           // an entry that has the method
    const char* check = nullptr; // a peer's test of the archive made here (run when 7zz is there)
};

#define SEVEN(args) "7zz a -tzip " args " a.zip src >/dev/null"
#define SCRIPT(args) "python3 '" KASTELLO_METHOD_ARCHIVES "' . " args

const MethodCase kMethods[] = {
    {"7-Zip Deflate64", "7zz", SEVEN("-mm=Deflate64 -mx9"), 9, "src/text.txt"},
    {"7-Zip BZip2", "7zz", SEVEN("-mm=BZip2"), 12, "src/text.txt"},
    {"7-Zip LZMA", "7zz", SEVEN("-mm=LZMA"), 14, "src/text.txt"},
    {"7-Zip XZ", "7zz", SEVEN("-mm=XZ"), 95, "src/text.txt"},
    {"7-Zip PPMd, default order and memory", "7zz", SEVEN("-mm=PPMd"), 98, "src/text.txt"},
    {"7-Zip PPMd, order 2, 1 MiB", "7zz", SEVEN("-mm=PPMd -mo=2 -mmem=1m"), 98, "src/text.txt"},
    {"7-Zip PPMd, order 8, 16 MiB", "7zz", SEVEN("-mm=PPMd -mo=8 -mmem=16m"), 98, "src/text.txt"},
    {"7-Zip PPMd, order 16, 64 MiB", "7zz", SEVEN("-mm=PPMd -mo=16 -mmem=64m"), 98, "src/text.txt"},
    {"zipfile bzip2", "python3", SCRIPT("zipfile-bzip2"), 12, "src/one"},
    {"zipfile LZMA", "python3", SCRIPT("zipfile-lzma"), 14, "src/one"},
    {"XZ packed by liblzma", "python3", SCRIPT("craft-xz"), 95, "src/empty"},
    {"Zstandard packed by zstd", "zstd", SCRIPT("craft-zstd"), 93, "src/one"},
    {"Deflate64 over the whole window, long lengths", "python3", SCRIPT("craft-deflate64"), 9, "src/window.bin",
     "7zz t a.zip"},
};

// The cases' archives, made once for all tests: folder <n>/ holds src/ and
// a.zip of case n.
const testing_support::TempDir& madeArchives()
{
    static const testing_support::TempDir dir;
    static bool made = false;
    if (!made) {
        made = true;
        std::string log;
        EXPECT_EQ(
            testing_support::runCommand("cd '" + dir.path() + "' && mkdir base && cd base && " SCRIPT("sources"), &log),
            0)
            << log;
        for (std::size_t n = 0; n < std::size(kMethods); ++n) {
            if (!testing_support::haveProgram(kMethods[n].program)) {
                continue;
            }
            const std::string sub = dir.file(std::to_string(n));
            EXPECT_EQ(testing_support::runCommand("mkdir '" + sub + "' && cp -r '" + dir.file("base/src") + "' '" +
                                                      sub + "/' && cd '" + sub + "' && " + kMethods[n].make,
                                                  &log),
                      0)
                << kMethods[n].what << log;
        }
    }
    return dir;
}

// Copies case n's src/ and a.zip into dir.
void takeArchive(const testing_support::TempDir& dir, std::size_t n)
{
    const std::string from = madeArchives().file(std::to_string(n));
    ASSERT_EQ(testing_support::runCommand("cp -r '" + from + "/src' '" + from + "/a.zip' '" + dir.path() + "/'"), 0);
}

int indexOf(TZEZIrUzo& zip, const std::string& name)
{
    for (int i = 0; i < zip.Count(); ++i) {
        if (zip.FullName(i) == name) {
            return i;
        }
    }
    return -1;
}

struct BombCase {
    const char* method;
    const char* program;
};

const BombCase kBombs[] = {{"deflate64", "python3"}, {"bzip2", "python3"}, {"lzma", "python3"},
                           {"xz", "python3"},        {"zstd", "zstd"},     {"ppmd", "7zz"}};

} // namespace

TEST(ReadMethods, PeerArchivesTestCleanAndExtractByteForByte)
{
    for (std::size_t n = 0; n < std::size(kMethods); ++n) {
        const MethodCase& c = kMethods[n];
        SCOPED_TRACE(c.what);
        if (!testing_support::haveProgram(c.program)) {
            std::cout << "[ SKIPPED  ] " << c.what << ": " << c.program << " is not installed\n";
            continue;
        }
        testing_support::TempDir dir;
        takeArchive(dir, n);
        TZEZIrUzo zip;
        Recorder rec(zip, dir.file("a.zip"));
        zip.ReadZip();
        const int probe = indexOf(zip, c.probe);
        ASSERT_GE(probe, 0);
        EXPECT_EQ(zip.Entry(probe).compression_method(), c.method);
        EXPECT_TRUE(zip.CheckArchive()) << testing::PrintToString(rec.events);
        testing_support::setUpExtraction(zip, dir.file("out"));
        EXPECT_EQ(zip.UnZip(), zip.Count()) << testing::PrintToString(rec.events);
        if (c.check != nullptr && testing_support::haveProgram("7zz")) {
            std::string log;
            EXPECT_EQ(testing_support::runCommand("cd '" + dir.path() + "' && " + c.check, &log), 0) << log;
        }
        EXPECT_EQ(filesOf(readTree(dir.file("out/src"))), filesOf(readTree(dir.file("src"))));
    }
}

// Bytes changed in the middle of an entry's data: that entry fails with a
// German reason, the others extract.
TEST(ReadMethods, DamagedDataFailTheirEntryAlone)
{
    for (std::size_t n = 0; n < std::size(kMethods); ++n) {
        const MethodCase& c = kMethods[n];
        SCOPED_TRACE(c.what);
        if (!testing_support::haveProgram(c.program)) {
            std::cout << "[ SKIPPED  ] " << c.what << ": " << c.program << " is not installed\n";
            continue;
        }
        testing_support::TempDir dir;
        takeArchive(dir, n);
        const std::string victim = std::string(c.probe) == "src/window.bin" ? c.probe : "src/text.txt";
        std::string log;
        ASSERT_EQ(testing_support::runCommand("cd '" + dir.path() + "' && " SCRIPT("damage") " " + victim, &log), 0)
            << log;
        TZEZIrUzo zip;
        Recorder rec(zip, dir.file("a.zip"));
        std::vector<std::string> reasons;
        zip.OnEntryFailed = [&](TZEZIrUzo& z, int index, archive::reader::TEntryFault fault, const std::string& d) {
            rec.failed.emplace_back(fault, z.FullName(index));
            reasons.push_back(archive::reader::entryFaultText(fault, d));
        };
        zip.ReadZip();
        EXPECT_FALSE(zip.CheckArchive());
        ASSERT_EQ(rec.failed.size() + static_cast<std::size_t>(rec.badCrc), 1u) << testing::PrintToString(rec.events);
        if (!rec.failed.empty()) {
            EXPECT_EQ(rec.failed[0].second, victim);
            EXPECT_TRUE(reasons[0] == "komprimierte Daten beschädigt" || reasons[0].starts_with("Größe stimmt nicht"))
                << reasons[0];
        }
        testing_support::setUpExtraction(zip, dir.file("out"));
        EXPECT_EQ(zip.UnZip(), zip.Count() - 1);
        EXPECT_FALSE(fs::exists(dir.file("out/" + victim)));
    }
}

// 40 MiB of zeros in each method: stating 1,000 bytes, the entry stops there
// and fails; stating its size, the run stops at its output limit.
TEST(ReadMethods, BombsStopAtTheStatedSizeAndTheRunLimit)
{
    for (const BombCase& c : kBombs) {
        SCOPED_TRACE(c.method);
        if (!testing_support::haveProgram(c.program)) {
            std::cout << "[ SKIPPED  ] " << c.method << ": " << c.program << " is not installed\n";
            continue;
        }
        testing_support::TempDir dir;
        std::string log;
        ASSERT_EQ(testing_support::runCommand("cd '" + dir.path() + "' && " SCRIPT("bomb") " " + c.method, &log), 0)
            << log;
        {
            TZEZIrUzo zip;
            Recorder rec(zip, dir.file("small.zip"));
            EXPECT_FALSE(zip.CheckArchive());
            ASSERT_EQ(rec.failed.size(), 1u) << testing::PrintToString(rec.events);
            // LZMA's decoder stops at the stated size, where the data are not done.
            EXPECT_TRUE(rec.failed[0].first == archive::reader::efSizeMismatch ||
                        rec.failed[0].first == archive::reader::efDamagedData);
        }
        TZEZIrUzo zip;
        zip.SetZipName(dir.file("bomb.zip"));
        zip.SetDestDir(dir.file("out"));
        zip.DoAll = true;
        zip.MaxOutputRatio = 100;
        EXPECT_THROW(zip.UnZip(), archive::reader::EExtractionLimit);
        EXPECT_FALSE(fs::exists(dir.file("out/src/bomb")));
        zip.MaxOutputRatio = 0;
        EXPECT_TRUE(zip.CheckArchive());
    }
}
