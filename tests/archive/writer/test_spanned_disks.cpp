// SPDX-License-Identifier: GPL-3.0-or-later
// Spanned disks (mmSpan) on simulated removable media: folders listed in
// KASTELLO_REMOVABLE_ROOTS, a writer whose media hold a few kilobytes, and a
// next-disk hook that "inserts" the folder of the asked disk.
#include "archive/format/errors.h"
#include "archive/writer/zip_writer.h"
#include "platform/drives.h"
#include "platform/paths.h"
#include "tests/archive/writer/multi_part_support.h"
#include "tests/archive/writer/writer_test_support.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace {

using namespace archive;
using archive::writer::TDADEve;
using testing_support::TempDir;
using namespace writer_testing;
using namespace multi_testing;
namespace fs = std::filesystem;

constexpr int DiskCount = 4;

// A writer whose disks hold `capacity` bytes each (the label file aside).
class SmallDisks : public TDADEve {
public:
    std::int64_t capacity = 12000;

protected:
    std::int64_t freeSpaceOf(const std::string& fileName) const override
    {
        std::int64_t used = 0;
        for (const auto& e : fs::directory_iterator(platform::extractFileDir(fileName))) {
            if (e.is_regular_file() && e.path().filename() != ".volume-label") {
                used += static_cast<std::int64_t>(e.file_size());
            }
        }
        return capacity - used;
    }
};

// Disk folders d1..d4 as removable media; the archive is backup.zip on each.
class SpannedDisks : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string roots;
        for (int n = 1; n <= DiskCount; ++n) {
            fs::create_directories(disk(n));
            roots += (n > 1 ? ":" : "") + disk(n);
        }
        if (const char* old = std::getenv("KASTELLO_REMOVABLE_ROOTS")) {
            m_oldRoots = old;
            m_hadRoots = true;
        }
        ::setenv("KASTELLO_REMOVABLE_ROOTS", roots.c_str(), 1);
    }
    void TearDown() override
    {
        if (m_hadRoots) {
            ::setenv("KASTELLO_REMOVABLE_ROOTS", m_oldRoots.c_str(), 1);
        } else {
            ::unsetenv("KASTELLO_REMOVABLE_ROOTS");
        }
    }

    [[nodiscard]] std::string disk(int n) const { return m_dir.file("d" + std::to_string(n)); }
    [[nodiscard]] std::string archiveOn(int n) const { return disk(n) + "/" + subFolder + "backup.zip"; }

    // The "insert disk n" double: records the request and answers with the
    // archive on that disk; cancelAt answers empty for that disk.
    std::function<void(reader::TZEZIrUzo&, int, std::string&)> drive(int cancelAt = 0)
    {
        return [this, cancelAt](reader::TZEZIrUzo&, int n, std::string& name) {
            asked.push_back(n);
            if (onAsk) {
                onAsk(n);
            }
            name = n == cancelAt || n > DiskCount ? std::string() : archiveOn(n);
            if (n == unchangedAt && std::count(asked.begin(), asked.end(), n) == 1) {
                name = archiveOn(n - 1); // the disk was not changed
            }
        };
    }

    void prepareSpan(SmallDisks& zip, const std::vector<std::pair<std::string, std::string>>& files)
    {
        std::vector<std::string> paths;
        for (const auto& [name, data] : files) {
            paths.push_back(m_dir.write("src/" + name, data));
        }
        prepare(zip, m_dir.file("src"), archiveOn(1), paths);
        zip.PackLevel = 0;
        zip.MultiMode = reader::mmSpan;
        zip.OnGetNextDisk = drive();
        zip.OnPrepareNextDisk = [this](TDADEve&, int n) {
            prepared.push_back(n);
            EXPECT_FALSE(fs::exists(archiveOn(n))) << "an old archive on disk " << n << " is deleted first";
        };
    }

    TempDir m_dir;
    std::string subFolder; // folder of the archive on each disk ("" or ending in "/")
    int unchangedAt = 0;   // the first request for this disk answers with the previous one
    std::vector<int> asked;
    std::vector<int> prepared;
    std::function<void(int)> onAsk;

private:
    std::string m_oldRoots;
    bool m_hadRoots = false;
};

