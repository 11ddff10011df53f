// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/file_system.h"

#include "platform/dos_time.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using testing_support::TempDir;
using namespace platform;

// A folder holding one item of every kind the enumeration must handle.
struct MixedFolder {
    TempDir dir;
    // Holds a regular file, a hidden file and a hidden folder, a subfolder, a read-only file and a
    // named pipe. It also holds links to a file, to a folder, to nothing and to the folder itself,
    // so the listings below can check which kinds appear.
    MixedFolder()
    {
        dir.write("plain.txt", "12345");
        dir.write(".hidden", "x");
        dir.write("sub/inner.txt", "inner");
        dir.write(".hiddendir/inner.txt", "inner");
        // write returns the full path of the file it made, which chmod needs.
        const std::string ro = dir.write("readonly.txt", "ro");
        ::chmod(ro.c_str(), 0444);
        ::mkfifo(dir.file("fifo").c_str(), 0644);
        dir.link("link-to-file", "plain.txt");
        dir.link("link-to-dir", "sub");
        dir.link("dangling", "missing");
        // "loop" points back at its own folder, so following folder links would recurse without
        // end.
        dir.link("loop", ".");
    }
};

// Collects the listing into a map, which orders it by name. That lets it be compared with a sorted
// expected list whatever order the folder yields; a repeated name keeps its last record.
std::map<std::string, SearchRec> enumerate(const std::string& folder, std::uint32_t attr)
{
    std::map<std::string, SearchRec> items;
    // The search starts on construction, and current is read only while the search is not atEnd.
    for (FolderSearch search(folder, attr); !search.atEnd(); search.next()) {
        items[search.current().name] = search.current();
    }
    return items;
}

std::vector<std::string> namesOf(const std::map<std::string, SearchRec>& items)
{
    std::vector<std::string> names;
    for (const auto& [name, rec] : items) {
        names.push_back(name);
    }
    return names;
}

TEST(PassesSearchAttr, OnlyHiddenSystemAndDirectoryFilter)
{
    struct Case {
        std::uint32_t attributes;
        std::uint32_t searchAttr;
        bool passes;
    };
    // Read-only and archive bits never exclude an item. A hidden item passes only when the search
    // asks for hidden, and the hidden bit does not let a system item through. 505 admits a plain
    // directory but not a hidden one, which needs AttrAnyFile.
    const Case cases[] = {
        {0, 0, true},
        {AttrReadOnly | AttrArchive, 0, true},
        {AttrHidden, 0, false},
        {AttrHidden, AttrHidden, true},
        {AttrSystem, AttrHidden, false},
        {AttrDirectory, 505, true},
        {AttrDirectory | AttrHidden, 505, false},
        {AttrDirectory | AttrHidden, AttrAnyFile, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.attributes << " / " << c.searchAttr);
        EXPECT_EQ(passesSearchAttr(c.attributes, c.searchAttr), c.passes);
    }
}

