// SPDX-License-Identifier: GPL-3.0-or-later
// Where the writer puts an archive: a new archive is written under a
// temporary name beside its target and appears under its own name only when
// complete; a link at the target name is never followed when an archive is
// created, and an update reached through a link replaces the real archive.
#include "archive/writer/zip_writer.h"

#include "platform/file_system.h"
#include "tests/archive/writer/writer_test_support.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using namespace archive;
using archive::writer::TDADEve;
using testing_support::TempDir;
using namespace writer_testing;

// Checks where archives land on disk, using namesIn, a sorted list of a folder's entry names, to
// take snapshots. During a run only one temporary file whose name starts with KST lies beside the
// target, and a cancel leaves nothing behind. A dangling link at the target name is replaced
// rather than followed. Updates through absolute, relative and chained links rewrite the real
// archive and keep its permissions. A folder at the target name makes Zip throw before any entry
// is written.
std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
        names.push_back(e.path().filename().string());
    }
    // Sorted because directory_iterator yields names in no fixed order.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(WriterTarget, ANewArchiveAppearsOnlyWhenComplete)
{
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled after the first entry" : "completed");
        TempDir dir;
        dir.write("src/a", "a");
        dir.write("src/b", "b");
        fs::create_directory(dir.file("out"));
        const std::string name = dir.file("out/new.zip");
        TDADEve zip;
        prepare(zip, dir.file("src"), name, {dir.file("src/a"), dir.file("src/b")});
        std::vector<std::vector<std::string>> seen;
        // Fires after each entry, so every snapshot shows the folder mid-run; with cancel, the
        // first snapshot is also the last.
        zip.OnEndZip = [&](TDADEve& sender, const std::string&, std::uint64_t, std::uint64_t, std::int64_t) {
            seen.push_back(namesIn(dir.file("out")));
            if (cancel) {
                sender.CancelTheOperation();
            }
        };
        if (cancel) {
            // Cancelling throws out of Zip and the temporary file goes too, leaving the folder
            // empty.
            EXPECT_THROW(zip.Zip(), EUserCanceled);
            EXPECT_TRUE(namesIn(dir.file("out")).empty());
        } else {
            EXPECT_EQ(zip.Zip(), 2);
            EXPECT_EQ(namesIn(dir.file("out")), std::vector<std::string>{"new.zip"});
            EXPECT_EQ(entryNames(name), (std::vector<std::string>{"a", "b"}));
        }
        // While it was written, only a temporary file lay beside the target.
        ASSERT_FALSE(seen.empty());
        for (const std::vector<std::string>& names : seen) {
            ASSERT_EQ(names.size(), 1u);
            // rfind at position 0 tests only for the prefix: each snapshot holds one file starting
            // with KST and never new.zip itself.
            EXPECT_EQ(names[0].rfind("KST", 0), 0u) << names[0];
        }
    }
}

TEST(WriterTarget, ALinkAtTheTargetNameIsNeverFollowedWhenCreating)
{
    TempDir dir;
    dir.write("src/a", "a");
    fs::create_directory(dir.file("elsewhere"));
    // The link points at a file that does not exist, so following it would create planted.zip
    // inside elsewhere.
    const std::string link = dir.link("link.zip", dir.file("elsewhere/planted.zip"));
    TDADEve zip;
    prepare(zip, dir.file("src"), link, {dir.file("src/a")});
    EXPECT_EQ(zip.Zip(), 1);
    // The dangling link itself is replaced by the archive; nothing is
    // created where it pointed.
    EXPECT_TRUE(namesIn(dir.file("elsewhere")).empty());
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(entryNames(link), std::vector<std::string>{"a"});
}

TEST(WriterTarget, AnUpdateThroughALinkReplacesTheRealArchive)
{
    struct Case {
        const char* what;
        bool relativeLink;
        bool chain;
    };
    const Case cases[] = {
        {"absolute link", false, false},
        {"relative link", true, false},
        {"link to a link", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("src/a", "a");
        dir.write("src/b", "b");
        fs::create_directory(dir.file("real"));
        const std::string real = dir.file("real/archive.zip");
        {
            TDADEve first;
            prepare(first, dir.file("src"), real, {dir.file("src/a")});
            ASSERT_EQ(first.Zip(), 1);
        }
        // Unusual permissions (owner read and write, group read) let the last check tell whether
        // the replacement kept the real file's mode.
        fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        // A relative pointee is resolved against the link's own folder, dir, so it reaches
        // real/archive.zip.
        std::string pointee = c.relativeLink ? "real/archive.zip" : real;
        if (c.chain) {
            dir.link("middle.zip", real);
            pointee = dir.file("middle.zip");
        }
        const std::string link = dir.link("link.zip", pointee);

        TDADEve zip;
        prepare(zip, dir.file("src"), link, {dir.file("src/b")});
        // The listing of real afterwards shows that no temporary file is left in this folder.
        zip.TempPath = dir.file("real"); // another folder than the link's
        EXPECT_EQ(zip.Zip(), 1);
        EXPECT_TRUE(fs::is_symlink(link));
        // The link keeps its own target text unchanged; only the archive it leads to is rewritten.
        EXPECT_EQ(fs::read_symlink(link).string(), pointee);
        EXPECT_EQ(entryNames(real), (std::vector<std::string>{"a", "b"}));
        EXPECT_EQ(namesIn(dir.file("real")), std::vector<std::string>{"archive.zip"});
        // The real archive keeps its permissions.
        EXPECT_EQ(fs::status(real).permissions(),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    }
}

TEST(WriterTarget, AFolderAtTheTargetNameIsRefusedBeforeWriting)
{
    TempDir dir;
    dir.write("src/a", "a");
    // create_directories makes archive.zip itself a folder.
    fs::create_directories(dir.file("out/archive.zip"));
    TDADEve zip;
    prepare(zip, dir.file("src"), dir.file("out/archive.zip"), {dir.file("src/a")});
    bool wrote = false;
    zip.OnEndZip = [&wrote](TDADEve&, const std::string&, std::uint64_t, std::uint64_t, std::int64_t) { wrote = true; };
    // As wrote shows, the throw comes before any entry ends, and the folder stays in place.
    EXPECT_THROW(zip.Zip(), platform::EFCreateError);
    EXPECT_FALSE(wrote);
    EXPECT_EQ(namesIn(dir.file("out")), std::vector<std::string>{"archive.zip"});
}
