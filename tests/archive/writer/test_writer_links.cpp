// SPDX-License-Identifier: GPL-3.0-or-later
// Symbolic links as links: written as entries of their own (mode S_IFLNK, the
// target text stored), restored as links when the target stays inside the
// destination, otherwise as a small file holding the target text (with a
// warning); nothing is ever written through a link. The peers (unzip, 7zz,
// bsdtar) extract the same archives; what they do is compared in the cases.
#include "archive/reader/fault_texts.h"
#include "archive/reader/zip_reader.h"
#include "archive/writer/zip_writer.h"
#include "tests/archive/writer/writer_test_support.h"
#include "tests/support/archive_reading.h"
#include "tests/support/craft_zip.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>

namespace {

using namespace archive;
using archive::writer::TDADEve;
using testing_support::TempDir;
using namespace writer_testing;
namespace fs = std::filesystem;

constexpr std::uint32_t LinkMode = 0120777;

// The link's target, nullopt when path is no link.
std::optional<std::string> linkAt(const std::string& path)
{
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(path, error))) {
        return std::nullopt;
    }
    return fs::read_symlink(path, error).string();
}

// The archive's links and files as "name" -> "-> target" or the data.
std::map<std::string, std::string> contents(const std::string& zipName)
{
    std::map<std::string, std::string> out;
    for (const EntryView& e : readBack(zipName)) {
        const bool link = (e.external >> 16) == LinkMode;
        if (link) {
            EXPECT_EQ(e.method, 0) << e.name << ": a link's target is stored";
        }
        out[e.name] = (link ? "-> " : "") + e.data;
    }
    return out;
}

struct Extraction {
    int extracted = 0;
    std::vector<std::string> keptAsFile; // targets of links written as files
    std::vector<std::string> refused;    // "name: reason"
};

Extraction extract(const std::string& zipName, const std::string& dest)
{
    Extraction x;
    reader::TZEZIrUzo zip;
    testing_support::setUpExtraction(zip, zipName, dest);
    zip.OverwriteMode = reader::Always;
    zip.OnLinkKeptAsFile = [&x](reader::TZEZIrUzo&, int, const std::string&, const std::string& target) {
        x.keptAsFile.push_back(target);
    };
    zip.OnSkippingFile = [&x](reader::TZEZIrUzo& z, TSkipReason reason, const std::string& name, int, bool&) {
        x.refused.push_back(name + ": " + reader::skipReasonText(z, reason));
    };
    x.extracted = zip.UnZip();
    return x;
}