TEST(FolderSearch, SkipsSpecialFilesDirectoryLinksAndFiltersHidden)
{
    MixedFolder m;
    struct Case {
        std::uint32_t searchAttr;
        std::vector<std::string> names;
    };
    // No listing contains the pipe, the dangling link, the loop or the link to a folder, while the
    // link to a file is always listed. Names starting with a dot count as hidden, and sub drops
    // out at 0 and at AttrHidden.
    const Case cases[] = {
        {AttrAnyFile, {".hidden", ".hiddendir", "link-to-file", "plain.txt", "readonly.txt", "sub"}},
        {505, {"link-to-file", "plain.txt", "readonly.txt", "sub"}},
        {AttrHidden, {".hidden", "link-to-file", "plain.txt", "readonly.txt"}},
        {0, {"link-to-file", "plain.txt", "readonly.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.searchAttr);
        EXPECT_EQ(namesOf(enumerate(m.dir.path(), c.searchAttr)), c.names);
    }
}

TEST(FolderSearch, ReportsAttributesSizesAndTimes)
{
    MixedFolder m;
    ASSERT_TRUE(setFileTime(m.dir.file("plain.txt"), 1'000'000'000));
    // A trailing slash on the folder is accepted.
    const auto items = enumerate(m.dir.path() + "/", AttrAnyFile);

    const SearchRec& plain = items.at("plain.txt");
    EXPECT_EQ(plain.sizeBytes, 5);
    // The folder search leaves the archive attribute to isArchiveAttributeSet.
    EXPECT_EQ(plain.attributes, 0U);
    EXPECT_TRUE(isArchiveAttributeSet(m.dir.file("plain.txt")));
    // mtimeNs is in nanoseconds: 1'000'000'000 seconds times 10^9.
    EXPECT_EQ(plain.mtimeNs, 1'000'000'000LL * 1'000'000'000);
    EXPECT_EQ(plain.dosTime, dosDateTimeFromUnix(1'000'000'000));
    EXPECT_TRUE(S_ISREG(plain.mode));

    const SearchRec& link = items.at("link-to-file");
    // The link reports its target's size and inode, so the search follows links to files.
    EXPECT_EQ(link.sizeBytes, 5);
    EXPECT_EQ(link.inode, plain.inode);

    EXPECT_EQ(items.at("readonly.txt").attributes, AttrReadOnly);
    EXPECT_EQ(items.at(".hidden").attributes, AttrHidden);
    EXPECT_EQ(items.at("sub").attributes, AttrDirectory);
    // Folders report a size of 0.
    EXPECT_EQ(items.at("sub").sizeBytes, 0);
    EXPECT_EQ(items.at(".hiddendir").attributes, AttrDirectory | AttrHidden);
}

TEST(FolderSearch, MissingFolderIsNotOpenedAndEmpty)
{
    TempDir dir;
    FolderSearch search(dir.file("nope"), AttrAnyFile);
    EXPECT_FALSE(search.opened());
    EXPECT_TRUE(search.atEnd());
    // Calling next on a search that never opened keeps it at the end rather than failing.
    search.next();
    EXPECT_TRUE(search.atEnd());

    FolderSearch empty(dir.path(), AttrAnyFile);
    EXPECT_TRUE(empty.opened());
    EXPECT_TRUE(empty.atEnd());
}

TEST(FindFile, FindsOnePathWithTheFilter)
{
    MixedFolder m;
    struct Case {
        std::string name;
        std::uint32_t searchAttr;
        bool found;
        std::int64_t size;
    };
    // Unlike the folder search, findFile accepts a named pipe. A dangling link is not found, and a
    // directory is found only when the filter admits directories, which 0 does not.
    const Case cases[] = {
        {"plain.txt", 505, true, 5},         {"link-to-file", 505, true, 5}, {".hidden", 505, false, 0},
        {".hidden", AttrHidden, true, 1},    {"fifo", 505, true, 0},         {"missing", AttrAnyFile, false, 0},
        {"dangling", AttrAnyFile, false, 0}, {"sub", 505, true, 0},          {"sub", 0, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SearchRec rec;
        ASSERT_EQ(findFile(m.dir.file(c.name), c.searchAttr, rec), c.found);
        if (c.found) {
            EXPECT_EQ(rec.name, c.name);
            EXPECT_EQ(rec.sizeBytes, c.size);
        }
    }
    SearchRec rec;
    ASSERT_TRUE(findFile(m.dir.file("fifo"), 505, rec));
    EXPECT_TRUE(S_ISFIFO(rec.mode));
}

TEST(FileQueries, ExistenceAttributesSizeAndTime)
{
    MixedFolder m;
    EXPECT_TRUE(fileExists(m.dir.file("plain.txt")));
    EXPECT_TRUE(fileExists(m.dir.file("link-to-file")));
    // fileExists is false for directories and directoryExists is false for files. getAttributes
    // covers both and is empty only for a missing path.
    EXPECT_FALSE(fileExists(m.dir.file("sub")));
    EXPECT_FALSE(fileExists(m.dir.file("missing")));
    EXPECT_TRUE(directoryExists(m.dir.file("sub")));
    EXPECT_FALSE(directoryExists(m.dir.file("plain.txt")));
    EXPECT_EQ(getAttributes(m.dir.file(".hiddendir")), AttrDirectory | AttrHidden);
    EXPECT_EQ(getAttributes(m.dir.file("missing")), std::nullopt);
    EXPECT_EQ(fileSize(m.dir.file("plain.txt")), 5);
    // A missing file reports size −1 and no time rather than failing.
    EXPECT_EQ(fileSize(m.dir.file("missing")), -1);

    ASSERT_TRUE(setFileTime(m.dir.file("plain.txt"), 1'234'567'890));
    EXPECT_EQ(lastWriteTime(m.dir.file("plain.txt")), 1'234'567'890);
    EXPECT_EQ(lastWriteTime(m.dir.file("missing")), std::nullopt);
}

TEST(ArchiveAttribute, ClearedUntilTheFileChanges)
{
    TempDir dir;
    const std::string f = dir.write("a.txt", "one");
    EXPECT_TRUE(isArchiveAttributeSet(f));
    // Clearing needs user extended attributes. If the file system lacks them, the rest cannot be
    // checked, so the test is skipped.
    if (!clearArchiveAttribute(f)) {
        GTEST_SKIP() << "no user extended attributes on " << dir.path();
    }
    EXPECT_FALSE(isArchiveAttributeSet(f));
    // Once cleared, getAttributes drops AttrArchive as well.
    EXPECT_EQ(getAttributes(f).value_or(0) & AttrArchive, 0U);

    // Same size, other time.
    ASSERT_TRUE(setFileTime(f, 1'000'000'000));
    // Changing only the time is enough for the file to count as changed again.
    EXPECT_TRUE(isArchiveAttributeSet(f));
    ASSERT_TRUE(clearArchiveAttribute(f));
    EXPECT_FALSE(isArchiveAttributeSet(f));

    // Same time, other size.
    dir.write("a.txt", "longer");
    ASSERT_TRUE(setFileTime(f, 1'000'000'000));
    // The size change alone marks the file again, since the time was set back to the earlier
    // value.
    EXPECT_TRUE(isArchiveAttributeSet(f));

    // Read-only files can be marked too, and stay read-only.
    ::chmod(f.c_str(), 0444);
    // The mode check below shows that marking left the permission bits unchanged.
    EXPECT_TRUE(clearArchiveAttribute(f));
    EXPECT_FALSE(isArchiveAttributeSet(f));
    struct stat st {};
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444U);

    // A missing file counts as changed, and clearing it fails.
    EXPECT_TRUE(isArchiveAttributeSet(dir.file("missing")));
    EXPECT_FALSE(clearArchiveAttribute(dir.file("missing")));
}

TEST(FileOperations, CreateRenameCopyDelete)
{
    TempDir dir;
    const std::string deep = dir.file("a/b/c");
    EXPECT_TRUE(forceDirectories(deep));
    // Succeeds again on an existing tree, with or without a trailing slash.
    EXPECT_TRUE(forceDirectories(deep + "/"));
    EXPECT_TRUE(directoryExists(deep));
    const std::string blocker = dir.write("file", "x");
    // A file in the way of the path makes it fail.
    EXPECT_FALSE(forceDirectories(blocker + "/sub"));

    const std::string src = dir.write("src.txt", "payload");
    ::chmod(src.c_str(), 0640);
    ASSERT_TRUE(setFileTime(src, 1'100'000'000));
    const std::string copy = dir.file("a/copy.txt");
    // The copy goes into a folder made above. It keeps the contents, the modification time and the
    // mode bits.
    ASSERT_TRUE(copyFile(src, copy));
    EXPECT_EQ(testing_support::readFileText(copy), "payload");
    EXPECT_EQ(lastWriteTime(copy), 1'100'000'000);
    struct stat st {};
    ASSERT_EQ(::stat(copy.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640U);

    ::mkfifo(dir.file("fifo").c_str(), 0644);
    // Copying from a pipe is refused and leaves no destination behind.
    EXPECT_FALSE(copyFile(dir.file("fifo"), dir.file("from-fifo")));
    EXPECT_FALSE(fileExists(dir.file("from-fifo")));
    EXPECT_FALSE(copyFile(dir.file("missing"), dir.file("x")));

    const std::string other = dir.write("other.txt", "old");
    // renameFile replaces an existing target. The second rename fails because the source is gone.
    EXPECT_TRUE(renameFile(src, other));
    EXPECT_EQ(testing_support::readFileText(other), "payload");
    EXPECT_FALSE(fileExists(src));
    EXPECT_FALSE(renameFile(src, other));

    // A folder that still holds another folder is refused.
    EXPECT_FALSE(removeEmptyDirectory(dir.file("a/b")));
    EXPECT_TRUE(removeEmptyDirectory(deep));
    EXPECT_FALSE(directoryExists(deep));

    EXPECT_TRUE(deleteFile(other));
    EXPECT_FALSE(deleteFile(other));
    // deleteFile fails on a file already removed and refuses a folder.
    EXPECT_FALSE(deleteFile(dir.file("a")));
}

TEST(FileOperations, PermissionsNeverSetUidOrGid)
{
    TempDir dir;
    const std::string f = dir.write("p", "x");
    struct Case {
        std::uint32_t requested;
        std::uint32_t expected;
    };
    // File-type bits are stripped, set-uid and set-gid are dropped, and the sticky bit is kept:
    // 0100644 becomes 0644, 06755 becomes 0755, and 01777 stays.
    const Case cases[] = {{0100644, 0644}, {06755, 0755}, {01777, 01777}, {0400, 0400}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requested);
        ASSERT_TRUE(setPermissions(f, c.requested));
        struct stat st {};
        ASSERT_EQ(::stat(f.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.expected);
    }
    EXPECT_FALSE(setPermissions(dir.file("missing"), 0644));
}

TEST(FileOperations, FreeSpaceAndClusterSize)
{
    TempDir dir;
    EXPECT_GE(freeSpace(dir.path()), 0);
    EXPECT_GT(clusterSize(dir.path()), 0);
    // Both report −1 for a path that does not exist.
    EXPECT_EQ(freeSpace(dir.file("missing")), -1);
    EXPECT_EQ(clusterSize(dir.file("missing")), -1);
}

} // namespace
