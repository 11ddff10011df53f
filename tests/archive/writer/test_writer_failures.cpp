// SPDX-License-Identifier: GPL-3.0-or-later
// TDADEve when a run does not end well: cancel, StopNow, a full disk, a
// failing stream; and the temporary archive on another file system.
#include "archive/writer/zip_writer.h"

#include "platform/file_system.h"
#include "tests/archive/writer/writer_test_support.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace archive;
using archive::writer::TDADEve;
using testing_support::TempDir;
using namespace writer_testing;

std::vector<std::string> filesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        names.push_back(e.path().filename().string());
    }
    return names;
}

// An archive "old.zip" holding "a", a writer on it with TempPath dir/tmp and
// the lines a (newer now), b and c ready.
struct UpdateFixture {
    TempDir dir;
    std::string name = dir.file("old.zip");
    std::string tmp = dir.file("tmp");
    std::vector<std::uint8_t> oldBytes;
    TDADEve zip;

    UpdateFixture()
    {
        std::filesystem::create_directory(tmp);
        setMTime(dir.write("src/a", "old a"), 1704067200);
        TDADEve first;
        prepare(first, dir.file("src"), name, {dir.file("src/a")});
        EXPECT_EQ(first.Zip(), 1);
        oldBytes = testing_support::readFileBytes(name);

        dir.write("src/a", "new a");
        dir.write("src/b", noise(3 << 20, 7));
        dir.write("src/c", "c");
        relativeTo(zip, dir.file("src"));
        zip.TempPath = tmp;
        zip.SetZipName(name);
        zip.ReadZip();
        zip.FilesList = {dir.file("src/a"), dir.file("src/b"), dir.file("src/c")};
    }

    // writerRan: the run happened in this process (not in a child).
    void expectOldArchiveIntact(bool writerRan = true)
    {
        EXPECT_EQ(testing_support::readFileBytes(name), oldBytes);
        EXPECT_TRUE(filesIn(tmp).empty());
        EXPECT_EQ(filesIn(dir.path()).size(), 3u); // old.zip, src, tmp: nothing beside the archive
        if (!writerRan) {
            return;
        }
        EXPECT_TRUE(zip.FilesList.empty());
        EXPECT_FALSE(zip.Busy());
        EXPECT_EQ(zip.Count(), 1); // the directory still describes the old archive
    }
};

