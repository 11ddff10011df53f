// SPDX-License-Identifier: GPL-3.0-or-later
// Split sets: parts found by both naming styles, and the directory copy
// (".zfc") of a set whose last part is missing.
#include "archive/format/byte_cursor.h"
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

// A set written by Info-ZIP zip -s 64k: backup.z01, backup.z02, ..., backup.zip.
int makeSplitSet(const testing_support::TempDir& dir)
{
    // The 300000 characters of noise and the 90000-byte slice are sized so that the zipped set
    // cannot fit into two 64k parts.
    std::string noise;
    std::uint32_t x = 99;
    for (int i = 0; i < 300000; ++i) {
        // A linear congruential step with a fixed seed, so every run builds the same set.
        x = x * 1664525u + 1013904223u;
        // The shift keeps the top four bits (0 to 15), so each character is one of 'a' to 'p';
        // text from only sixteen letters still compresses poorly enough to need several parts.
        noise += static_cast<char>('a' + (x >> 28));
    }
    writeTree(dir.path(),
              {{"src/rauschen.txt", noise}, {"src/klein.txt", "klein"}, {"src/mehr.txt", noise.substr(0, 90000)}});
    std::string log;
    // The shell changes into the temporary directory first, so the parts are created there and the
    // stored names start with "src/".
    EXPECT_EQ(testing_support::runCommand("cd '" + dir.path() + "' && zip -qr -s 64k backup.zip src", &log), 0) << log;
    int parts = 0;
    for (const auto& e : fs::directory_iterator(dir.path())) {
        // rfind with position 0 only matches at the start, so this counts every file whose name
        // begins with "backup.", including backup.zip itself; for z01, z02 and zip the result is
        // 3.
        if (e.path().filename().string().rfind("backup.", 0) == 0) {
            ++parts;
        }
    }
    return parts;
}

void expectExtracts(TZEZIrUzo& zip, const testing_support::TempDir& dir, const std::string& out)
{
    // The archive is checked before the extraction, so a set whose parts were not all found fails
    // here already.
    EXPECT_TRUE(zip.CheckArchive());
    testing_support::setUpExtraction(zip, dir.file(out));
    // UnZip returns how many entries were written, so it must equal the number of entries in the
    // directory.
    EXPECT_EQ(zip.UnZip(), zip.Count());
    std::string log;
    // diff -r exits with 0 only if both trees have the same files with the same bytes.
    EXPECT_EQ(testing_support::runCommand("diff -r '" + dir.file("src") + "' '" + dir.file(out + "/src") + "'", &log),
              0)
        << log;
}

} // namespace

TEST(ReaderParts, StandardAndClassicPartNames)
{
    KASTELLO_REQUIRE_PROGRAM("zip");
    testing_support::TempDir dir;
    const int parts = makeSplitSet(dir);
    // At least three parts means at least two .zNN files beside backup.zip, so the renaming below
    // moves more than one part.
    ASSERT_GE(parts, 3);

    TZEZIrUzo zip;
    zip.SetZipName(dir.file("backup.zip"));
    zip.ReadZip();
    EXPECT_EQ(zip.NumDisks(), parts);
    EXPECT_EQ(zip.MultiMode, archive::reader::mmBlocks);
    expectExtracts(zip, dir, "standard");

    // The same set named backup.001 ... backup.00N.
    for (int i = 1; i < parts; ++i) {
        char from[32];
        char to[32];
        // Part i of the standard names becomes part i of the numbered names; for three parts z01
        // becomes 001 and z02 becomes 002, while backup.zip becomes 003 below.
        std::snprintf(from, sizeof from, "backup.z%02d", i);
        std::snprintf(to, sizeof to, "backup.%03d", i);
        fs::rename(dir.file(from), dir.file(to));
    }
    char last[32];
    std::snprintf(last, sizeof last, "backup.%03d", parts);
    // The last part takes the highest number, so with three parts the set is backup.001,
    // backup.002, backup.003.
    fs::rename(dir.file("backup.zip"), dir.file(last));
    TZEZIrUzo classic;
    // bmClassic must be set before SetZipName and ReadZip so that the reader looks for the other
    // parts by numbered names.
    classic.BlockMode = archive::reader::bmClassic;
    classic.SetZipName(dir.file(last));
    classic.ReadZip();
    EXPECT_EQ(classic.NumDisks(), parts);
    expectExtracts(classic, dir, "classic");

    // Without the naming style the parts are not found.
    TZEZIrUzo wrong;
    wrong.SetZipName(dir.file(last));
    wrong.ReadZip();
    // The directory can still be read from the last part, so the failure to open a missing part
    // only shows once the data is checked.
    EXPECT_THROW((void)wrong.CheckArchive(), platform::EFOpenError);
}

TEST(ReaderParts, DirectoryCopyOfASetWithoutItsLastPart)
{
    KASTELLO_REQUIRE_PROGRAM("zip");
    testing_support::TempDir dir;
    const int parts = makeSplitSet(dir);
    ASSERT_GE(parts, 3);
    // The copy holds the central directory and the end record of the set.
    TZEZIrUzo full;
    full.SetZipName(dir.file("backup.zip"));
    full.ReadZip();
    const int count = full.Count();
    const auto lastPart = testing_support::readFileBytes(dir.file("backup.zip"));
    // Starts at the end of the file so that the assertion below fails if no central directory
    // signature (0x02014B50) is found in the last part.
    std::size_t central = lastPart.size();
    for (std::size_t i = 0; i + 4 <= lastPart.size(); ++i) {
        if (archive::format::loadLe32(&lastPart[i]) == 0x02014B50) {
            central = i;
            break;
        }
    }
    ASSERT_LT(central, lastPart.size());
    // The copy holds everything from the first central directory record to the end of backup.zip,
    // which includes the end record.
    dir.write("erster.zfc", std::string(lastPart.begin() + static_cast<std::ptrdiff_t>(central), lastPart.end()));
    // Only the first part is given under the new name, with the directory copy beside it and no
    // other part.
    fs::copy_file(dir.file("backup.z01"), dir.file("erster.zip"));

    TZEZIrUzo zip;
    zip.SetZipName(dir.file("erster.zip"));
    zip.ReadZip();
    // The entry count and the first name can only match the full set if the directory was taken
    // from erster.zfc.
    ASSERT_EQ(zip.Count(), count);
    EXPECT_FALSE(zip.ImproperZip());
    EXPECT_EQ(zip.FullName(0), full.FullName(0));
}
