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

using testing_support::craftZip;
using testing_support::hex;
using testing_support::runCommand;
namespace fs = std::filesystem;

namespace {

std::string entry(const std::string& name, const std::string& data, const std::string& more = {})
{
    return "{\"name\": \"" + hex(name) + "\", \"data\": \"" + hex(data) + "\"" + (more.empty() ? "" : ", " + more) +
           "}";
}

std::string spec(const std::vector<std::string>& entries, const std::string& more = {})
{
    std::string out = "{\"entries\": [";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        out += (i ? ", " : "") + entries[i];
    }
    return out + "]" + (more.empty() ? "" : ", " + more) + "}";
}

int kastelloZip(const std::string& args, std::string& output)
{
    return runCommand(std::string("'") + KASTELLO_ZIP + "' " + args + " < /dev/null", &output);
}

} // namespace

// Names and comments reach the terminal with their control characters escaped.
TEST(CliRead, ControlCharactersAreEscapedOnOutput)
{
    testing_support::TempDir dir;
    const std::string path = craftZip(
        dir, "a.zip",
        spec({entry("title\x1b]0;owned\x07.txt", "x", "\"crc\": 7")}, "\"comment\": \"" + hex("note\x1b[2J") + "\""));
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
        {"existing file kept with -o nie", entry("f.txt", "new"), "-o nie", "übersprungen: ", 1},
        {"existing file kept without a terminal to ask", entry("f.txt", "new"), "", "übersprungen: ", 1},
        {"size mismatch", entry("g.txt", "abc", "\"usize\": 9"), "", "Größe stimmt nicht", 1},
        {"CRC mismatch", entry("g.txt", "abc", "\"crc\": 9"), "", "CRC falsch (berechnet", 1},
        {"path leads out", entry("../up.txt", "abc"), "", "führt aus dem Zielordner", 1},
        {"control character", entry(std::string("a\0b", 3), "abc"), "", "Steuerzeichen", 1},
        {"damaged data", entry("d.txt", std::string(5000, 'd'), "\"deflate\": true, \"poke\": [0, 6]"), "",
         "komprimierte Daten beschädigt", 1},
        {"no permission", entry("ro/h.txt", "abc"), "", "keine Berechtigung", 1},
        {"all good", entry("fine.txt", "abc"), "", "2 von 2 Einträgen", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string(c.what) == "no permission" && ::geteuid() == 0) {
            continue;
        }
        testing_support::TempDir dir;
        const std::string path = craftZip(dir, "a.zip", spec({c.entryJson, entry("ok.txt", "ok")}));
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
    const std::string path =
        craftZip(dir, "a.zip", spec({entry("a", "1"), entry("b", "2"), entry("c", "3")}, "\"count\": 1"));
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

    const std::string zeros =
        craftZip(dir, "zeros.zip", spec({entry("zeros.bin", std::string(1000000, '\0'), "\"deflate\": true")}));
    EXPECT_EQ(kastelloZip("x '" + zeros + "' -d '" + dir.file("out") + "' --max-faktor 10", out), 2) << out;
    EXPECT_NE(out.find("--max-faktor"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(dir.file("out/zeros.bin")));
    EXPECT_EQ(kastelloZip("x '" + zeros + "' -d '" + dir.file("out") + "' --max-faktor 0", out), 0) << out;
    EXPECT_EQ(fs::file_size(dir.file("out/zeros.bin")), 1000000u);
}