TEST(WriterLinks, LinksRoundTripAsLinks)
{
    TempDir dir;
    dir.write("src/datei.txt", "Daten");
    dir.write("src/ordner/tief.txt", "tief");
    const std::string dest = dir.file("ziel");
    // An absolute target that lies inside the destination once restored.
    const std::string absolute = dest + "/src/ordner/tief.txt";
    const std::map<std::string, std::string> links = {
        {"rel", "datei.txt"}, {"zumordner", "ordner"},         {"haengt", "nichts"},
        {"abs", absolute},    {"ordner/hoch", "../datei.txt"},
    };
    for (const auto& [name, target] : links) {
        dir.link("src/" + name, target);
    }
    struct Case {
        bool storeLinks;
        std::map<std::string, std::string> entries;
    };
    const Case cases[] = {
        // Without the option links to files are the files; links to folders
        // and dangling links are left out (and reported). The absolute
        // target exists only once restored: dangling while written.
        {false,
         {{"datei.txt", "Daten"},
          {"ordner/", ""},
          {"ordner/tief.txt", "tief"},
          {"ordner/hoch", "Daten"},
          {"rel", "Daten"}}},
        {true,
         {{"datei.txt", "Daten"},
          {"ordner/", ""},
          {"ordner/tief.txt", "tief"},
          {"ordner/hoch", "-> ../datei.txt"},
          {"rel", "-> datei.txt"},
          {"zumordner", "-> ordner"},
          {"haengt", "-> nichts"},
          {"abs", "-> " + absolute}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.storeLinks ? "links as links" : "links followed");
        const std::string name = dir.file(c.storeLinks ? "links.zip" : "dateien.zip");
        TDADEve zip;
        relativeTo(zip, dir.file("src"));
        zip.SetZipName(name);
        zip.StoreLinks = c.storeLinks;
        zip.AddDirEntriesOnRecurse = true;
        zip.FilesList = {">" + dir.file("src/*")};
        std::vector<std::string> leftOut;
        zip.OnSkippingFile = [&leftOut](reader::TZEZIrUzo&, TSkipReason, const std::string& n, int, bool&) {
            leftOut.push_back(n);
        };
        ASSERT_EQ(zip.Zip(), static_cast<int>(c.entries.size()));
        EXPECT_EQ(leftOut.size(), c.storeLinks ? 0u : 3u);
        EXPECT_EQ(contents(name), c.entries);
        expectPeersAccept(name);
    }

    // Restored: every link as the link it was, the folder below the link
    // to a folder reachable through it.
    const Extraction x = extract(dir.file("links.zip"), dest + "/src");
    EXPECT_EQ(x.extracted, 8);
    EXPECT_TRUE(x.keptAsFile.empty());
    EXPECT_TRUE(x.refused.empty());
    for (const auto& [name, target] : links) {
        EXPECT_EQ(linkAt(dest + "/src/" + name), target) << name;
    }
    EXPECT_EQ(fileText(dest + "/src/zumordner/tief.txt"), "tief");
    EXPECT_EQ(fileText(dest + "/src/ordner/hoch"), "Daten");
    EXPECT_EQ(fileText(dest + "/src/abs"), "tief");

    // unzip and bsdtar make the same links of the relative targets; 7-Zip
    // too, except that it refuses any target with ".." (even one that stays
    // inside, "Dangerous link path was ignored", exit status 2).
    struct Peer {
        const char* program;
        std::string command;
        int status;
        bool dotDotLinks;
    };
    const Peer peers[] = {
        {"unzip", "unzip -q -o links.zip -d peer-unzip", 0, true},
        {"7zz", "7zz x -y -opeer-7zz links.zip > /dev/null 2>&1", 2, false},
        {"bsdtar", "mkdir -p peer-bsdtar && bsdtar -xf links.zip -C peer-bsdtar", 0, true},
    };
    for (const Peer& p : peers) {
        if (!testing_support::haveProgram(p.program)) {
            continue;
        }
        SCOPED_TRACE(p.program);
        EXPECT_EQ(run("cd " + dir.path() + " && " + p.command), p.status);
        const std::string out = dir.file("peer-" + std::string(p.program) + "/");
        for (const char* relative : {"rel", "zumordner", "haengt"}) {
            EXPECT_EQ(linkAt(out + relative), links.at(relative)) << relative;
        }
        EXPECT_EQ(linkAt(out + "ordner/hoch").has_value(), p.dotDotLinks);
    }
}

// Crafted archives: links whose targets lead out of the destination, and
// entries that would be written through a link. Peers compared on the same
// archive: unzip and bsdtar make every link as it is, 7zz refuses relative
// targets that climb out ("Dangerous link path was ignored") and moves
// absolute ones below its destination; all three refuse to write through a
// link, as Kastello does.
TEST(WriterLinks, LinksOutOfTheDestinationAreFilesAndNothingIsWrittenThroughALink)
{
    TempDir dir;
    fs::create_directories(dir.file("draussen"));
    const auto link = [](const std::string& name, const std::string& target) {
        return testing_support::craftEntry(name, target, "\"mode\": " + std::to_string(LinkMode));
    };
    const auto file = [](const std::string& name, const std::string& data) {
        return testing_support::craftEntry(name, data);
    };
    struct Case {
        const char* what;
        std::vector<std::string> entries;
        std::map<std::string, std::string> expected; // name -> "-> target" or the file's text
        std::vector<std::string> keptAsFile;
        std::vector<std::string> refused;
    };
    const std::string outside = dir.file("draussen");
    const Case cases[] = {
        {"a relative target above the destination", {link("raus", "../../x")}, {{"raus", "../../x"}}, {"../../x"}, {}},
        {"an absolute target elsewhere", {link("abs", outside)}, {{"abs", outside}}, {outside}, {}},
        {"a name, then up again (could climb out through a link made later)",
         {link("a/trick", "b/../../..")},
         {{"a/trick", "b/../../.."}},
         {"b/../../.."},
         {}},
        {"an entry below a link to a folder inside",
         {link("drin", "sub"), file("sub/", ""), file("drin/x.txt", "durch den Link")},
         {{"drin", "-> sub"}},
         {},
         {"drin/x.txt"}},
        {"an entry below a link kept as a file",
         {link("weg", outside), file("weg/y.txt", "nach draussen")},
         {{"weg", outside}},
         {outside},
         {"weg/y.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = testing_support::craftZip(dir, "boese.zip", testing_support::craftSpec(c.entries));
        const std::string dest = dir.file("ziel");
        fs::remove_all(dest);
        const Extraction x = extract(name, dest);
        EXPECT_EQ(x.keptAsFile, c.keptAsFile);
        ASSERT_EQ(x.refused.size(), c.refused.size());
        for (std::size_t i = 0; i < c.refused.size(); ++i) {
            EXPECT_EQ(x.refused[i], dest + "/" + c.refused[i] +
                                        ": ein symbolischer Link oder eine Datei steht an der Stelle eines Ordners");
        }
        for (const auto& [path, expected] : c.expected) {
            const std::optional<std::string> target = linkAt(dest + "/" + path);
            if (expected.rfind("-> ", 0) == 0) {
                EXPECT_EQ(target, expected.substr(3)) << path;
            } else {
                EXPECT_EQ(target, std::nullopt) << path;
                EXPECT_EQ(fileText(dest + "/" + path), expected) << path;
            }
        }
        EXPECT_TRUE(fs::is_empty(outside)) << "written outside the destination";
    }
}

} // namespace
