// SPDX-License-Identifier: GPL-3.0-or-later
// One writer used for several runs, as the backup application does.
#include "archive/writer/zip_writer.h"
#include "tests/archive/writer/writer_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

using archive::writer::TDADEve;
using namespace writer_testing;

// Reuses one TDADEve for successive runs and checks that each run stands on its own. When the
// archive is deleted between runs, the second run builds a fresh archive holding both source files
// and returns 2. After an encrypted run, CheckArchive succeeds straight away for each of three
// strengths.
TEST(WriterRerun, ArchiveDeletedBetweenTwoRuns)
{
    testing_support::TempDir dir;
    dir.write("src/a.txt", "erste Fassung");
    const std::string zipName = dir.file("sicherung.zip");
    TDADEve zip;
    prepare(zip, dir.path(), zipName, {dir.file("src/*")});
    ASSERT_EQ(zip.Zip(), 1);
    std::filesystem::remove(zipName); // e.g. "delete before backup"
    dir.write("src/b.txt", "neu");
    prepare(zip, dir.path(), zipName, {dir.file("src/*")});
    EXPECT_EQ(zip.Zip(), 2);
    EXPECT_EQ(entryNames(zipName).size(), 2u);
    EXPECT_TRUE(zip.CheckArchive());
}

TEST(WriterRerun, ProtectedEntriesTestRightAfterWriting)
{
    for (auto strength : {archive::format::esPKStandard, archive::format::esAES128, archive::format::esAES256}) {
        SCOPED_TRACE(static_cast<int>(strength));
        testing_support::TempDir dir;
        dir.write("src/a.txt", std::string(5000, 'a'));
        dir.write("src/b.txt", "b");
        TDADEve zip;
        prepare(zip, dir.path(), dir.file("s.zip"), {dir.file("src/*")});
        zip.Password = "geheim";
        zip.EncryptStrength = strength;
        ASSERT_EQ(zip.Zip(), 2);
        // The directory in memory is the one just written.
        EXPECT_TRUE(zip.CheckArchive());
    }
}
