// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/writer/dir_search.h"

#include "tests/archive/writer/walk_helpers.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using archive::writer::TDirSearch;
using archive::writer::TSearchData;
using testing_support::TempDir;
using writer_testing::indexOf;
using writer_testing::relativeTo;
using writer_testing::sorted;

constexpr std::uint32_t DefaultAttr = 505; // hidden and system left out
// In the cases below, this value differs from DefaultAttr in that dot-named files and folders such
// as ".hidden.txt" and ".hid/" are returned too.
constexpr std::uint32_t WithHidden = 507;

// An empty start searches the temp folder itself; otherwise start is taken relative to it.
// NextFile is called until it returns an empty string. For each path, the record's name must equal
// the last component, with a folder's trailing slash stripped first: ".../sub/deep/" gives "deep".
// The result is made relative to the temp folder.
std::vector<std::string> walk(const TempDir& dir, const std::string& start, const std::string& pattern, bool recurse,
                              std::uint32_t attr = DefaultAttr)
{
    TDirSearch search(start.empty() ? dir.path() : dir.file(start), pattern, recurse, attr);
    std::vector<std::string> paths;
    platform::SearchRec rec;
    for (std::string p = search.NextFile(rec); !p.empty(); p = search.NextFile(rec)) {
        paths.push_back(p);
        const std::string bare = p.back() == '/' ? p.substr(0, p.size() - 1) : p;
        EXPECT_EQ(rec.name, bare.substr(bare.find_last_of('/') + 1));
    }
    // A finished search must keep answering with an empty string rather than restart or fail.
    EXPECT_TRUE(search.NextFile(rec).empty()); // stays finished
    return relativeTo(dir.path(), paths);
}

TEST(TSearchData, EnumeratesAFolder)
{
    TempDir dir;
    dir.write("a.txt", "1");
    TSearchData data(dir.path(), "*.txt", DefaultAttr);
    // Directory gains a trailing slash. A SearchResult of 0 means an entry is at hand. After the
    // only match it turns non-zero and stays so on a further Next.
    EXPECT_EQ(data.Directory(), dir.path() + "/");
    EXPECT_EQ(data.Pattern(), "*.txt");
    EXPECT_FALSE(data.NoFiles());
    ASSERT_EQ(data.SearchResult(), 0);
    EXPECT_EQ(data.SearchRec().name, "a.txt");
    data.Next();
    EXPECT_NE(data.SearchResult(), 0);
    data.Next();
    EXPECT_NE(data.SearchResult(), 0);

    TSearchData missing(dir.file("missing"), "*", DefaultAttr);
    // A folder that does not exist reports NoFiles and a non-zero result right away, without a
    // Next.
    EXPECT_TRUE(missing.NoFiles());
    EXPECT_NE(missing.SearchResult(), 0);
}

// The tree mixes extensions, upper case, a name without a dot, two folder levels and a dot file
// and dot folder. It also has an empty folder, made with mkdir because write only creates folders
// as parents of a file.
struct TreeFixture : testing::Test {
    TempDir dir;
    void SetUp() override
    {
        dir.write("a.txt", "a");
        dir.write("b.dat", "bb");
        dir.write("noext", "n");
        dir.write("UPPER.TXT", "u");
        dir.write("sub/c.txt", "c");
        dir.write("sub/deep/d.txt", "d");
        dir.write(".hidden.txt", "h");
        dir.write(".hid/e.txt", "e");
        ::mkdir(dir.file("empty").c_str(), 0755);
    }
};

