// SPDX-License-Identifier: GPL-3.0-or-later
// The open-folder API extraction walks with: children are opened without
// following links, new files are made beside the target and renamed over it,
// and modes never carry set-uid or set-gid.
#include "platform/directory_handle.h"
#include "platform/terminal.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::DirectoryHandle;

TEST(DirectoryHandle, ChildrenAreOpenedWithoutFollowingLinks)
{
    testing_support::TempDir dir;
    fs::create_directories(dir.file("root/real"));
    fs::create_directories(dir.file("elsewhere"));
    dir.link("root/link", dir.file("elsewhere"));
    dir.write("root/file", "x");
    const DirectoryHandle root = DirectoryHandle::open(dir.file("root"));
    ASSERT_TRUE(root.valid());
    struct Case {
        const char* name;
        bool create;
        bool opens;
        platform::AccessFault fault;
        bool created; // the call made the folder
    };
    // The rows run in order on one shared folder. The third row makes "new", and the fourth finds
    // it already there, so created stays false. "link" names a real folder but is refused. ".."
    // and "a/b" are refused because a child must be a single plain name.
    const Case cases[] = {
        {"real", false, true, platform::AccessFault::Other, false},
        {"real", true, true, platform::AccessFault::Other, false},
        {"new", true, true, platform::AccessFault::Other, true},
        {"new", true, true, platform::AccessFault::Other, false}, // made by the call before
        {"link", true, false, platform::AccessFault::Blocked, false},
        {"file", true, false, platform::AccessFault::Blocked, false},
        {"..", false, false, platform::AccessFault::Blocked, false},
        {"a/b", true, false, platform::AccessFault::Blocked, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // errno is cleared so a failure is judged by the value this call leaves, not by one left
        // by an earlier call.
        errno = 0;
        // Starting created at the opposite of the expected value means the check below passes only
        // if openChild actually writes it.
        bool created = !c.created;
        const DirectoryHandle child = root.openChild(c.name, c.create, &created);
        EXPECT_EQ(child.valid(), c.opens);
        EXPECT_EQ(created, c.created);
        if (!c.opens) {
            EXPECT_EQ(platform::accessFaultOf(errno), c.fault) << errno;
        }
    }
    EXPECT_TRUE(fs::is_directory(dir.file("root/new")));
    // Nothing was made through the link, even on the row with create set.
    EXPECT_TRUE(fs::is_empty(dir.file("elsewhere")));
    EXPECT_EQ(root.lookup("link").kind, DirectoryHandle::Kind::Link);
    EXPECT_EQ(root.lookup("file").kind, DirectoryHandle::Kind::File);
    EXPECT_EQ(root.lookup("missing").kind, DirectoryHandle::Kind::Missing);
}

TEST(DirectoryHandle, NewFileRenamedOverATargetLeavesItsOtherLinksAlone)
{
    testing_support::TempDir dir;
    dir.write("outside/t.txt", "old");
    fs::create_directories(dir.file("root"));
    // The hard link makes root/t.txt and outside/t.txt one file. Writing into it in place would
    // change both names.
    fs::create_hard_link(dir.file("outside/t.txt"), dir.file("root/t.txt"));
    const DirectoryHandle root = DirectoryHandle::open(dir.file("root"));
    std::string name;
    const int fd = root.createUniqueFile(".tmp-", name);
    ASSERT_GE(fd, 0);
    // rfind from position 0 tests only whether the name begins with the prefix.
    EXPECT_EQ(name.rfind(".tmp-", 0), 0u);
    ASSERT_EQ(::write(fd, "new", 3), 3);
    // 06755 asks for set-uid and set-gid; the mode check below expects only 0755 to remain.
    EXPECT_TRUE(platform::setOpenFileMode(fd, 06755)); // set-uid and set-gid are dropped
    ::close(fd);
    // Renaming replaces the directory entry, so root/t.txt becomes the new file while the old
    // contents survive under their other name.
    ASSERT_TRUE(root.renameItem(name, "t.txt"));
    EXPECT_EQ(testing_support::readFileText(dir.file("root/t.txt")), "new");
    EXPECT_EQ(testing_support::readFileText(dir.file("outside/t.txt")), "old");
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("root/t.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_TRUE(root.removeFile("t.txt"));
    // A name that leads out of the folder is refused, and the target stays in place.
    EXPECT_FALSE(root.removeFile("../outside/t.txt"));
    EXPECT_TRUE(fs::exists(dir.file("outside/t.txt")));
}

TEST(Terminal, ControlCharactersAreEscaped)
{
    struct Case {
        std::string in;
        std::string out;
    };
    // Control bytes become \x followed by two upper-case hex digits, while well-formed printable
    // UTF-8 stays as is. The C1 control U+009B is escaped byte by byte even when validly encoded.
    // Bytes that are not part of valid UTF-8, such as a lone 0xFC or a cut sequence, are escaped
    // one at a time.
    const Case cases[] = {
        {"plain name.txt", "plain name.txt"},
        {"Gr\xC3\xBC\xC3\x9F"
         "e \xE2\x82\xAC",
         "Gr\xC3\xBC\xC3\x9F"
         "e \xE2\x82\xAC"}, // UTF-8 stays
        {std::string("a\0b", 3), "a\\x00b"},
        {"\x1b]0;title\x07", "\\x1B]0;title\\x07"},
        {"tab\tline\nend\r", "tab\\x09line\\x0Aend\\x0D"},
        {"del\x7f", "del\\x7F"},
        {"c1 \xC2\x9B"
         "31m",
         "c1 \\xC2\\x9B31m"}, // CSI encoded in UTF-8
        {"raw \x9b"
         "31m",
         "raw \\x9B31m"},                // CSI as a raw byte
        {"latin1 \xFC", "latin1 \\xFC"}, // not UTF-8
        {"cut \xE2\x82", "cut \\xE2\\x82"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::escapeControlChars(c.in), c.out);
    }
}
