// SPDX-License-Identifier: GPL-3.0-or-later
// kastello-zip l, t and x against crafted archives: what they print (control
// characters escaped, one distinct message per fault) and their exit status
// (0 in order, 1 entries failed or skipped, 2 error).
#include "tests/support/craft_zip.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using testing_support::craftEntry;
using testing_support::craftSpec;
using testing_support::craftZip;
using testing_support::hex;
using testing_support::runCommand;
namespace fs = std::filesystem;

namespace {

int kastelloZip(const std::string& args, std::string& output)
{
    return runCommand(std::string("'") + KASTELLO_ZIP + "' " + args + " < /dev/null", &output);
}

} // namespace

// Names and comments reach the terminal with their control characters escaped.
TEST(CliRead, ControlCharactersAreEscapedOnOutput)
{
    testing_support::TempDir dir;
    const std::string path = craftZip(dir, "a.zip",
                                      craftSpec({craftEntry("title\x1b]0;owned\x07.txt", "x", "\"crc\": 7")},
                                                "\"comment\": \"" + hex("note\x1b[2J") + "\""));
    for (const char* command : {"l", "t", "x -d out"}) {
        SCOPED_TRACE(command);
        std::string out;
        (void)kastelloZip(std::string(command) + " '" + path + "'", out);
        EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
        EXPECT_EQ(out.find('\x07'), std::string::npos) << out;
        EXPECT_NE(out.find("title\\x1B]0;owned\\x07.txt"), std::string::npos) << out;
    }
    std::string out;
    ASSERT_EQ(kastelloZip("l '" + path + "'", out), 0) << out;
    EXPECT_NE(out.find("note\\x1B[2J"), std::string::npos) << out;
}

// Each fault has its own message and the documented exit status.
TEST(CliRead, MessagesAndExitStatusPerFault)
{
    struct Case {
        const char* what;
        std::string entryJson;
        const char* options;
        const char* message;
        int status;
    };
    const Case cases[] = {
        {"existing file kept with -o nie, as chosen", craftEntry("f.txt", "new"), "-o nie", "übersprungen: ", 0},
        {"existing file kept without a terminal to ask", craftEntry("f.txt", "new"), "", "übersprungen: ", 1},
        {"size mismatch", craftEntry("g.txt", "abc", "\"usize\": 9"), "", "Größe stimmt nicht", 1},
        {"CRC mismatch", craftEntry("g.txt", "abc", "\"crc\": 9"), "", "CRC falsch (berechnet", 1},
        {"path leads out", craftEntry("../up.txt", "abc"), "", "führt aus dem Zielordner", 1},
        {"control character", craftEntry(std::string("a\0b", 3), "abc"), "", "Steuerzeichen", 1},
        {"damaged data", craftEntry("d.txt", std::string(5000, 'd'), "\"deflate\": true, \"poke\": [0, 6]"), "",
         "komprimierte Daten beschädigt", 1},
        {"no permission", craftEntry("ro/h.txt", "abc"), "", "keine Berechtigung", 1},
        {"all good", craftEntry("fine.txt", "abc"), "", "2 von 2 Einträgen", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string(c.what) == "no permission" && ::geteuid() == 0) {
            continue;
        }
        testing_support::TempDir dir;
        const std::string path = craftZip(dir, "a.zip", craftSpec({c.entryJson, craftEntry("ok.txt", "ok")}));
        dir.write("out/f.txt", "old");
        fs::create_directories(dir.file("out/ro"));
        ::chmod(dir.file("out/ro").c_str(), 0555);
        std::string out;
        EXPECT_EQ(kastelloZip("x '" + path + "' -d '" + dir.file("out") + "' " + c.options, out), c.status) << out;
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_EQ(testing_support::readFileText(dir.file("out/ok.txt")), "ok"); // the other entry is extracted
        EXPECT_EQ(testing_support::readFileText(dir.file("out/f.txt")), "old");
        if (std::string(c.what) == "size mismatch") {
            EXPECT_EQ(out.find("CRC falsch"), std::string::npos) << out;
        }
        ::chmod(dir.file("out/ro").c_str(), 0755);
    }
}

