// SPDX-License-Identifier: GPL-3.0-or-later
// TDADEve's linked settings, Assign, ExpandFilesList and pausing a run.
#include "archive/writer/zip_writer.h"

#include "platform/file_system.h"
#include "tests/archive/writer/writer_test_support.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace archive;
using archive::writer::TDADEve;
using testing_support::TempDir;
using namespace writer_testing;

// Exercises TDADEve's settings around actual runs. It covers the defaults, the path switches that
// turn each other on and off, and the attribute mask built from four include switches. It checks
// that Assign copies settings and handlers but not passwords, and that ExpandFilesList gathers
// names and sizes without creating the target. A later Zip reuses those gathered records against
// the list as it then stands. Finally, a run paused from OnEndZip goes on once a message pump
// calls RestartTheOperation.
TEST(WriterSettings, DefaultsAndLinkedSettings)
{
    TDADEve zip;
    EXPECT_EQ(zip.PackLevel, 6);
    EXPECT_EQ(zip.SearchAttribute(), 505u); // 511 without hidden and system
    EXPECT_EQ(zip.FileOpenMode, 64u);
    EXPECT_FALSE(zip.StorePaths());

    // Every step applies one setter to the same writer in turn, so the expected flags are
    // cumulative: a row shows the state after its own setter and all the earlier ones.
    struct Step {
        const char* what;
        std::function<void(TDADEve&)> apply;
        bool storePaths, relativePaths, storeVolumes, recurse;
    };
    // Traced: turning relative paths or volumes on also turns store paths on, and turning store
    // paths off clears both. Turning volumes on again brings store paths back but not relative
    // paths. Recurse stays true throughout.
    const Step steps[] = {
        {"relative paths on", [](TDADEve& z) { z.SetRelativePaths(true); }, true, true, false, true},
        {"volumes on", [](TDADEve& z) { z.SetStoreVolumes(true); }, true, true, true, true},
        {"store paths off", [](TDADEve& z) { z.SetStorePaths(false); }, false, false, false, true},
        {"volumes on again", [](TDADEve& z) { z.SetStoreVolumes(true); }, true, false, true, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.apply(zip);
        EXPECT_EQ(zip.StorePaths(), s.storePaths);
        EXPECT_EQ(zip.RelativePaths(), s.relativePaths);
        EXPECT_EQ(zip.StoreVolumes(), s.storeVolumes);
        EXPECT_EQ(zip.Recurse, s.recurse);
    }

    // Hidden and system go back on while read-only and archive go off. Against the 505 of the
    // defaults, the expected mask is the full 511 with the bits 0x21 cleared, the bits the two
    // switched-off settings remove.
    zip.SetIncludeHiddenFiles(true);
    zip.SetIncludeReadOnlyFiles(false);
    zip.SetIncludeArchiveFiles(false);
    zip.SetIncludeSysFiles(true);
    EXPECT_EQ(zip.SearchAttribute(), 511u & ~0x21u);
    EXPECT_TRUE(zip.IncludeHiddenFiles());
    EXPECT_FALSE(zip.IncludeArchiveFiles());
}

TEST(WriterSettings, AssignCopiesTheWritersSettingsAndHandlers)
{
    TDADEve source;
    source.PackLevel = 9;
    source.SetRelativePaths(true);
    source.ZipAction = zaFreshen;
    source.TempPath = "/tmp/x";
    source.ExcludeList = {"*.tmp"};
    source.NoCompressList = {"*.zip"};
    source.PreserveStubs = true;
    int calls = 0;
    source.OnZipComplete = [&](TDADEve&, int) { ++calls; };
    // Both passwords are set only so the checks below can show that Assign leaves them out: the
    // target's stay empty.
    source.Password = "not copied";
    source.OldPassword = "not copied";
    source.EncryptStrength = archive::format::esAES256;
    source.FilterByDateFrom = true;
    source.FilterDateFrom = 1000;
    source.FileOpenMode = 0;
    source.SequentialOutput = true;
    int disks = 0;
    // The handlers capture counters by reference, so calling them through the target afterwards
    // shows that the callables themselves reached it.
    source.OnPrepareNextDisk = [&](TDADEve&, int) { ++disks; };

    TDADEve target;
    target.Assign(source);
    EXPECT_EQ(target.PackLevel, 9);
    EXPECT_TRUE(target.RelativePaths());
    EXPECT_TRUE(target.StorePaths());
    EXPECT_EQ(target.ZipAction, zaFreshen);
    EXPECT_EQ(target.TempPath, "/tmp/x");
    EXPECT_EQ(target.ExcludeList, source.ExcludeList);
    EXPECT_EQ(target.NoCompressList, source.NoCompressList);
    EXPECT_TRUE(target.PreserveStubs);
    EXPECT_TRUE(target.Password.empty());
    EXPECT_TRUE(target.OldPassword.empty());
    EXPECT_EQ(target.EncryptStrength, archive::format::esAES256);
    EXPECT_TRUE(target.FilterByDateFrom);
    EXPECT_EQ(target.FilterDateFrom, 1000);
    EXPECT_EQ(target.FileOpenMode, 0U);
    EXPECT_TRUE(target.SequentialOutput);
    target.OnZipComplete(target, 0);
    EXPECT_EQ(calls, 1);
    target.OnPrepareNextDisk(target, 2);
    EXPECT_EQ(disks, 1);
}

TEST(WriterSettings, ExpandFilesListOnlyGathers)
{
    TempDir dir;
    dir.write("src/a.txt", "12345");
    dir.write("src/b.tmp", "1");
    dir.write("src/sub/c.txt", "123");
    TDADEve zip;
    relativeTo(zip, dir.file("src"));
    zip.ExcludeList = {"*.tmp"};
    zip.SetZipName(dir.file("never.zip"));
    // The checks below show that the pattern also reaches sub: a.txt (5 bytes) and sub/c.txt (3
    // bytes) give 2 files and 8 bytes. b.tmp neither matches the pattern nor survives the exclude
    // list.
    zip.FilesList = {dir.file("src/*.txt")};
    int files = 0;
    std::int64_t bytes = 0;
    zip.ExpandFilesList(files, bytes);
    EXPECT_EQ(files, 2);
    EXPECT_EQ(bytes, 8);
    // FilesList is rewritten in place to the two gathered files.
    EXPECT_EQ(zip.FilesList.size(), 2u);
    EXPECT_FALSE(zip.Busy());
    // Gathering alone neither leaves the writer busy nor creates the archive.
    EXPECT_FALSE(platform::fileExists(dir.file("never.zip")));
}

// A run after ExpandFilesList takes its records instead of looking every
// file up again, as long as the list still holds those lines: a file gone
// in between is reported missing and left out, lines the caller dropped
// stay out, and a line the caller added makes the run gather anew.
TEST(WriterSettings, ARunAfterExpandFilesListUsesWhatItFound)
{
    struct Case {
        const char* what;
        bool removeFile; // src/a.txt deleted between gathering and the run
        bool dropLine;   // the caller drops src/b.txt's line
        bool addLine;    // the caller adds src/d.txt's line
        std::vector<std::string> names;
        int missing;
    };
    for (const Case& c : {Case{"as gathered", false, false, false, {"a.txt", "b.txt", "c.txt"}, 0},
                          Case{"file gone", true, false, false, {"b.txt", "c.txt"}, 1},
                          Case{"line dropped", false, true, false, {"a.txt", "c.txt"}, 0},
                          Case{"line added", false, false, true, {"a.txt", "b.txt", "c.txt", "d.txt"}, 0}}) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // d.txt is always written so that the "line added" case has a file to add; the other cases
        // never list it.
        for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) {
            dir.write(std::string("src/") + name, name);
        }
        TDADEve zip;
        relativeTo(zip, dir.file("src"));
        zip.SetZipName(dir.file("out.zip"));
        zip.FilesList = {dir.file("src/a.txt"), dir.file("src/b.txt"), dir.file("src/c.txt")};
        int files = 0;
        std::int64_t bytes = 0;
        // Gathering happens before the changes below, so each case shows how the run reconciles
        // the stored records with the altered list or disk.
        zip.ExpandFilesList(files, bytes);
        if (c.removeFile) {
            std::filesystem::remove(dir.file("src/a.txt"));
        }
        if (c.dropLine) {
            std::erase(zip.FilesList, dir.file("src/b.txt"));
        }
        if (c.addLine) {
            zip.FilesList.push_back(dir.file("src/d.txt"));
        }
        int missing = 0;
        // Installed only after ExpandFilesList, so it counts only what the run itself reports
        // missing.
        zip.OnNoSuchFile = [&missing](TDADEve&, const std::string&) { ++missing; };
        // Zip returns the number of entries written, which matches the expected names; for example
        // "file gone" expects 2 entries and 1 missing report.
        EXPECT_EQ(zip.Zip(), static_cast<int>(c.names.size()));
        EXPECT_EQ(missing, c.missing);
        EXPECT_EQ(entryNames(dir.file("out.zip")), c.names);
    }
}