TEST_F(SpannedDisks, DisksAreFilledLabelledAndReadBack)
{
    m_dir.write("d1/backup.zip", "an old archive on the disk");
    const std::vector<std::pair<std::string, std::string>> files = {{"a.bin", noise(26000, 11)}, {"b.txt", "klein"}};
    SmallDisks zip;
    prepareSpan(zip, files);
    EXPECT_EQ(zip.Zip(), 2);
    EXPECT_EQ(asked, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(prepared, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(zip.NumDisks(), 3);
    EXPECT_EQ(zip.ZipName(), archiveOn(3));
    EXPECT_EQ(fs::file_size(archiveOn(1)), 12000u);
    EXPECT_EQ(fs::file_size(archiveOn(2)), 12000u);
    EXPECT_EQ(markerOf(archiveOn(1)), std::string("PK\x07\x08", 4));
    for (int n = 1; n <= 3; ++n) {
        EXPECT_EQ(platform::volumeLabel(disk(n)), "PKBACK# 00" + std::to_string(n));
    }
    EXPECT_FALSE(fs::exists(archiveOn(4)));

    // Read back with the labels checked, by a reader that asks for the disks.
    asked.clear();
    EXPECT_EQ(contentOf(archiveOn(3), reader::bmStandard, drive()),
              (std::map<std::string, std::string>(files.begin(), files.end())));
    EXPECT_FALSE(asked.empty());
}

TEST_F(SpannedDisks, CancellingTheThirdDiskLeavesTheFirstTwoAsTheyWere)
{
    const std::vector<std::pair<std::string, std::string>> files = {{"a.bin", noise(30000, 12)}};
    SmallDisks zip;
    prepareSpan(zip, files);
    zip.OnGetNextDisk = drive(3);
    std::vector<std::vector<std::uint8_t>> atPrompt;
    onAsk = [&](int n) {
        if (n == 3) {
            atPrompt = {testing_support::readFileBytes(archiveOn(1)), testing_support::readFileBytes(archiveOn(2))};
        }
    };
    try {
        zip.Zip();
        ADD_FAILURE() << "the run went on without disk 3";
    } catch (const EUserCanceled& e) {
        EXPECT_STREQ(e.what(), "User canceled Zip operation");
    }
    ASSERT_EQ(atPrompt.size(), 2u);
    EXPECT_EQ(testing_support::readFileBytes(archiveOn(1)), atPrompt[0]);
    EXPECT_EQ(testing_support::readFileBytes(archiveOn(2)), atPrompt[1]);
    EXPECT_EQ(atPrompt[1].size(), 12000u);
    EXPECT_EQ(platform::volumeLabel(disk(2)), "PKBACK# 002");
    EXPECT_TRUE(filesIn(disk(3)).empty());
}

TEST_F(SpannedDisks, ADiskThatWasNotChangedIsAskedForAgain)
{
    subFolder = "sicherung/"; // missing on the fresh disks
    const std::vector<std::pair<std::string, std::string>> files = {{"a.bin", noise(20000, 14)}};
    SmallDisks zip;
    prepareSpan(zip, files);
    unchangedAt = 2;
    zip.OnGetNextDisk = drive();
    zip.Zip();
    EXPECT_EQ(asked, (std::vector<int>{1, 2, 2}));
    EXPECT_EQ(fs::file_size(archiveOn(1)), 12000u);
    unchangedAt = 0;
    EXPECT_EQ(contentOf(archiveOn(2), reader::bmStandard, drive()),
              (std::map<std::string, std::string>(files.begin(), files.end())));
}

TEST_F(SpannedDisks, TheDirectoryCopyGoesOntoTheFirstDisk)
{
    const std::vector<std::pair<std::string, std::string>> files = {{"a.bin", noise(40000, 13)}, {"b.txt", "klein"}};
    SmallDisks zip;
    zip.capacity = 20000;
    prepareSpan(zip, files);
    writer::TMultiZipInfo info = zip.MultiZipInfo();
    info.SaveZipInfoOnFirstDisk = true;
    zip.SetMultiZipInfo(info);
    zip.Zip();
    EXPECT_EQ(asked, (std::vector<int>{1, 2, 3, 1})); // disk 1 once more for the copy
    EXPECT_TRUE(fs::exists(disk(1) + "/backup.zfc"));
    // The reserve keeps room for it on the first disk.
    EXPECT_LE(fs::file_size(archiveOn(1)) + fs::file_size(disk(1) + "/backup.zfc"), 20000u);

    // Disk 1 alone (no end record on it) finds the directory in the copy.
    reader::TZEZIrUzo first;
    first.OnGetNextDisk = drive();
    first.SetZipName(archiveOn(1));
    first.ReadZip();
    ASSERT_EQ(first.Count(), 2);
    EXPECT_EQ(first.FullName(1), "b.txt");
    EXPECT_TRUE(first.CheckArchive());
}

TEST_F(SpannedDisks, TheDefaultPromptGoesThroughTheMessageHook)
{
    SmallDisks zip;
    prepareSpan(zip, {{"a.txt", "Inhalt"}});
    zip.OnGetNextDisk = nullptr;
    std::vector<std::string> messages;
    zip.OnHandleMessage = [&messages](reader::TZEZIrUzo&, int id, const std::string& msg1, const std::string&,
                                      unsigned flags, int& result) {
        messages.push_back(std::to_string(id) + ":" + msg1 + ":" + std::to_string(flags & 0x0F));
        result = reader::IDCANCEL;
    };
    EXPECT_THROW(zip.Zip(), EUserCanceled);
    EXPECT_EQ(messages, std::vector<std::string>{"184:Please insert disk 1 of the multi-disk set.:1"});
    EXPECT_TRUE(filesIn(disk(1)).empty());
}

} // namespace
