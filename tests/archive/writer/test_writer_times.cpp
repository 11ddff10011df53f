// SPDX-License-Identifier: GPL-3.0-or-later
// Exact times and owners: every new entry carries the extended timestamp
// (UTC seconds) and the Unix owner; extraction restores the time to the
// second in any time zone, update and freshen compare the UTC seconds (a
// change of time zone rewrites nothing), and root restores owners when asked.
#include "archive/reader/zip_reader.h"
#include "archive/writer/zip_writer.h"
#include "platform/file_system.h"
#include "tests/archive/writer/writer_test_support.h"
#include "tests/support/archive_reading.h"
#include "tests/support/fixtures.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>

namespace {

using namespace archive;
using archive::writer::TDADEve;
using testing_support::TempDir;
using namespace writer_testing;

// Time zones as POSIX rules (no time-zone database needed): Central Europe
// and the US east coast, both with daylight saving.
constexpr const char* Berlin = "CET-1CEST,M3.5.0,M10.5.0/3";
constexpr const char* NewYork = "EST5EDT,M3.2.0,M11.1.0";

// TZ for the lifetime of the guard, in effect at once.
struct Zone {
    explicit Zone(const char* rule) : env("TZ", rule) { tzset(); }
    ~Zone() { tzset(); }
    testing_support::ScopedEnv env;
};

struct TimedFile {
    const char* name;
    std::int64_t modified;
};
// An odd second in winter and in summer (daylight saving), an even one.
const TimedFile kFiles[] = {
    {"winter-odd.txt", 1704067201}, // 2024-01-01 00:00:01 UTC
    {"summer-odd.txt", 1719835263}, // 2024-07-01 12:01:03 UTC
    {"summer-even.txt", 1719835264},
};

std::string makeTimedSource(const TempDir& dir)
{
    for (const TimedFile& f : kFiles) {
        setMTime(dir.write(std::string("src/") + f.name, std::string("Inhalt von ") + f.name), f.modified);
    }
    return dir.file("src");
}

int zipTimed(const std::string& zipName, const std::string& root, TZipAction action = zaUpdate)
{
    TDADEve zip;
    relativeTo(zip, root);
    zip.SetZipName(zipName);
    zip.ZipAction = action;
    for (const TimedFile& f : kFiles) {
        zip.FilesList.push_back(root + "/" + f.name);
    }
    return zip.Zip();
}

std::int64_t mtimeOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mtim.tv_sec;
}

TEST(WriterTimes, OddSecondsAndSummerTimesRestoreExactlyInAnotherZone)
{
    TempDir dir;
    const std::string root = makeTimedSource(dir);
    const std::string name = dir.file("zeiten.zip");
    {
        const Zone berlin(Berlin);
        ASSERT_EQ(zipTimed(name, root), 3);
    }
    const Zone newYork(NewYork);
    reader::TZEZIrUzo zip;
    zip.SetZipName(name);
    zip.ReadZip();
    ASSERT_EQ(zip.Count(), 3);
    for (int i = 0; i < zip.Count(); ++i) {
        SCOPED_TRACE(zip.FullName(i));
        EXPECT_EQ(static_cast<std::int64_t>(zip.DateTime(i)), kFiles[i].modified); // the listing's time
        ASSERT_TRUE(zip.Entry(i).OwnerUid.has_value());
        EXPECT_EQ(*zip.Entry(i).OwnerUid, platform::effectiveUid());
    }
    testing_support::setUpExtraction(zip, dir.file("out"));
    ASSERT_EQ(zip.UnZip(), 3);
    for (const TimedFile& f : kFiles) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(mtimeOf(dir.file(std::string("out/") + f.name)), f.modified);
    }
    // The peers read the timestamp too: unzip, 7-Zip and bsdtar restore the
    // same seconds (Python's zipfile sets no times on extraction; it only
    // has to accept the archive).
    expectPeersAccept(name);
    const std::pair<const char*, std::string> peers[] = {
        {"unzip", "unzip -q -o zeiten.zip -d peer-unzip"},
        {"7zz", "7zz x -y -opeer-7zz zeiten.zip"},
        {"bsdtar", "mkdir -p peer-bsdtar && bsdtar -xf zeiten.zip -C peer-bsdtar"},
    };
    for (const auto& [program, command] : peers) {
        if (!testing_support::haveProgram(program)) {
            continue;
        }
        SCOPED_TRACE(program);
        ASSERT_EQ(run("cd " + dir.path() + " && " + command), 0);
        for (const TimedFile& f : kFiles) {
            EXPECT_EQ(mtimeOf(dir.file("peer-" + std::string(program) + "/" + f.name)), f.modified) << f.name;
        }
    }
}

