// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/paths.h"
#include "tests/support/scoped_env.h"

#include "platform/errors.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace {

using testing_support::ScopedEnv;

// Each name is split four ways. The path part runs up to and including the last '/'. The dir part
// drops every trailing '/' but keeps a lone root. The extension starts at the last dot of the file
// name only. Backslash and colon count as ordinary characters, so "C:\\dir\\f.txt" is all file
// name and has no path.
TEST(Paths, SplittingNames)
{
    struct Case {
        std::string name;
        std::string path, fileName, dir, ext;
    };
    // Traced cases: "a//c" keeps both slashes in the path but has dir "a". "/a.b/c" has no
    // extension because the dot is in a folder. "c.tar.gz" gives ".gz". ".profile" is its own
    // extension. "name." gives ".".
    const Case cases[] = {
        {"/a/b/c.txt", "/a/b/", "c.txt", "/a/b", ".txt"},
        {"c.txt", "", "c.txt", "", ".txt"},
        {"/c.txt", "/", "c.txt", "/", ".txt"},
        {"/a/b/", "/a/b/", "", "/a/b", ""},
        {"/", "/", "", "/", ""},
        {"", "", "", "", ""},
        {"a//c", "a//", "c", "a", ""},
        {"/a.b/c", "/a.b/", "c", "/a.b", ""},
        {"/a/c.tar.gz", "/a/", "c.tar.gz", "/a", ".gz"},
        {"/a/.profile", "/a/", ".profile", "/a", ".profile"},
        {"/a/name.", "/a/", "name.", "/a", "."},
        {"C:\\dir\\f.txt", "", "C:\\dir\\f.txt", "", ".txt"},
        {"/a/b:c", "/a/", "b:c", "/a", ""},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE adds the case's name to any failure inside the loop, which otherwise
        // reports only the shared line.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::extractFilePath(c.name), c.path);
        EXPECT_EQ(platform::extractFileName(c.name), c.fileName);
        EXPECT_EQ(platform::extractFileDir(c.name), c.dir);
        EXPECT_EQ(platform::extractFileExt(c.name), c.ext);
        // Holds for every case, empty included: the path and file name parts together rebuild the
        // name with nothing lost or doubled.
        EXPECT_EQ(platform::extractFilePath(c.name) + platform::extractFileName(c.name), c.name);
    }
}

