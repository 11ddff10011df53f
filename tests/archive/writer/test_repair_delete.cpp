// SPDX-License-Identifier: GPL-3.0-or-later
// DeleteEntries, SaveModifiedZipFile and FixZip.
#include "archive/format/errors.h"
#include "archive/writer/repair.h"
#include "archive/writer/zip_writer.h"
#include "tests/archive/writer/multi_part_support.h"
#include "tests/archive/writer/writer_test_support.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace {

using namespace archive;
using archive::writer::TDADEve;
using testing_support::TempDir;
using namespace writer_testing;
using namespace multi_testing;
namespace fs = std::filesystem;

// Two .tmp names, one inside a folder and one at the top level, let the wildcard cases tell
// matching on the file name from matching on the whole name.
const std::vector<std::pair<std::string, std::string>> Files = {
    {"docs/a.txt", "Anfang des Textes, Anfang des Textes, Anfang des Textes"},
    {"docs/b.tmp", "vorläufig"},
    {"c.tmp", "auch vorläufig"},
    {"x/y/z.log", "Protokoll, Protokoll, Protokoll"},
};

std::vector<std::string> allNames()
{
    // The names come back in Files order, which is also the order in which makeArchive stores
    // them.
    std::vector<std::string> names;
    for (const auto& f : Files) {
        names.push_back(f.first);
    }
    return names;
}

// dir/archive.zip with Files, stored in that order.
std::string makeArchive(const TempDir& dir)
{
    std::vector<std::string> paths;
    for (const auto& [name, data] : Files) {
        paths.push_back(dir.write("src/" + name, data));
    }
    TDADEve zip;
    // The source paths follow Files order, so the entries are stored in that order.
    prepare(zip, dir.file("src"), dir.file("archive.zip"), paths);
    zip.Zip();
    return dir.file("archive.zip");
}

std::vector<std::string> without(std::vector<std::string> names, const std::vector<std::string>& gone)
{
    // Drops every name listed in gone and keeps the others in their order; a name in gone that is
    // not present changes nothing.
    std::erase_if(names,
                  [&gone](const std::string& n) { return std::find(gone.begin(), gone.end(), n) != gone.end(); });
    return names;
}

