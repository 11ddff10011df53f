// SPDX-License-Identifier: GPL-3.0-or-later
// Archives written by TDADEve, checked and extracted by the peer tools:
// Info-ZIP unzip, 7-Zip, bsdtar and Python's zipfile.
#include "archive/writer/fast_deflate.h"
#include "archive/writer/zip_writer.h"

#include "tests/archive/writer/writer_test_support.h"
#include "tests/support/fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using namespace archive;
using archive::writer::TDADEve;
using testing_support::TempDir;
using namespace writer_testing;

struct Item {
    std::string content;
    unsigned mode;
};
// Relative path -> item; a path ending in "/" is a folder.
using Tree = std::map<std::string, Item>;

std::string prose(std::size_t n)
{
    std::string s;
    for (int i = 0; s.size() < n; ++i) {
        s += "Eintrag " + std::to_string(i * 7919 % 1000) + ": gesichert und geprüft.\n";
    }
    s.resize(n);
    return s;
}

const std::string kUtf8Folder = "Gr\xC3\xBC\xC3\x9F"
                                "e/";                  // "Grüße/"
const std::string kCp850Name = "Bericht \x81\x84.txt"; // "Bericht üä.txt" in code page 850

Tree sampleTree()
{
    return {
        {"text.txt", {prose(200000), 0644}},
        {"bin/", {"", 0755}},
        {"bin/noise.bin", {noise(300000, 4), 0600}},
        {"bin/run.sh", {"#!/bin/sh\necho hallo\n", 0755}},
        {"leer", {"", 0444}},
        {kUtf8Folder, {"", 0750}},
        {kUtf8Folder + "\xC3\x84rger.txt", {"\xC3\xA4\n", 0640}},
        {kCp850Name, {"cp850", 0644}},
        {"a/", {"", 0755}},
        {"a/b/", {"", 0700}},
        {"a/b/tief.txt", {prose(3000), 0604}},
        {"leerer Ordner/", {"", 0755}},
    };
}

void writeTree(const std::string& root, const Tree& tree)
{
    for (const auto& [path, item] : tree) {
        const std::string full = root + "/" + path;
        if (path.back() == '/') {
            fs::create_directories(full);
        } else {
            fs::create_directories(fs::path(full).parent_path());
            writeFileBytes(full, std::vector<std::uint8_t>(item.content.begin(), item.content.end()));
        }
    }
    // Modes last: a folder without write permission must be filled first.
    for (auto it = tree.rbegin(); it != tree.rend(); ++it) {
        ASSERT_EQ(::chmod((root + "/" + it->first).c_str(), it->second.mode), 0) << it->first;
    }
}

// Compares an extracted folder with the tree: every item, its bytes and its
// permission bits, and nothing else.
void expectTree(const std::string& root, const Tree& tree, const std::string& who)
{
    SCOPED_TRACE(who);
    std::size_t seen = 0;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::string rel = fs::relative(it->path(), root).string();
        if (it->is_directory()) {
            rel += '/';
        }
        ++seen;
        const auto found = tree.find(rel);
        if (found == tree.end()) {
            ADD_FAILURE() << "unexpected " << rel;
            continue;
        }
        struct stat st {};
        ASSERT_EQ(::stat(it->path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, found->second.mode) << rel;
        if (rel.back() != '/') {
            EXPECT_EQ(fileText(it->path().string()), found->second.content) << rel;
        }
    }
    EXPECT_EQ(seen, tree.size());
}

void extractWithPeers(const TempDir& dir, const std::string& zipName, const Tree& tree, const std::string& tag)
{
    if (testing_support::haveProgram("unzip")) {
        const std::string to = dir.file("unzip-" + tag);
        std::string out;
        ASSERT_EQ(run("unzip -qq '" + zipName + "' -d '" + to + "' 2>&1", &out), 0) << out;
        expectTree(to, tree, "unzip " + tag);
    }
    if (testing_support::haveProgram("7zz")) {
        const std::string to = dir.file("7zz-" + tag);
        std::string out;
        ASSERT_EQ(run("7zz x -bd -bso0 '-o" + to + "' '" + zipName + "' 2>&1", &out), 0) << out;
        expectTree(to, tree, "7zz " + tag);
    }
}

void setUpWriter(TDADEve& zip, const std::string& root, const std::string& zipName)
{
    relativeTo(zip, root);
    zip.AddDirEntriesOnRecurse = true;
    zip.SetZipName(zipName);
    zip.FilesList = {root + "/*"};
}