TEST(WriterFailures, CancelLeavesTheOldArchiveAsItWas)
{
    struct Case {
        const char* where;
        std::function<void(TDADEve&)> arm;
    };
    const Case cases[] = {
        {"after the first entry",
         [](TDADEve& zip) {
             zip.OnEndZip = [](TDADEve& z, const std::string&, std::uint64_t, std::uint64_t, std::int64_t) {
                 z.CancelTheOperation();
             };
         }},
        {"inside a large entry",
         [](TDADEve& zip) {
             zip.OnFilePercentDone = [](reader::TZEZIrUzo& z, int percent) {
                 if (percent > 30) {
                     z.CancelTheOperation();
                 }
             };
         }},
        {"while gathering",
         [](TDADEve& zip) {
             zip.FilesList.push_back(zip.RootDir() + "*");
             zip.OnRecursingFile = [](TDADEve& z, const std::string&) { z.CancelTheOperation(); };
             zip.DoProcessMessages = true;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        UpdateFixture f;
        c.arm(f.zip);
        try {
            f.zip.Zip();
            ADD_FAILURE() << "no cancel";
        } catch (const EUserCanceled& e) {
            EXPECT_STREQ(e.what(), "User Aborted Operation");
        }
        f.expectOldArchiveIntact();
    }
}

TEST(WriterFailures, StopNowBeforeAnythingIsWritten)
{
    TempDir dir;
    dir.write("a", "a");
    TDADEve zip;
    zip.DoProcessMessages = false;
    zip.SetZipName(dir.file("new.zip"));
    zip.FilesList = {dir.file("a")};
    int announced = -1;
    zip.OnStartZipInfo = [&](TDADEve&, int files, std::int64_t bytes, format::TEndCentral&, bool& stop) {
        announced = files;
        EXPECT_EQ(bytes, 1);
        stop = true;
    };
    try {
        zip.Zip();
        ADD_FAILURE() << "not stopped";
    } catch (const EUserCanceled& e) {
        EXPECT_STREQ(e.what(), "User canceled Zip operation");
    }
    EXPECT_EQ(announced, 1);
    EXPECT_FALSE(platform::fileExists(dir.file("new.zip")));
}

// Runs fn in a child process whose files may not grow beyond limit bytes (a
// full disk); the child's exit status tells what fn threw.
int runWithFileSizeLimit(rlim_t limit, const std::function<void()>& fn)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN); // writes fail with EFBIG instead
        const rlimit rl{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &rl);
        try {
            fn();
        } catch (const platform::EStreamError&) {
            std::_Exit(0);
        } catch (const ENotEnoughRoom&) {
            std::_Exit(0);
        } catch (...) {
            std::_Exit(2);
        }
        std::_Exit(1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST(WriterFailures, AFullDiskLeavesNothingBehind)
{
    {
        SCOPED_TRACE("rewriting an archive");
        UpdateFixture f;
        EXPECT_EQ(runWithFileSizeLimit(256 * 1024, [&] { f.zip.Zip(); }), 0);
        f.expectOldArchiveIntact(false);
    }
    {
        SCOPED_TRACE("a new archive");
        TempDir dir;
        dir.write("big", noise(2 << 20, 7));
        TDADEve zip;
        zip.DoProcessMessages = false;
        zip.SetZipName(dir.file("new.zip"));
        zip.FilesList = {dir.file("big")};
        EXPECT_EQ(runWithFileSizeLimit(256 * 1024, [&] { zip.Zip(); }), 0);
        EXPECT_FALSE(platform::fileExists(dir.file("new.zip")));
    }
}

// A caller's stream that accepts only so many bytes.
class FullStream : public platform::MemoryStream {
public:
    explicit FullStream(std::size_t room) : m_room(room) {}
    std::size_t write(const void* buffer, std::size_t count) override
    {
        const std::size_t n = std::min(count, m_room - std::min(m_room, static_cast<std::size_t>(position())));
        return MemoryStream::write(buffer, n);
    }

private:
    std::size_t m_room;
};

TEST(WriterFailures, AFullCallersStreamIsLeftEmpty)
{
    TempDir dir;
    dir.write("big", noise(100000, 7));
    FullStream stream(5000);
    TDADEve zip;
    zip.DoProcessMessages = false;
    zip.SetArchiveStream(&stream);
    zip.FilesList = {dir.file("big")};
    EXPECT_THROW(zip.Zip(), platform::Exception);
    EXPECT_EQ(stream.size(), 0);
}

TEST(WriterFailures, TemporaryArchiveOnAnotherFileSystem)
{
    // /dev/shm is a memory file system: the finished archive must be copied
    // beside the target before it replaces the old one.
    if (!platform::directoryExists("/dev/shm") || ::access("/dev/shm", W_OK) != 0) {
        GTEST_SKIP() << "no /dev/shm";
    }
    std::string shm = "/dev/shm/kst-writer-XXXXXX";
    ASSERT_NE(::mkdtemp(shm.data()), nullptr);
    UpdateFixture f;
    ASSERT_EQ(::chmod(f.name.c_str(), 0640), 0);
    f.zip.TempPath = shm;
    EXPECT_EQ(f.zip.Zip(), 3);
    EXPECT_TRUE(filesIn(shm).empty());
    std::filesystem::remove_all(shm);
    EXPECT_EQ(filesIn(f.dir.path()).size(), 3u);
    struct stat st {};
    ASSERT_EQ(::stat(f.name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u); // the old archive's permissions stay
    const auto entries = readBack(f.name);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].data, "new a");
}

TEST(WriterFailures, ADamagedOldArchiveFailsTheRunAndStaysAsItWas)
{
    UpdateFixture f;
    // The local header of "a" no longer is where the directory says.
    auto bytes = f.oldBytes;
    bytes[0] = 'X';
    writeFileBytes(f.name, bytes);
    f.oldBytes = bytes;
    f.zip.FilesList = {f.dir.file("src/c")};
    EXPECT_THROW(f.zip.Zip(), EBadZipFile);
    f.expectOldArchiveIntact();
}

} // namespace
