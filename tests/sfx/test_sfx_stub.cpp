// SPDX-License-Identifier: GPL-3.0-or-later
// The self-extractor stub as it ships: self-extracting files made of the stub
// and archives of several kinds are run as processes and must restore their
// files byte for byte; peer archivers must accept the files.
#include "archive/format/byte_cursor.h"
#include "platform/stream.h"
#include "sfx/sfx_header.h"
#include "tests/support/craft_zip.h"
#include "tests/support/fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace fs = std::filesystem;
using testing_support::runCommand;

namespace {

const std::string kStub = KASTELLO_SHIPPED_STUB;

void makeSource(const testing_support::TempDir& dir)
{
    dir.write("src/text.txt", std::string(20000, 't') + "\nEnde\n");
    dir.write("src/ordner/daten.bin", std::string("\x00\x01\x02\xff", 4) + std::string(3000, 'd'));
    dir.write("src/Gr\xC3\xBC\xC3\x9F"
              "e.txt",
              "Umlaute");
}

// stub + header + archive, with the archive's offsets counted from the start
// of the whole file (what zip -A does), named as the backup run names it.
std::string makeSelfExtractor(const testing_support::TempDir& dir, const std::string& archive,
                              const std::string& header = {}, const std::string& name = "sicherung.run")
{
    const std::string exe = dir.file(name);
    std::ofstream(dir.file("header.bin"), std::ios::binary) << header;
    std::string log;
    EXPECT_EQ(runCommand("cat '" + kStub + "' '" + dir.file("header.bin") + "' '" + archive + "' > '" + exe +
                             "' && zip -qA '" + exe + "' && chmod 755 '" + exe + "'",
                         &log),
              0)
        << log;
    return exe;
}

std::string mpuHeader(std::uint8_t options, const std::string& caption, const std::string& path,
                      const std::string& infoText = {}, const std::string& infoTitle = {})
{
    archive::format::ByteWriter w;
    w.bytes("M\0P\0U\0", 6);
    w.u8(options);
    w.u8(static_cast<std::uint8_t>(caption.size()));
    w.u8(static_cast<std::uint8_t>(path.size()));
    w.u8(0);
    w.u16(static_cast<std::uint16_t>(infoText.size()));
    w.u8(static_cast<std::uint8_t>(infoTitle.size()));
    w.bytes(caption);
    w.bytes(path);
    w.bytes(infoText);
    w.bytes(infoTitle);
    w.u16(static_cast<std::uint16_t>(15 + caption.size() + path.size() + infoText.size() + infoTitle.size()));
    return {w.data().begin(), w.data().end()};
}

} // namespace