TEST(WriterSettings, APausedRunGoesOnWhenRestarted)
{
    TempDir dir;
    dir.write("a", "a");
    dir.write("b", "b");
    TDADEve zip;
    prepare(zip, dir.path(), dir.file("p.zip"), {dir.file("a"), dir.file("b")});
    // Without message processing the pump below is never called, and nothing would restart the
    // paused run.
    zip.DoProcessMessages = true;
    int pumped = 0;
    bool pausedSeen = false;
    // Pauses after each entry ends, so the run waits until a pump restarts it.
    zip.OnEndZip = [](TDADEve& z, const std::string&, std::uint64_t, std::uint64_t, std::int64_t) {
        z.PauseTheOperation();
    };
    zip.OnProcessMessages = [&] {
        ++pumped;
        // Restarting only on every third pump while busy lets several pumps pass during a pause;
        // pausedSeen records that a restart happened.
        if (zip.Busy() && pumped % 3 == 0) {
            pausedSeen = true;
            zip.RestartTheOperation();
        }
    };
    // Both entries are written despite a pause after each of them.
    EXPECT_EQ(zip.Zip(), 2);
    EXPECT_TRUE(pausedSeen);
    EXPECT_EQ(entryNames(dir.file("p.zip")).size(), 2u);
}

} // namespace