TEST(Paths, ChangeFileExt)
{
    struct Case {
        std::string name, ext, expected;
    };
    // Only the last extension is replaced: "b.tar.gz" becomes "b.tar.zip". An empty new extension
    // removes the old one. A dot in a folder ("/a.d/b") is not an extension, so ".zip" is
    // appended.
    const Case cases[] = {
        {"/a/b.txt", ".zip", "/a/b.zip"},
        {"/a/b", ".zip", "/a/b.zip"},
        {"/a.d/b", ".zip", "/a.d/b.zip"},
        {"/a/b.tar.gz", ".zip", "/a/b.tar.zip"},
        {"/a/b.zip", "", "/a/b"},
        {"/a/b.zip", ".001", "/a/b.001"},
        {"", ".zip", ".zip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " " + c.ext);
        EXPECT_EQ(platform::changeFileExt(c.name, c.ext), c.expected);
    }
}

TEST(Paths, DelimitersAndJoining)
{
    struct Case {
        std::string path, included, excluded;
        bool absolute;
    };
    // The included form adds one '/' only when none ends the path. The excluded form strips all
    // trailing slashes ("/a//" gives "/a") but never the root ("//" gives "/"). An empty path
    // stays empty and is not absolute.
    const Case cases[] = {
        {"/a/b", "/a/b/", "/a/b", true},
        {"/a/b/", "/a/b/", "/a/b", true},
        {"/a//", "/a//", "/a", true},
        {"/", "/", "/", true},
        {"//", "//", "/", true},
        {"a", "a/", "a", false},
        {"", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(platform::includeTrailingPathDelimiter(c.path), c.included);
        EXPECT_EQ(platform::excludeTrailingPathDelimiter(c.path), c.excluded);
        EXPECT_EQ(platform::isAbsolutePath(c.path), c.absolute);
    }

    struct JoinCase {
        std::string folder, name, expected;
    };
    // joinPath drops leading slashes of the name, so "/etc/passwd" stays under "/a" and "//b"
    // gives "/a/b". An empty folder returns the name as it is. An empty name gives the folder with
    // its trailing delimiter.
    const JoinCase joins[] = {
        {"/a", "b.txt", "/a/b.txt"},
        {"/a/", "b/c.txt", "/a/b/c.txt"},
        {"/a/", "/etc/passwd", "/a/etc/passwd"},
        {"/a", "//b", "/a/b"},
        {"/", "b", "/b"},
        {"a", "b", "a/b"},
        {"", "b", "b"},
        {"/a", "", "/a/"},
    };
    for (const JoinCase& j : joins) {
        SCOPED_TRACE(j.folder + " + " + j.name);
        EXPECT_EQ(platform::joinPath(j.folder, j.name), j.expected);
    }
}

// A failing stat, such as on a missing path, gives false rather than an error. stat follows
// symbolic links, so a link to a folder counts as a folder.
bool isDirectory(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

TEST(Paths, ProgramFolder)
{
    const std::string folder = platform::programFolder();
    EXPECT_TRUE(platform::isAbsolutePath(folder));
    EXPECT_EQ(folder.back(), '/');
    EXPECT_TRUE(isDirectory(folder));
    struct stat info {};
    // Expects the test executable itself to be named "platform_tests" and to sit in the reported
    // folder.
    EXPECT_EQ(stat((folder + "platform_tests").c_str(), &info), 0) << "the test binary lies in " << folder;
}

TEST(Paths, TempFolder)
{
    struct Case {
        const char* tmpdir;
        std::string expected;
    };
    // The trailing '/' is added once. An empty or unset TMPDIR, given here as nullptr, falls back
    // to "/tmp/".
    const Case cases[] = {
        {"/var/scratch", "/var/scratch/"}, {"/var/scratch/", "/var/scratch/"}, {"", "/tmp/"}, {nullptr, "/tmp/"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tmpdir ? c.tmpdir : "(unset)");
        const ScopedEnv env("TMPDIR", c.tmpdir);
        EXPECT_EQ(platform::tempFolder(), c.expected);
    }
}

TEST(Paths, AppDataFolder)
{
    struct Case {
        const char* xdg;
        const char* home;
        std::string expected;
    };
    // XDG_CONFIG_HOME is taken only when set, non-empty and absolute. Otherwise HOME plus
    // ".config/" is used, and a trailing '/' on HOME is not doubled.
    const Case cases[] = {
        {"/cfg", "/home/u", "/cfg/"},
        {"/cfg/", "/home/u", "/cfg/"},
        {nullptr, "/home/u", "/home/u/.config/"},
        {"", "/home/u/", "/home/u/.config/"},
        {"relative/cfg", "/home/u", "/home/u/.config/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.xdg ? c.xdg : "(unset)") + " " + c.home);
        const ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
        const ScopedEnv home("HOME", c.home);
        EXPECT_EQ(platform::appDataFolder(), c.expected);
    }
    // With both variables unset, the folder must still be found elsewhere. The test checks only
    // that it is absolute and ends in ".config".
    const ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
    const ScopedEnv home("HOME", nullptr);
    const std::string fromUserDatabase = platform::appDataFolder();
    EXPECT_TRUE(platform::isAbsolutePath(fromUserDatabase));
    EXPECT_EQ(platform::extractFileName(platform::excludeTrailingPathDelimiter(fromUserDatabase)), ".config");
}

TEST(Paths, UserDataFolder)
{
    struct Case {
        const char* xdg;
        std::string expected;
    };
    const Case cases[] = {
        {"/data", "/data/"},
        {nullptr, "/home/u/.local/share/"},
        {"", "/home/u/.local/share/"},
        {"relative/data", "/home/u/.local/share/"},
    };
    // HOME stays fixed for every case, so each case varies only XDG_DATA_HOME, under the same
    // rules as XDG_CONFIG_HOME.
    const ScopedEnv home("HOME", "/home/u");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xdg ? c.xdg : "(unset)");
        const ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
        EXPECT_EQ(platform::userDataFolder(), c.expected);
    }
}

TEST(Paths, CreateTempFile)
{
    const testing_support::TempDir dir;
    const std::string first = platform::createTempFile(dir.path(), "kst");
    // The folder is given once without and once with a trailing '/'. Both must land in the same
    // folder, as the check on the path part shows.
    const std::string second = platform::createTempFile(dir.path() + "/", "kst");
    EXPECT_NE(first, second);
    for (const std::string& name : {first, second}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(platform::extractFilePath(name), dir.path() + "/");
        EXPECT_EQ(platform::extractFileName(name).rfind("kst", 0), 0u);
        // The name is the "kst" prefix plus six more characters, nine in all.
        EXPECT_EQ(platform::extractFileName(name).size(), 9u);
        struct stat info {};
        ASSERT_EQ(stat(name.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_size, 0);
        // Masking with 0777 drops the file-type bits, leaving only the permissions, which must be
        // owner read and write.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }

    // The folder given does not exist, so creation must fail with EFCreateError carrying ENOENT.
    try {
        (void)platform::createTempFile(dir.file("missing"), "kst");
        ADD_FAILURE() << "no exception for a missing folder";
    } catch (const platform::EFCreateError& e) {
        EXPECT_EQ(e.errnoValue(), ENOENT);
        // The folder is named, not the random name that was tried.
        EXPECT_NE(std::string(e.what()).find("in the folder \"" + dir.file("missing") + "\""), std::string::npos)
            << e.what();
    }
}

} // namespace