TEST(DeleteEntries, ByFilesListLines)
{
    struct Case {
        std::vector<std::string> lines;
        std::vector<std::string> deleted;
    };
    const Case cases[] = {
        {{"docs/a.txt"}, {"docs/a.txt"}},
        {{"*.tmp"}, {"docs/b.tmp", "c.tmp"}},       // without "/": the file name
        {{"*.TMP"}, {"docs/b.tmp", "c.tmp"}},       // wildcards ignore case
        {{"docs/*"}, {"docs/a.txt", "docs/b.tmp"}}, // with "/": the whole name
        {{"DOCS/A.TXT"}, {}},                       // plain names are exact, as Linux names are
        {{"x/y/z.log", "c.tmp"}, {"c.tmp", "x/y/z.log"}},
        {{"nicht/da.txt"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.front());
        TempDir dir;
        const std::string name = makeArchive(dir);
        const std::vector<std::uint8_t> before = testing_support::readFileBytes(name);
        TDADEve zip;
        zip.DoProcessMessages = false;
        zip.SetZipName(name);
        zip.FilesList = c.lines;
        std::vector<std::string> asked;
        zip.OnDeleteEntry = [&asked](TDADEve&, const std::string& entry, bool&) { asked.push_back(entry); };
        // DeleteEntries returns how many entries it removed, 0 when nothing matched.
        EXPECT_EQ(zip.DeleteEntries(), static_cast<int>(c.deleted.size()));
        std::vector<std::string> sortedAsked = asked;
        // Both lists are sorted because the order in which entries are offered for deletion is not
        // what this test checks.
        std::sort(sortedAsked.begin(), sortedAsked.end());
        std::vector<std::string> sortedDeleted = c.deleted;
        std::sort(sortedDeleted.begin(), sortedDeleted.end());
        EXPECT_EQ(sortedAsked, sortedDeleted);
        EXPECT_EQ(entryNames(name), without(allNames(), c.deleted));
        EXPECT_EQ(zip.Count(), static_cast<int>(Files.size() - c.deleted.size()));
        // The list is emptied by the run, whatever it matched.
        EXPECT_TRUE(zip.FilesList.empty());
        if (c.deleted.empty()) {
            // When nothing matches, the archive file is left byte for byte as it was.
            EXPECT_EQ(testing_support::readFileBytes(name), before);
        } else {
            expectPeersAccept(name);
        }
    }
}

TEST(DeleteEntries, SelectedEntriesWinOverTheList)
{
    TempDir dir;
    TDADEve zip;
    zip.DoProcessMessages = false;
    zip.SetZipName(makeArchive(dir));
    zip.ReadZip();
    // Entries 0 and 3 are docs/a.txt and x/y/z.log; being selected, they are deleted instead of
    // everything that "*" would match.
    zip.SetSelectedEntry(0, true);
    zip.SetSelectedEntry(3, true);
    zip.FilesList = {"*"};
    EXPECT_EQ(zip.DeleteEntries(), 2);
    EXPECT_EQ(entryNames(zip.ZipName()), (std::vector<std::string>{"docs/b.tmp", "c.tmp"}));
    // The selection is cleared after the deletion.
    EXPECT_EQ(zip.NumSelected(), 0);
}

TEST(DeleteEntries, SkipKeepsOneEntryAndTheWildcardGoesOn)
{
    TempDir dir;
    TDADEve zip;
    zip.DoProcessMessages = false;
    zip.SetZipName(makeArchive(dir));
    zip.FilesList = {"*.tmp"};
    // Setting skip keeps docs/b.tmp, and matching goes on, so c.tmp is still deleted and the
    // result is 1.
    zip.OnDeleteEntry = [](TDADEve&, const std::string& entry, bool& skip) { skip = entry == "docs/b.tmp"; };
    EXPECT_EQ(zip.DeleteEntries(), 1);
    EXPECT_EQ(entryNames(zip.ZipName()), without(allNames(), {"c.tmp"}));
}

TEST(DeleteEntries, AMissingArchiveIsNotCreated)
{
    TempDir dir;
    TDADEve zip;
    zip.SetZipName(dir.file("fehlt.zip"));
    zip.FilesList = {"*"};
    EXPECT_THROW(zip.DeleteEntries(), platform::EFOpenError);
    // Deleting from a missing archive fails with EFOpenError and does not leave an empty file
    // behind.
    EXPECT_FALSE(fs::exists(dir.file("fehlt.zip")));
}

TEST(SaveModifiedZipFile, WritesOnlyAChange)
{
    enum class Change { None, ArchiveComment, EntryComment };
    for (const Change change : {Change::None, Change::ArchiveComment, Change::EntryComment}) {
        SCOPED_TRACE(static_cast<int>(change));
        TempDir dir;
        const std::string name = makeArchive(dir);
        // The stamp is moved back an hour, so any rewrite gives a different time even on a file
        // system with coarse timestamps.
        fs::last_write_time(name, fs::last_write_time(name) - std::chrono::hours(1));
        const auto stamp = fs::last_write_time(name);
        TDADEve zip;
        zip.DoProcessMessages = false;
        zip.SetZipName(name);
        zip.ReadZip();
        if (change == Change::ArchiveComment) {
            zip.SetZipComment("Sicherung vom Montag");
        } else if (change == Change::EntryComment) {
            zip.SetFileComment(2, "Notiz zur Datei");
        }
        EXPECT_EQ(zip.IsModified(), change != Change::None);
        zip.SaveModifiedZipFile();
        EXPECT_FALSE(zip.IsModified());
        // The file is rewritten only when a comment changed; with no change it keeps its
        // back-dated stamp.
        EXPECT_EQ(fs::last_write_time(name) == stamp, change == Change::None);

        reader::TZEZIrUzo back;
        back.SetZipName(name);
        back.ReadZip();
        EXPECT_EQ(back.ZipComment(), change == Change::ArchiveComment ? "Sicherung vom Montag" : "");
        EXPECT_EQ(back.FileComment(2), change == Change::EntryComment ? "Notiz zur Datei" : "");
        EXPECT_EQ(back.Count(), static_cast<int>(Files.size()));
        expectPeersAccept(name);
    }
}

std::size_t dataStart(const std::vector<std::uint8_t>& bytes, std::uint64_t localHeader)
{
    const auto at = static_cast<std::size_t>(localHeader);
    // A local header is 30 fixed bytes plus the name length, read at offset 26, and the extra
    // length, read at offset 28.
    return at + 30 + get16(bytes, at + 26) + get16(bytes, at + 28);
}

// The archive without its central directory and end record; optionally the
// second entry's data damaged as well.
std::string damage(const TempDir& dir, const std::string& name, bool damageSecond)
{
    reader::TZEZIrUzo zip;
    zip.SetZipName(name);
    zip.ReadZip();
    std::vector<std::uint8_t> bytes = testing_support::readFileBytes(name);
    std::size_t end = 0;
    for (int i = 0; i < zip.Count(); ++i) {
        const format::TZipHeaderInfo& e = zip.Entry(i);
        // end becomes the highest data end over all entries, so cutting there drops the central
        // directory and end record and keeps all entry data.
        end = std::max(end, dataStart(bytes, e.relative_offset()) + static_cast<std::size_t>(e.compressed_size()));
    }
    if (damageSecond) {
        const format::TZipHeaderInfo& e = zip.Entry(1);
        const std::size_t data = dataStart(bytes, e.relative_offset());
        // Every second byte of the second entry's data is flipped with 0x5A, so that entry's check
        // fails while the others stay intact.
        for (std::size_t i = 0; i < e.compressed_size(); i += 2) {
            bytes[data + i] ^= 0x5A;
        }
    }
    bytes.resize(end);
    const std::string damaged = dir.file("kaputt.zip");
    writeFileBytes(damaged, bytes);
    return damaged;
}

TEST(FixZip, CopiesEveryEntryThatTestsGood)
{
    for (const bool damageSecond : {false, true}) {
        SCOPED_TRACE(damageSecond);
        TempDir dir;
        const std::string damaged = damage(dir, makeArchive(dir), damageSecond);
        const std::vector<std::uint8_t> before = testing_support::readFileBytes(damaged);
        TDADEve zip;
        zip.DoProcessMessages = false;
        zip.FilesList = {"bleibt.txt"};
        // FixZip returns 0 here, whether every entry is kept or one is dropped.
        EXPECT_EQ(zip.FixZip(damaged, dir.file("heil.zip")), 0);
        EXPECT_EQ(zip.ZipName(), dir.file("heil.zip"));
        EXPECT_EQ(zip.FilesList, std::vector<std::string>{"bleibt.txt"});
        const std::vector<std::string> expectedNames = damageSecond ? without(allNames(), {"docs/b.tmp"}) : allNames();
        // Only the entries whose data tests good are copied, in their stored order; the damaged
        // docs/b.tmp is left out.
        EXPECT_EQ(entryNames(dir.file("heil.zip")), expectedNames);
        EXPECT_EQ(zip.Count(), static_cast<int>(expectedNames.size()));
        std::map<std::string, std::string> wanted(Files.begin(), Files.end());
        if (damageSecond) {
            wanted.erase("docs/b.tmp");
        }
        EXPECT_EQ(contentOf(dir.file("heil.zip")), wanted);
        // The damaged input is only read, never changed.
        EXPECT_EQ(testing_support::readFileBytes(damaged), before);
        expectPeersAccept(dir.file("heil.zip"));
    }
}

TEST(FixZip, NeedsTwoDifferentNames)
{
    TempDir dir;
    const std::string name = makeArchive(dir);
    TDADEve zip;
    // An empty name on either side returns 0 without raising an exception.
    EXPECT_EQ(zip.FixZip(name, ""), 0);
    EXPECT_EQ(zip.FixZip("", dir.file("heil.zip")), 0);
    // The same name for input and output raises EDADEveException instead.
    EXPECT_THROW(zip.FixZip(name, name), EDADEveException);
    // None of the three calls creates a file.
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"archive.zip"});
}

} // namespace