// The end record announces one entry, the directory holds three: all three
// are listed, with a warning.
TEST(CliRead, DirectoryHoldingMoreThanAnnouncedIsListedWhole)
{
    testing_support::TempDir dir;
    const std::string path = craftZip(
        dir, "a.zip", craftSpec({craftEntry("a", "1"), craftEntry("b", "2"), craftEntry("c", "3")}, "\"count\": 1"));
    std::string out;
    ASSERT_EQ(kastelloZip("l '" + path + "'", out), 0) << out;
    EXPECT_NE(out.find("nennt 1 Einträge, das Verzeichnis enthält 3"), std::string::npos) << out;
    EXPECT_NE(out.find("3 Einträge"), std::string::npos) << out;
}

// Overlapping entries fail with a clear reason; the overall output limit
// ends the run and can be raised with --max-faktor.
TEST(CliRead, OverlapAndOutputLimit)
{
    testing_support::TempDir dir;
    const std::string bomb = craftZip(dir, "bomb.zip", "{\"bomb\": {\"entries\": 3, \"size\": 100000}}");
    std::string out;
    EXPECT_EQ(kastelloZip("t '" + bomb + "'", out), 1) << out;
    EXPECT_NE(out.find("Daten überlappen"), std::string::npos) << out;

    const std::string zeros = craftZip(
        dir, "zeros.zip", craftSpec({craftEntry("zeros.bin", std::string(1000000, '\0'), "\"deflate\": true")}));
    EXPECT_EQ(kastelloZip("x '" + zeros + "' -d '" + dir.file("out") + "' --max-faktor 10", out), 2) << out;
    EXPECT_NE(out.find("--max-faktor"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(dir.file("out/zeros.bin")));
    EXPECT_EQ(kastelloZip("x '" + zeros + "' -d '" + dir.file("out") + "' --max-faktor 0", out), 0) << out;
    EXPECT_EQ(fs::file_size(dir.file("out/zeros.bin")), 1000000u);
}

// d and fix print names from the archive as l, t and x do: control
// characters escaped.
TEST(CliRead, DeleteAndFixEscapeNames)
{
    const std::string evil = "title\x1b]0;owned\x07.txt";
    struct Case {
        const char* what;
        std::string arguments; // after the archive
        const char* line;      // the line that names the entry
    };
    const Case cases[] = {
        {"d", "'*.txt'", "gelöscht: title\\x1B]0;owned\\x07.txt"},
        {"fix", "fixed.zip", "nicht übernommen: title\\x1B]0;owned\\x07.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::TempDir dir;
        // The CRC is wrong, so fix leaves the entry out and names it.
        const std::string path =
            craftZip(dir, "a.zip", craftSpec({craftEntry(evil, "x", "\"crc\": 7"), craftEntry("ok.bin", "ok")}));
        std::string out;
        (void)runCommand("cd '" + dir.path() + "' && '" + KASTELLO_ZIP + "' " + c.what + " a.zip " + c.arguments +
                             " < /dev/null",
                         &out);
        EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
        EXPECT_EQ(out.find('\x07'), std::string::npos) << out;
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
    }
}

// Entries whose name stands for the destination itself are skipped with a
// reason; the destination keeps its mode, the other entries are extracted.
TEST(CliRead, NamesForTheDestinationItselfAreSkipped)
{
    testing_support::TempDir dir;
    const std::string path =
        craftZip(dir, "a.zip",
                 craftSpec({craftEntry("./", "", "\"mode\": 16895"), craftEntry("", "", "\"mode\": 16804"),
                            craftEntry("././", "", "\"mode\": 16384"), craftEntry("f.txt", "fine")}));
    fs::create_directories(dir.file("out"));
    ::chmod(dir.file("out").c_str(), 0750);
    std::string out;
    EXPECT_EQ(kastelloZip("x '" + path + "' -d '" + dir.file("out") + "'", out), 1) << out;
    EXPECT_NE(out.find("übersprungen: \"./\" (der Name steht nur für den Zielordner selbst)"), std::string::npos)
        << out;
    EXPECT_NE(out.find("übersprungen: \"\" ("), std::string::npos) << out;
    EXPECT_NE(out.find("übersprungen: \"././\" ("), std::string::npos) << out;
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("out").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    EXPECT_EQ(testing_support::readFileText(dir.file("out/f.txt")), "fine");
}

// Names with control characters are refused by default; --namen-ersetzen
// restores them with "_" in place of each control character.
TEST(CliRead, ControlCharactersInNamesAreReplacedWhenAsked)
{
    testing_support::TempDir dir;
    const std::string path = craftZip(dir, "a.zip",
                                      craftSpec({craftEntry("a\x01"
                                                            "b.txt",
                                                            "one"),
                                                 craftEntry("dir\n/x.txt", "two"), craftEntry("ok.txt", "ok")}));
    struct Case {
        const char* options;
        int status;
        bool restored;
    };
    for (const Case& c : {Case{"", 1, false}, Case{"--namen-ersetzen", 0, true}}) {
        SCOPED_TRACE(c.options);
        const std::string out = dir.file(c.restored ? "replaced" : "refused");
        std::string log;
        EXPECT_EQ(kastelloZip("x '" + path + "' -d '" + out + "' " + c.options, log), c.status) << log;
        EXPECT_EQ(fs::exists(out + "/a_b.txt"), c.restored) << log;
        EXPECT_EQ(fs::exists(out + "/dir_/x.txt"), c.restored) << log;
        EXPECT_EQ(testing_support::readFileText(out + "/ok.txt"), "ok");
        if (!c.restored) {
            EXPECT_NE(log.find("a\\x01b.txt: der Name enthält Steuerzeichen (--namen-ersetzen"), std::string::npos)
                << log;
        }
    }
    EXPECT_EQ(testing_support::readFileText(dir.file("replaced/a_b.txt")), "one");
    EXPECT_EQ(testing_support::readFileText(dir.file("replaced/dir_/x.txt")), "two");
}

// An archive without its central directory (cut off after its data): t
// reports it as damaged even though its entries test good; l and x work from
// the local headers and say so; fix makes a sound archive of it.
TEST(CliRead, MissingCentralDirectoryIsDamage)
{
    testing_support::TempDir dir;
    const std::string path = craftZip(
        dir, "cut.zip",
        craftSpec({craftEntry("a.txt", "one"), craftEntry("b.txt", std::string(3000, 'b'), "\"deflate\": true")},
                  "\"no_directory\": true"));
    const std::string missing = "Das zentrale Verzeichnis fehlt; das Archiv wurde aus den lokalen Kopfdaten gelesen "
                                "und ist für andere Programme unlesbar";
    struct Case {
        std::string command;
        int status;
        const char* also; // another text the output holds
    };
    const Case cases[] = {
        {"t '" + path + "'", 1, "ist beschädigt"},
        {"l '" + path + "'", 0, "Warnung: "},
        {"x '" + path + "' -d '" + dir.file("out") + "'", 0, "Warnung: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        std::string out;
        EXPECT_EQ(kastelloZip(c.command, out), c.status) << out;
        EXPECT_NE(out.find(missing), std::string::npos) << out;
        EXPECT_NE(out.find(c.also), std::string::npos) << out;
        EXPECT_NE(out.find("kastello-zip fix"), std::string::npos) << out;
        EXPECT_EQ(out.find("Keine Fehler"), std::string::npos) << out;
    }
    EXPECT_EQ(testing_support::readFileText(dir.file("out/b.txt")), std::string(3000, 'b'));

    std::string out;
    ASSERT_EQ(kastelloZip("fix '" + path + "' '" + dir.file("fixed.zip") + "'", out), 0) << out;
    EXPECT_EQ(kastelloZip("t '" + dir.file("fixed.zip") + "'", out), 0) << out;
    EXPECT_NE(out.find("Keine Fehler"), std::string::npos) << out;
    EXPECT_EQ(out.find(missing), std::string::npos) << out;
}
