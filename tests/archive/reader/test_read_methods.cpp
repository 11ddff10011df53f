// SPDX-License-Identifier: GPL-3.0-or-later
// Entries packed with Deflate64, bzip2, LZMA, XZ, Zstandard and PPMd by the
// peer tools (or packed by the test where no peer writes the method): they
// test clean and extract byte for byte, damaged data fail their entry alone,
// and data that give more than stated or more than the run's limit stop.
#include "archive/reader/fault_texts.h"
#include "archive/reader/method_decoder.h"
#include "archive/reader/zip_reader.h"
#include "tests/archive/reader/reader_test_support.h"
#include "tests/support/archive_reading.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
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

namespace {

// data deflated by zlib (raw) with the given level and strategy.
std::vector<std::uint8_t> zlibDeflate(const std::vector<std::uint8_t>& data, int level, int strategy)
{
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, strategy), Z_OK);
    std::vector<std::uint8_t> out(deflateBound(&z, static_cast<uLong>(data.size())));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(::deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

struct Inflated {
    archive::reader::DeflateEnd end;
    std::vector<std::uint8_t> data;
    std::vector<std::size_t> blocks; // sizes handed to the sink
};

Inflated inflateInBlocks(const std::vector<std::uint8_t>& packed, std::size_t inSize, std::size_t outSize)
{
    std::vector<std::uint8_t> in(inSize);
    std::vector<std::uint8_t> out(outSize);
    std::size_t at = 0;
    Inflated r{};
    r.end = archive::reader::inflateDeflate(
        in, out,
        [&](std::uint8_t* buffer) {
            const std::size_t n = std::min(inSize, packed.size() - at);
            std::copy_n(packed.begin() + static_cast<std::ptrdiff_t>(at), n, buffer);
            at += n;
            return n;
        },
        [&](std::uint8_t* data, std::size_t n) {
            r.data.insert(r.data.end(), data, data + n);
            r.blocks.push_back(n);
            return true;
        });
    return r;
}

} // namespace

// Long deflated entries are decoded block by block by the same decoder as
// Deflate64: every kind of block zlib writes comes back byte for byte, in
// whole output blocks whatever the input steps; cut and invalid streams are
// told apart.
TEST(ReadMethods, DeflateStreamsInBlocksAsZlibWroteThem)
{
    std::vector<std::uint8_t> data;
    std::uint32_t seed = 7;
    for (int i = 0; i < 300000; ++i) {
        seed = seed * 1103515245u + 12345u;
        const int kind = i / 50000;
        // text-like, runs (matches of 258), noise (stored blocks), ...
        data.push_back(kind % 3 == 0   ? static_cast<std::uint8_t>("Sicherung der Daten "[i % 20])
                       : kind % 3 == 1 ? std::uint8_t{0}
                                       : static_cast<std::uint8_t>(seed >> 24));
    }
    struct Case {
        int level;
        int strategy;
    };
    for (const Case c : {Case{0, Z_DEFAULT_STRATEGY}, Case{1, Z_DEFAULT_STRATEGY}, Case{6, Z_DEFAULT_STRATEGY},
                         Case{9, Z_DEFAULT_STRATEGY}, Case{6, Z_FIXED}, Case{6, Z_HUFFMAN_ONLY}, Case{6, Z_RLE}}) {
        SCOPED_TRACE("level " + std::to_string(c.level) + ", strategy " + std::to_string(c.strategy));
        const std::vector<std::uint8_t> packed = zlibDeflate(data, c.level, c.strategy);
        for (const std::size_t inSize : {std::size_t{1000}, std::size_t{256 * 1024}}) {
            const Inflated r = inflateInBlocks(packed, inSize, 65536);
            EXPECT_EQ(r.end, archive::reader::DeflateEnd::Ended);
            EXPECT_TRUE(r.data == data);
            for (std::size_t i = 0; i + 1 < r.blocks.size(); ++i) {
                EXPECT_EQ(r.blocks[i], 65536u);
            }
        }
        std::vector<std::uint8_t> cut(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packed.size() / 2));
        EXPECT_EQ(inflateInBlocks(cut, 4096, 65536).end, archive::reader::DeflateEnd::Cut);
    }
    // A final fixed-code block: 'a', a match of 3 at the given distance
    // code, end of block. Code 0 (distance 1) makes "aaaa"; code 30 exists
    // only in Deflate64.
    const auto fixedBlock = [](unsigned distanceCode) {
        std::vector<std::uint8_t> out;
        std::uint32_t bits = 0;
        unsigned count = 0;
        const auto put = [&](std::uint32_t value, unsigned n) { // least significant bit first
            bits |= value << count;
            count += n;
            while (count >= 8) {
                out.push_back(static_cast<std::uint8_t>(bits));
                bits >>= 8;
                count -= 8;
            }
        };
        const auto code = [&](std::uint32_t value, unsigned n) { // Huffman codes: most significant bit first
            for (unsigned i = n; i-- > 0;) {
                put((value >> i) & 1u, 1);
            }
        };
        put(1, 1);             // final block
        put(1, 2);             // fixed codes
        code(0x30 + 'a', 8);   // literal 'a'
        code(1, 7);            // length code 257: 3
        code(distanceCode, 5); // distance code
        code(0, 7);            // end of block
        put(0, 7);             // to the byte boundary
        return out;
    };
    const Inflated four = inflateInBlocks(fixedBlock(0), 4096, 65536);
    EXPECT_EQ(four.end, archive::reader::DeflateEnd::Ended);
    EXPECT_EQ(std::string(four.data.begin(), four.data.end()), "aaaa");
    EXPECT_EQ(inflateInBlocks(fixedBlock(30), 4096, 65536).end, archive::reader::DeflateEnd::Damaged);
    const std::vector<std::uint8_t> reservedType = {0x07}; // final block of the reserved type 3
    EXPECT_EQ(inflateInBlocks(reservedType, 4096, 65536).end, archive::reader::DeflateEnd::Damaged);
}