TEST_F(TreeFixture, PatternsAndRecursion)
{
    struct Case {
        std::string pattern;
        bool recurse;
        std::uint32_t attr;
        std::vector<std::string> expected;
    };
    // Expectations: "UPPER.TXT" matches "*.txt", so matching ignores case. "*.*" also matches
    // "noext". "*." matches only names without a dot. "<a-t>" is a range, so "a.txt" and "b.dat"
    // match. Folders appear only when recursing, with a trailing slash, whether or not they match:
    // the "nothing" case yields just the three visible folders.
    const Case cases[] = {
        {"*.txt", false, DefaultAttr, {"UPPER.TXT", "a.txt"}},
        {"*", false, DefaultAttr, {"UPPER.TXT", "a.txt", "b.dat", "noext"}},
        {"*.*", false, DefaultAttr, {"UPPER.TXT", "a.txt", "b.dat", "noext"}},
        {"*.", false, DefaultAttr, {"noext"}},
        {"?.<a-t>*", false, DefaultAttr, {"a.txt", "b.dat"}},
        {"*.txt",
         true,
         DefaultAttr,
         {"UPPER.TXT", "a.txt", "empty/", "sub/", "sub/c.txt", "sub/deep/", "sub/deep/d.txt"}},
        {"*.txt", false, WithHidden, {".hidden.txt", "UPPER.TXT", "a.txt"}},
        {"*.txt",
         true,
         WithHidden,
         {".hid/", ".hid/e.txt", ".hidden.txt", "UPPER.TXT", "a.txt", "empty/", "sub/", "sub/c.txt", "sub/deep/",
          "sub/deep/d.txt"}},
        {"nothing", true, DefaultAttr, {"empty/", "sub/", "sub/deep/"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern + (c.recurse ? " recursive" : "") + " attr " + std::to_string(c.attr));
        // Sorting takes walk order out of this comparison; order is checked in the next test.
        EXPECT_EQ(sorted(walk(dir, "", c.pattern, c.recurse, c.attr)), c.expected);
    }
}

TEST_F(TreeFixture, FolderComesBeforeItsContents)
{
    const auto paths = walk(dir, "", "*", true);
    EXPECT_LT(indexOf(paths, "sub/"), indexOf(paths, "sub/c.txt"));
    EXPECT_LT(indexOf(paths, "sub/"), indexOf(paths, "sub/deep/"));
    EXPECT_LT(indexOf(paths, "sub/deep/"), indexOf(paths, "sub/deep/d.txt"));
    EXPECT_LT(indexOf(paths, "sub/deep/d.txt"), paths.size());
    // Depth first: the contents of sub/ follow it without a gap.
    const std::size_t sub = indexOf(paths, "sub/");
    // sub/ has exactly three descendants, c.txt, deep/ and deep/d.txt, so the three places after
    // it must all start with "sub/".
    for (std::size_t i = sub + 1; i < sub + 4; ++i) {
        EXPECT_EQ(paths[i].rfind("sub/", 0), 0U) << paths[i];
    }
}

TEST(TDirSearch, WildcardFolderLevels)
{
    TempDir dir;
    dir.write("root/p1/docs/a.txt", "");
    dir.write("root/p2/Docs/b.txt", "");
    dir.write("root/p2/other/c.txt", "");
    dir.write("root/p3/docs/sub/e.txt", "");
    dir.write("root/p3/docs/f.dat", "");
    dir.write("root/q1/docs/g.txt", "");
    dir.write("root/level.txt", "");
    dir.write("root/p4", "a file, not a folder");
    dir.write("root/x/y/z.txt", "");
    dir.write("root/x/y2/w.txt", "");
    struct Case {
        std::string start;
        std::string pattern;
        bool recurse;
        std::vector<std::string> expected;
    };
    // Wildcards in the start path pick folders at each level: "*" matches "Docs" as well, "<13>"
    // picks p1 and p3, and "y?" matches y2 but not y. The file root/p4 never acts as a folder.
    // Without recursion p3/docs/sub/ is not reported. A start that matches nothing, or a missing
    // root, yields an empty list.
    const Case cases[] = {
        {"root/*/docs", "*.txt", false, {"root/p1/docs/a.txt", "root/p2/Docs/b.txt", "root/q1/docs/g.txt"}},
        {"root/p*/docs",
         "*.txt",
         true,
         {"root/p1/docs/a.txt", "root/p2/Docs/b.txt", "root/p3/docs/sub/", "root/p3/docs/sub/e.txt"}},
        {"root/p<13>/docs/", "*", false, {"root/p1/docs/a.txt", "root/p3/docs/f.dat"}},
        {"root/*/*",
         "*.txt",
         false,
         {"root/p1/docs/a.txt", "root/p2/Docs/b.txt", "root/p2/other/c.txt", "root/q1/docs/g.txt", "root/x/y/z.txt",
          "root/x/y2/w.txt"}},
        {"root/x/y?", "*", false, {"root/x/y2/w.txt"}},
        {"root/none*/docs", "*", true, {}},
        {"missing/*", "*", true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start + " " + c.pattern);
        EXPECT_EQ(sorted(walk(dir, c.start, c.pattern, c.recurse)), c.expected);
    }
}

TEST(TDirSearch, WalksATreeTwoHundredLevelsDeep)
{
    TempDir dir;
    std::string rel;
    for (int i = 0; i < 200; ++i) {
        rel += "d/";
    }
    dir.write(rel + "bottom.txt", "x");
    dir.write("top.txt", "x");
    const auto paths = walk(dir, "", "*.txt", true);
    // The expected 202 paths are the 200 nested "d/" folders plus the two files.
    ASSERT_EQ(paths.size(), 202U);
    EXPECT_EQ(indexOf(paths, rel + "bottom.txt") < paths.size(), true);
    // The bottom file must come directly after its own folder, which shows depth-first order holds
    // at this depth.
    EXPECT_EQ(paths[indexOf(paths, rel + "bottom.txt") - 1], rel);
}

TEST(TDirSearch, SpecialFilesAndLinks)
{
    TempDir dir;
    dir.write("a.txt", "a");
    dir.write("sub/b.txt", "b");
    ASSERT_EQ(::mkfifo(dir.file("pipe.txt").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo(dir.file("sub/pipe").c_str(), 0644), 0);
    dir.link("sub/up", "..");
    dir.link("self", ".");
    dir.link("link.txt", "a.txt");
    dir.link("outside", "/");
    dir.link("dangling.txt", "gone");

    // Even with 0x1FF, the pipes, the links to folders ("sub/up", "self", "outside") and the
    // dangling link are all left out. Only the link to a regular file is listed, like a file.
    const auto paths = sorted(walk(dir, "", "*", true, 0x1FF));
    EXPECT_EQ(paths, (std::vector<std::string>{"a.txt", "link.txt", "sub/", "sub/b.txt"}));
}

TEST(TDirSearch, FilesAndFoldersGetTheirSearchRecord)
{
    TempDir dir;
    dir.write("sub/file.bin", "12345");
    TDirSearch search(dir.path(), "*", true, DefaultAttr);
    platform::SearchRec rec;
    // The folder comes first and its record carries AttrDirectory. The file's record then gives
    // its size, 5 for "12345", and the third call ends the walk.
    EXPECT_EQ(search.NextFile(rec), dir.path() + "/sub/");
    EXPECT_EQ(rec.attributes & platform::AttrDirectory, platform::AttrDirectory);
    EXPECT_EQ(search.NextFile(rec), dir.path() + "/sub/file.bin");
    EXPECT_EQ(rec.sizeBytes, 5);
    EXPECT_EQ(search.NextFile(rec), "");
}

} // namespace
