// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/writer/stored_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using archive::writer::StoredNameOptions;

// One table row: the source path, the options, and the expected directory part (empty or ending in
// "/") and file name.
struct Case {
    std::string path;
    StoredNameOptions options;
    std::string directory;
    std::string filename;
};

// StorePaths set, every other option left at its default.
StoredNameOptions paths()
{
    StoredNameOptions o;
    o.StorePaths = true;
    return o;
}

// Built on paths(), so relative options always store paths as well.
StoredNameOptions relative(std::vector<std::string> list)
{
    StoredNameOptions o = paths();
    o.RelativePaths = true;
    o.RelativePathList = std::move(list);
    return o;
}

// Takes the options by value and returns the changed copy, so calls nest as
// volumes(relative(...)).
StoredNameOptions volumes(StoredNameOptions o)
{
    o.StoreVolumes = true;
    return o;
}

TEST(StoredName, Table)
{
    // The rows require the following. Without StorePaths only the file name remains. Without
    // StoreVolumes the leading "/" is dropped. "." and ".." are resolved, and ".." never climbs
    // above the start. A relative root matches only whole components, with or without a trailing
    // "/", and case-sensitively. The first matching list entry wins ("/home/" before "/home/u/"
    // gives "u/docs/"). An empty list or empty entry leaves the full path.
    const Case cases[] = {
        {"/data/file.txt", {}, "", "file.txt"},
        {"/data/file.txt", paths(), "data/", "file.txt"},
        {"/file.txt", paths(), "", "file.txt"},
        {"/data/file.txt", volumes(paths()), "/data/", "file.txt"},
        {"/file.txt", volumes(paths()), "/", "file.txt"},
        {"/home/u/docs/", paths(), "home/u/docs/", ""},
        {"/home/u/docs/", {}, "", ""},
        {"rel/f.txt", paths(), "rel/", "f.txt"},
        {"f.txt", paths(), "", "f.txt"},
        {"/a//b/f", paths(), "a/b/", "f"},
        {"/home/u/../v/./f", paths(), "home/v/", "f"},
        {"/../../etc/f", paths(), "etc/", "f"},
        {"../x/f", paths(), "x/", "f"},
        {"./proj/sub/f", paths(), "proj/sub/", "f"},
        {"././f", volumes(paths()), "", "f"},
        {".//etc/f", volumes(paths()), "etc/", "f"},
        {"./../x/./f", paths(), "x/", "f"},
        {"/d/\xff.bin", paths(), "d/", "\xff.bin"},
        {"/Home/U/Notes.TXT", paths(), "Home/U/", "Notes.TXT"},
        // Relative to RootDir / RelativePathList.
        {"/home/u/docs/a.txt", relative({"/home/u/"}), "docs/", "a.txt"},
        {"/home/u/docs/a.txt", relative({"/home/u"}), "docs/", "a.txt"},
        {"/home/user/x.txt", relative({"/home/u"}), "home/user/", "x.txt"},
        {"/home/u/docs/a.txt", relative({"/other/", "/home/", "/home/u/"}), "u/docs/", "a.txt"},
        {"/home/u/docs/a.txt", relative({"/Home/u/"}), "home/u/docs/", "a.txt"},
        {"/home/u/docs/a.txt", relative({"/home/u/docs/"}), "", "a.txt"},
        {"/home/u/docs/a.txt", relative({}), "home/u/docs/", "a.txt"},
        {"/home/u/docs/a.txt", relative({""}), "home/u/docs/", "a.txt"},
        {"/home/u/docs/a.txt", volumes(relative({"/home/u/"})), "docs/", "a.txt"},
        {"/home/u/./docs/sub/", relative({"/home/u/"}), "docs/sub/", ""},
        {"./home/u/docs/a.txt", relative({"./home//u"}), "docs/", "a.txt"},
    };
    // storedPathOf must equal directory plus file name for every row, tying the two functions
    // together.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto name = archive::writer::storedNameOf(c.path, c.options);
        EXPECT_EQ(name.directory, c.directory);
        EXPECT_EQ(name.filename, c.filename);
        EXPECT_EQ(archive::writer::storedPathOf(c.path, c.options), c.directory + c.filename);
    }
}

} // namespace