TEST(WriterTimes, UpdateAndFreshenInAnotherTimeZoneRewriteNothing)
{
    TempDir dir;
    const std::string root = makeTimedSource(dir);
    const std::string name = dir.file("zonen.zip");
    {
        const Zone berlin(Berlin);
        ASSERT_EQ(zipTimed(name, root), 3);
    }
    const auto written = testing_support::readFileBytes(name);
    for (const TZipAction action : {zaUpdate, zaFreshen}) {
        SCOPED_TRACE(action == zaUpdate ? "update" : "freshen");
        const Zone newYork(NewYork);
        TDADEve zip;
        relativeTo(zip, root);
        zip.SetZipName(name);
        zip.ZipAction = action;
        int replaced = 0;
        zip.OnUpdate = [&replaced](TDADEve&, writer::TUpdateAction a, int) { replaced += a == writer::uaReplacing; };
        for (const TimedFile& f : kFiles) {
            zip.FilesList.push_back(root + "/" + f.name);
        }
        EXPECT_EQ(zip.Zip(), 0);
        EXPECT_EQ(replaced, 0);
        EXPECT_TRUE(testing_support::readFileBytes(name) == written) << "the archive changed";
    }
    // One second later is newer: the UTC seconds decide, not the DOS field's
    // two-second steps.
    setMTime(dir.write("src/winter-odd.txt", "neu"), kFiles[0].modified + 1);
    const Zone newYork(NewYork);
    EXPECT_EQ(zipTimed(name, root, zaFreshen), 1);
    EXPECT_EQ(entryData(name, 0), "neu");
}

TEST(WriterTimes, RootRestoresOwnersOnlyWhenAsked)
{
    if (!platform::runningAsRoot()) {
        GTEST_SKIP() << "restoring owners needs root; this test runs as another user";
    }
    TempDir dir;
    const std::string file = dir.write("src/ordner/datei.txt", "gehört jemand anderem");
    ASSERT_EQ(::chown(file.c_str(), 4321, 8765), 0);
    ASSERT_EQ(::chown(dir.file("src/ordner").c_str(), 4322, 8766), 0);
    const std::string name = dir.file("besitzer.zip");
    {
        TDADEve zip;
        prepare(zip, dir.file("src"), name, {dir.file("src/ordner/"), file});
        ASSERT_EQ(zip.Zip(), 2);
    }
    struct Case {
        bool restore;
        uid_t fileUid;
        gid_t fileGid;
        uid_t folderUid;
    };
    for (const Case& c : {Case{false, 0, 0, 0}, Case{true, 4321, 8765, 4322}}) {
        SCOPED_TRACE(c.restore ? "asked" : "not asked");
        const std::string out = dir.file(c.restore ? "mit" : "ohne");
        reader::TZEZIrUzo zip;
        testing_support::setUpExtraction(zip, name, out);
        zip.RestoreOwners = c.restore;
        ASSERT_EQ(zip.UnZip(), 2);
        struct stat st {};
        ASSERT_EQ(::stat((out + "/ordner/datei.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, c.fileUid);
        EXPECT_EQ(st.st_gid, c.fileGid);
        EXPECT_EQ(st.st_mode & 07777, 0644u); // the mode survives the change of owner
        ASSERT_EQ(::stat((out + "/ordner").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, c.folderUid);
    }
}

} // namespace
