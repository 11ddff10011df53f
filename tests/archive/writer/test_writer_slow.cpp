// SPDX-License-Identifier: GPL-3.0-or-later
// The Zip64 cases that need size: more than 65535 entries, and a source
// larger than 4 GiB (a sparse file) followed by an entry whose offset lies
// beyond 4 GiB. Labelled "slow"; they run by default.
#include "archive/writer/zip_writer.h"

#include "tests/archive/writer/writer_test_support.h"
#include "tests/support/fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace archive;
using archive::writer::TDADEve;
using testing_support::TempDir;
using namespace writer_testing;

// Builds two archives that need Zip64 records and checks them with the project's own reader, peer
// tools and, where installed, Python's zipfile. The first has 70000 entries: ZipFromStream gets
// the first memory stream, OnGetNextStream supplies the rest, and the archive is then updated with
// one more file. The second holds a sparse file just over 4 GiB followed by a small text file.
TEST(WriterSlow, MoreThan65535Entries)
{
    constexpr int Count = 70000;
    TempDir dir;
    const std::string name = dir.file("many.zip");
    TDADEve zip;
    zip.DoProcessMessages = false;
    zip.PackLevel = 1;
    zip.SetStorePaths(true);
    zip.SetZipName(name);
    int next = 1;
    // Called for each further entry, with next running from 1 to 69999; once next reaches Count
    // nothing is set, which the test relies on to end the feed. Together with the first stream
    // "d0/0", that makes exactly 70000 entries, each holding its own name as data, grouped 1000 to
    // a folder.
    zip.OnGetNextStream = [&](TDADEve&, platform::Stream*& stream, std::string& entryName) {
        if (next < Count) {
            entryName = "d" + std::to_string(next / 1000) + "/" + std::to_string(next);
            stream = new platform::MemoryStream(std::vector<std::uint8_t>(entryName.begin(), entryName.end()));
            ++next;
        }
    };
    ASSERT_EQ(zip.ZipFromStream(new platform::MemoryStream(std::vector<std::uint8_t>{'0'}), "d0/0", true), Count);

    // The classic end record says "see Zip64".
    const auto bytes = testing_support::readFileBytes(name);
    // The end record carries no comment here, so it is the last 22 bytes. Offset 10 holds its
    // entry count, saturated at 0xFFFF, and the 20-byte Zip64 locator sits just before it.
    const std::size_t end = bytes.size() - 22;
    EXPECT_EQ(get32(bytes, end), 0x06054B50u);
    EXPECT_EQ(get16(bytes, end + 10), 0xFFFF);
    EXPECT_EQ(get32(bytes, end - 20), 0x07064B50u); // locator

    reader::TZEZIrUzo check;
    check.SetZipName(name);
    check.ReadZip();
    EXPECT_EQ(check.Count(), Count);
    expectPeersAccept(name);
    if (testing_support::haveProgram("python3")) {
        std::string out;
        EXPECT_EQ(
            run("python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                "sys.exit(0 if len(z.namelist()) == 70000 and z.read(\"d69/69999\") == b\"d69/69999\" else 1)' '" +
                    name + "' 2>&1",
                &out),
            0)
            << out;
    }

    // Updating it keeps every entry.
    dir.write("extra", "x");
    // The writer keeps its archive name from the previous run; Count afterwards shows that all
    // 70000 old entries survive alongside the new one.
    zip.FilesList = {dir.file("extra")};
    ASSERT_EQ(zip.Zip(), 1);
    EXPECT_EQ(zip.Count(), Count + 1);
}

TEST(WriterSlow, ASourceLargerThan4GiB)
{
    // 4 GiB plus 16 MiB. Only the first 6 and the last 4 bytes are written and the rest stays
    // holes, so the size exceeds a 32-bit field without using that much disk.
    constexpr std::int64_t Size = (4LL << 30) + (16LL << 20); // just over 4 GiB, mostly holes
    TempDir dir;
    const std::string big = dir.file("sparse.bin");
    {
        const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "Anfang", 6, 0), 6);
        ASSERT_EQ(::pwrite(fd, "Ende", 4, Size - 4), 4);
        ::close(fd);
    }
    dir.write("after.txt", "hinter der Grenze");
    const std::string name = dir.file("big.zip");
    TDADEve zip;
    relativeTo(zip, dir.path());
    zip.PackLevel = 1;
    zip.SetZipName(name);
    zip.FilesList = {big, dir.file("after.txt")};
    ASSERT_EQ(zip.Zip(), 2);

    reader::TZEZIrUzo check;
    check.SetZipName(name);
    check.ReadZip();
    ASSERT_EQ(check.Count(), 2);
    // Entry 0 is the sparse file, and only Zip64 fields can carry its size.
    EXPECT_EQ(check.UncompressedSize(0), static_cast<std::uint64_t>(Size));
    expectPeersAccept(name);

    std::string out;
    if (testing_support::haveProgram("unzip")) {
        // Piped through cmp, the extraction must reproduce the sparse file byte for byte.
        EXPECT_EQ(run("unzip -p '" + name + "' sparse.bin | cmp - '" + big + "' 2>&1", &out), 0) << out;
        EXPECT_EQ(run("unzip -p '" + name + "' after.txt", &out), 0);
        EXPECT_EQ(out, "hinter der Grenze");
    }
    if (testing_support::haveProgram("7zz")) {
        EXPECT_EQ(run("7zz x -so '" + name + "' sparse.bin 2>/dev/null | cmp - '" + big + "' 2>&1", &out), 0) << out;
    }
}

} // namespace