TEST(SfxStub, RestoresPlainAndProtectedArchives)
{
    KASTELLO_REQUIRE_PROGRAM("zip");
    KASTELLO_REQUIRE_PROGRAM("7zz");
    struct Case {
        const char* what;
        const char* make; // run in the temp folder, writes a.zip from src/
        const char* stdinText;
        bool unzipReads = true; // unzip knows no AES, LZMA, XZ or PPMd
    };
    const Case cases[] = {
        {"plain", "zip -qr a.zip src", ""},
        {"traditional encryption", "zip -qr -P geheim a.zip src", "geheim\n"},
        {"AES-256", "7zz a -tzip -mem=AES256 -pgeheim a.zip src >/dev/null", "geheim\n", false},
        {"wrong password first, then the right one", "zip -qr -P geheim a.zip src", "falsch\ngeheim\n"},
        {"Deflate64", "7zz a -tzip -mm=Deflate64 a.zip src >/dev/null", ""},
        {"BZip2", "7zz a -tzip -mm=BZip2 a.zip src >/dev/null", ""},
        {"LZMA", "7zz a -tzip -mm=LZMA a.zip src >/dev/null", "", false},
        {"XZ", "7zz a -tzip -mm=XZ a.zip src >/dev/null", "", false},
        {"PPMd with AES-256", "7zz a -tzip -mm=PPMd -mem=AES256 -pgeheim a.zip src >/dev/null", "geheim\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::TempDir dir;
        makeSource(dir);
        std::string log;
        ASSERT_EQ(runCommand("cd '" + dir.path() + "' && " + c.make, &log), 0) << log;
        const std::string exe = makeSelfExtractor(dir, dir.file("a.zip"));
        const std::string answers = dir.write("answers.txt", c.stdinText);
        ASSERT_EQ(runCommand("'" + exe + "' -y -d '" + dir.file("ziel") + "' < '" + answers + "'", &log), 0) << log;
        EXPECT_EQ(runCommand("diff -r '" + dir.file("src") + "' '" + dir.file("ziel/src") + "'", &log), 0) << log;

        if (c.unzipReads) {
            EXPECT_EQ(runCommand("unzip -tq -P geheim '" + exe + "'", &log), 0) << log;
        }
        EXPECT_EQ(runCommand("7zz t -pgeheim '" + exe + "'", &log), 0) << log;
    }
}

TEST(SfxStub, DefaultFolderHeaderAndListing)
{
    KASTELLO_REQUIRE_PROGRAM("zip");
    testing_support::TempDir dir;
    makeSource(dir);
    ASSERT_EQ(runCommand("cd '" + dir.path() + "' && zip -qr a.zip src"), 0);
    std::string log;

    // Without a header the default folder is named like the program.
    const std::string exe = makeSelfExtractor(dir, dir.file("a.zip"));
    ASSERT_EQ(runCommand("'" + exe + "' -y < /dev/null", &log), 0) << log;
    EXPECT_TRUE(fs::exists(dir.file("sicherung/src/text.txt")));
    // One of an earlier version, named ".exe", works alike.
    const std::string old = makeSelfExtractor(dir, dir.file("a.zip"), {}, "alt.exe");
    ASSERT_EQ(runCommand("'" + old + "' -y < /dev/null", &log), 0) << log;
    EXPECT_TRUE(fs::exists(dir.file("alt/src/text.txt")));
    ASSERT_EQ(runCommand("'" + exe + "' -l", &log), 0) << log;
    EXPECT_NE(log.find("src/ordner/daten.bin"), std::string::npos) << log;
    ASSERT_EQ(runCommand("'" + exe + "' -t", &log), 0) << log;

    // A header: its caption is shown and its "never overwrite" keeps an
    // existing file, unless the command line says otherwise.
    const std::string target = dir.file("vorgabe");
    const std::string exe2 = makeSelfExtractor(
        dir, dir.file("a.zip"),
        mpuHeader(sfx::OptOverwriteNever | sfx::OptUserCannotChangeOverwrite, "Meine Sicherung", target));
    dir.write("vorgabe/src/text.txt", "schon da");
    // Without questions, a default folder outside the current folder needs -d.
    EXPECT_EQ(runCommand("'" + exe2 + "' -y -o immer < /dev/null", &log), 2) << log;
    EXPECT_NE(log.find("außerhalb des aktuellen Ordners"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(dir.file("vorgabe/src/ordner/daten.bin")));
    struct Case {
        const char* options;
        const char* text; // src/text.txt afterwards
    };
    for (const Case& c : {Case{"", "schon da"}, Case{"-o nie", "schon da"}, Case{"-o immer", nullptr}}) {
        SCOPED_TRACE(c.options);
        dir.write("vorgabe/src/text.txt", "schon da");
        ASSERT_EQ(runCommand("'" + exe2 + "' -y -d '" + target + "' " + c.options + " < /dev/null", &log), 0) << log;
        EXPECT_NE(log.find("Meine Sicherung"), std::string::npos) << log;
        EXPECT_EQ(testing_support::readFileText(dir.file("vorgabe/src/text.txt")),
                  c.text ? std::string(c.text) : std::string(20000, 't') + "\nEnde\n");
        EXPECT_TRUE(fs::exists(dir.file("vorgabe/src/ordner/daten.bin")));
    }
    // A default folder inside the current folder is used as it stands.
    const std::string exe3 = makeSelfExtractor(dir, dir.file("a.zip"), mpuHeader(0, "Hier", "hier/drin"));
    ASSERT_EQ(runCommand("cd '" + dir.path() + "' && '" + exe3 + "' -y < /dev/null", &log), 0) << log;
    EXPECT_TRUE(fs::exists(dir.file("hier/drin/src/text.txt")));

    // The stub alone has no archive behind it.
    EXPECT_EQ(runCommand("'" + kStub + "' -y < /dev/null", &log), 2);
    EXPECT_NE(log.find("kein Archiv"), std::string::npos) << log;
}

// Caption, info text and names from the archive reach the terminal with their
// control characters escaped; the info text keeps its line breaks.
TEST(SfxStub, ControlCharactersAreEscaped)
{
    KASTELLO_REQUIRE_PROGRAM("zip");
    testing_support::TempDir dir;
    dir.write("src/b\x1b[2Jse.txt", "x");
    ASSERT_EQ(runCommand("cd '" + dir.path() + "' && zip -qr a.zip src"), 0);
    const std::string exe = makeSelfExtractor(
        dir, dir.file("a.zip"), mpuHeader(0, "Titel\x1b]0;owned\x07", "", "Zeile 1\nZeile 2\x1b[31m", "Info\x9b"));
    std::string log;
    ASSERT_EQ(runCommand("'" + exe + "' -l < /dev/null", &log), 0) << log;
    EXPECT_EQ(log.find('\x1b'), std::string::npos) << log;
    EXPECT_EQ(log.find('\x9b'), std::string::npos) << log;
    EXPECT_NE(log.find("Titel\\x1B]0;owned\\x07"), std::string::npos) << log;
    EXPECT_NE(log.find("Zeile 1\nZeile 2\\x1B[31m"), std::string::npos) << log;
    EXPECT_NE(log.find("src/b\\x1B[2Jse.txt"), std::string::npos) << log;
}

// The stub extracts through the engine: an entry whose name stands for the
// destination itself is skipped with a reason, and neither the destination
// nor a folder that was there before takes a stored mode.
TEST(SfxStub, TheDestinationAndExistingFoldersKeepTheirModes)
{
    KASTELLO_REQUIRE_PROGRAM("zip");
    testing_support::TempDir dir;
    using testing_support::craftEntry;
    const std::string spec =
        testing_support::craftSpec({craftEntry("./", "", "\"mode\": 16895"), craftEntry("alt/", "", "\"mode\": 16895"),
                                    craftEntry("alt/f.txt", "fine")});
    const std::string exe = makeSelfExtractor(dir, testing_support::craftZip(dir, "a.zip", spec));
    fs::create_directories(dir.file("ziel/alt"));
    ::chmod(dir.file("ziel").c_str(), 0750);
    ::chmod(dir.file("ziel/alt").c_str(), 0751);
    std::string log;
    ASSERT_EQ(runCommand("'" + exe + "' -y -d '" + dir.file("ziel") + "' < /dev/null", &log), 0) << log;
    EXPECT_NE(log.find("Übersprungen: \"./\" (der Name steht nur für den Zielordner selbst)"), std::string::npos)
        << log;
    auto modeOf = [](const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    };
    EXPECT_EQ(modeOf(dir.file("ziel")), 0750u);
    EXPECT_EQ(modeOf(dir.file("ziel/alt")), 0751u);
    EXPECT_EQ(testing_support::readFileText(dir.file("ziel/alt/f.txt")), "fine");
}

TEST(SfxHeader, ReadsTheHeaderBeforeTheArchive)
{
    struct Case {
        const char* what;
        std::string bytes;
        bool found;
    };
    const std::string good = mpuHeader(0x0C, "Titel", "/ziel");
    std::string badSignature = good;
    badSignature[0] = 'X';
    std::string badLength = good;
    badLength[8] = 9; // lengths no longer add up to the total
    const Case cases[] = {
        {"valid", good, true},
        {"wrong signature", badSignature, false},
        {"inconsistent lengths", badLength, false},
        {"nothing in front", "", false},
        {"just a length", std::string("\x40\x00", 2), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string stub = std::string(100, 's') + c.bytes;
        platform::MemoryStream s(std::vector<std::uint8_t>(stub.begin(), stub.end()));
        const auto h = sfx::readSfxHeader(s, static_cast<std::int64_t>(stub.size()));
        EXPECT_EQ(h.has_value(), c.found);
        if (h) {
            EXPECT_EQ(h->options, 0x0C);
            EXPECT_EQ(h->caption, "Titel");
            EXPECT_EQ(h->defaultPath, "/ziel");
        }
    }
}