TEST(WriterInterop, PeersReadWhatWeWriteAtEveryLevel)
{
    KASTELLO_REQUIRE_PROGRAM("unzip");
    TempDir dir;
    const Tree tree = sampleTree();
    writeTree(dir.file("src"), tree);
    for (const int level : {0, 1, 6, 9}) {
        SCOPED_TRACE(level);
        const std::string name = dir.file("level" + std::to_string(level) + ".zip");
        TDADEve zip;
        setUpWriter(zip, dir.file("src"), name);
        zip.PackLevel = level;
        ASSERT_EQ(zip.Zip(), static_cast<int>(tree.size()));
        expectPeersAccept(name);
        extractWithPeers(dir, name, tree, std::to_string(level));
    }
}

TEST(WriterInterop, AnUpdatedArchiveWithReplacedKeptAndNewEntries)
{
    KASTELLO_REQUIRE_PROGRAM("unzip");
    TempDir dir;
    Tree tree = sampleTree();
    const std::string root = dir.file("src");
    writeTree(root, tree);
    const std::string name = dir.file("update.zip");
    {
        TDADEve zip;
        setUpWriter(zip, root, name);
        ASSERT_EQ(zip.Zip(), static_cast<int>(tree.size()));
    }
    tree["text.txt"].content = prose(1000);
    tree["neu.txt"] = {"neu\n", 0644};
    writeFileBytes(root + "/text.txt",
                   std::vector<std::uint8_t>(tree["text.txt"].content.begin(), tree["text.txt"].content.end()));
    setMTime(root + "/text.txt", 4102444800); // 2100: newer than anything
    writeFileBytes(root + "/neu.txt", {'n', 'e', 'u', '\n'});
    ASSERT_EQ(::chmod((root + "/neu.txt").c_str(), 0644), 0);

    TDADEve zip;
    setUpWriter(zip, root, name);
    zip.SetZipComment("Aktualisiert");
    // Folder entries are replaced too (their times moved when files were added).
    EXPECT_GE(zip.Zip(), 2);
    expectPeersAccept(name);
    extractWithPeers(dir, name, tree, "update");
    std::string out;
    ASSERT_EQ(run("unzip -z '" + name + "'", &out), 0);
    EXPECT_NE(out.find("Aktualisiert"), std::string::npos) << out;
}

// A stream whose size is claimed just under 4 GiB but which delivers little:
// the local header reserves a Zip64 block, and keeps it when rewritten.
class ClaimsNearly4GiB : public platform::MemoryStream {
public:
    using MemoryStream::MemoryStream;
    std::int64_t size() override { return 0xFFFFFF00; }
};

// A stream whose bytes change once, right after the encryption's CRC pass.
class ChangesOnce : public platform::MemoryStream {
public:
    using MemoryStream::MemoryStream;
    std::int64_t seek(std::int64_t offset, platform::SeekOrigin origin) override
    {
        if (offset == 0 && origin == platform::soBeginning && ++m_rewinds == 2) {
            data()[0] ^= 0x55;
        }
        return MemoryStream::seek(offset, origin);
    }

private:
    int m_rewinds = 0;
};

TEST(WriterInterop, EntriesWrittenAgainOrWithReservedZip64Fields)
{
    KASTELLO_REQUIRE_PROGRAM("unzip");
    TempDir dir;
    const std::string name = dir.file("z.zip");
    TDADEve zip;
    zip.DoProcessMessages = false;
    zip.SetZipName(name);
    zip.OnHandleMessage = [](reader::TZEZIrUzo&, int, const std::string&, const std::string&, unsigned, int& r) {
        r = reader::IDOK;
    };
    ClaimsNearly4GiB near(std::vector<std::uint8_t>(5000, 'n'));
    ASSERT_EQ(zip.ZipFromStream(&near, "near"), 1);
    const auto bytes = testing_support::readFileBytes(name);
    EXPECT_EQ(get32(bytes, 18), 0xFFFFFFFFu); // local sizes live in the Zip64 block
    EXPECT_EQ(get16(bytes, 28), 20 + 28);     // Zip64 block, timestamp and owner

    zip.Password = "pw";
    // Longer than a whole buffer, so that the traditional header's CRC is
    // read in a pass of its own before the data.
    const std::string plain = prose(writer::WholeBufferLimit + 20000);
    ChangesOnce changing(std::vector<std::uint8_t>(plain.begin(), plain.end()));
    ASSERT_EQ(zip.ZipFromStream(&changing, "changing"), 1);
    std::string out;
    EXPECT_EQ(run("unzip -tqq -P pw '" + name + "' 2>&1", &out), 0) << out;
    EXPECT_EQ(entryData(name, 0), std::string(5000, 'n'));
    std::string expected = plain;
    expected[0] = static_cast<char>(expected[0] ^ 0x55);
    EXPECT_EQ(entryData(name, 1, "pw"), expected);
    if (testing_support::haveProgram("7zz")) {
        EXPECT_EQ(run("7zz t -bd -bso0 -ppw '" + name + "' 2>&1", &out), 0) << out;
    }
}

} // namespace
