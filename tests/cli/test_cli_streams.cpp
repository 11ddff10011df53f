// SPDX-License-Identifier: GPL-3.0-or-later
// kastello-zip with "-" for the archive: a writes it to standard output (front
// to back, through a pipe), l, t and x read it from standard input.
#include "tests/support/fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

using testing_support::readFileText;
using testing_support::runCommand;
using testing_support::TempDir;
namespace fs = std::filesystem;

namespace {

const std::string kZip = std::string("'") + KASTELLO_ZIP_PROGRAM + "'";

std::string quoted(const std::string& path)
{
    return "'" + path + "'";
}

// Source files in dir/src: a name with a space, text that deflates well, and
// random bytes that do not.
void writeSources(const TempDir& dir)
{
    std::string text;
    for (int i = 0; i < 20000; ++i) {
        text += std::to_string(i) + " Zeile\n";
    }
    dir.write("src/mit leer.txt", text);
    dir.write("src/sub/leer.txt", "");
    ASSERT_EQ(runCommand("head -c 200000 /dev/urandom > " + quoted(dir.file("src/sub/zufall.bin"))), 0);
    dir.write("pw", "geheim\n");
}

} // namespace

// The archive a writes to a pipe passes the tests of Info-ZIP and 7-Zip (from
// the file the pipe filled), every entry carries a data descriptor, and it
// extracts again from a pipe to the same bytes, with and without encryption.
TEST(CliStreams, ArchiveThroughPipesPassesPeerTools)
{
    KASTELLO_REQUIRE_PROGRAM("unzip");
    KASTELLO_REQUIRE_PROGRAM("7zz");
    KASTELLO_REQUIRE_PROGRAM("python3");
    TempDir dir;
    writeSources(dir);
    struct Case {
        const char* options;
        bool infoZipReads; // Info-ZIP unzip knows no AES
    };
    const Case cases[] = {
        {"", true},
        {"-0", true},
        {"-9 --passwort-datei PW", true},
        {"--passwort-datei PW --aes 256", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        std::string options = c.options;
        if (const auto at = options.find("PW"); at != std::string::npos) {
            options.replace(at, 2, quoted(dir.file("pw")));
        }
        const bool encrypted = options.find("passwort") != std::string::npos;
        const std::string archive = dir.file("out.zip");
        std::string out;
        ASSERT_EQ(runCommand("cd " + quoted(dir.path()) + " && " + kZip + " a " + options +
                             " - src 2> report | cat > " + quoted(archive)),
                  0);
        out = readFileText(dir.file("report"));
        EXPECT_NE(out.find("Standardausgabe enthält 5 Einträge"), std::string::npos) << out;
        if (c.infoZipReads) {
            EXPECT_EQ(runCommand("unzip -t " + std::string(encrypted ? "-P geheim " : "") + quoted(archive), &out), 0)
                << out;
        }
        EXPECT_EQ(runCommand("7zz t " + std::string(encrypted ? "-pgeheim " : "") + quoted(archive), &out), 0) << out;
        // Flag bit 3 on every file entry.
        EXPECT_EQ(runCommand("python3 -c \"import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                             "sys.exit(any(not i.is_dir() and not i.flag_bits & 8 for i in z.infolist()))\" " +
                                 quoted(archive),
                             &out),
                  0)
            << out;
        fs::remove_all(dir.file("dest"));
        ASSERT_EQ(runCommand("cat " + quoted(archive) + " | " + kZip + " x - -d " + quoted(dir.file("dest")) +
                                 (encrypted ? " --passwort-datei " + quoted(dir.file("pw")) : std::string()),
                             &out),
                  0)
            << out;
        for (const char* file : {"src/mit leer.txt", "src/sub/leer.txt", "src/sub/zufall.bin"}) {
            EXPECT_EQ(readFileText(dir.file(std::string("dest/") + file)), readFileText(dir.file(file))) << file;
        }
    }
}

// More entries than the classic end record can count: the archive written to
// a pipe ends in Zip64 records, and the peer tools count every entry.
TEST(CliStreams, ManyEntriesThroughAPipeGetZip64Records)
{
    KASTELLO_REQUIRE_PROGRAM("unzip");
    KASTELLO_REQUIRE_PROGRAM("7zz");
    KASTELLO_REQUIRE_PROGRAM("python3");
    TempDir dir;
    constexpr int Files = 65600;
    ASSERT_EQ(runCommand("cd " + quoted(dir.path()) + " && python3 -c \"import os\nos.mkdir('m')\nfor i in range(" +
                         std::to_string(Files) + "): open('m/%05d' % i, 'w').close()\""),
              0);
    const std::string archive = dir.file("many.zip");
    std::string out;
    ASSERT_EQ(runCommand("cd " + quoted(dir.path()) + " && " + kZip + " a -0 - m | cat > " + quoted(archive), &out), 0)
        << out;
    const std::string bytes = readFileText(archive);
    EXPECT_NE(bytes.find(std::string("PK\x06\x06", 4)), std::string::npos) << "Zip64 end record";
    EXPECT_NE(bytes.find(std::string("PK\x06\x07", 4)), std::string::npos) << "Zip64 end locator";
    EXPECT_EQ(runCommand("unzip -tq " + quoted(archive), &out), 0) << out;
    EXPECT_EQ(runCommand("7zz t " + quoted(archive) + " | grep -q '^Files: " + std::to_string(Files) + "$'", &out), 0)
        << out;
    EXPECT_EQ(runCommand("cat " + quoted(archive) + " | " + kZip + " t -", &out), 0) << out;
    EXPECT_NE(out.find("(" + std::to_string(Files + 1) + " Einträge geprüft)"), std::string::npos) << out;
}

// l, t and x read "-" from a pipe and from a redirected file; the copy of a
// pipe leaves nothing behind in the temporary folder, also when the input is
// no archive.
TEST(CliStreams, ReadingCommandsTakeStandardInput)
{
    TempDir dir;
    writeSources(dir);
    const std::string archive = dir.file("a.zip");
    std::string out;
    ASSERT_EQ(runCommand("cd " + quoted(dir.path()) + " && " + kZip + " a " + quoted(archive) + " src", &out), 0)
        << out;
    fs::create_directory(dir.file("tmp"));
    const std::string env = "TMPDIR=" + quoted(dir.file("tmp")) + " ";
    struct Case {
        std::string input; // shell words before the pipe, or a redirection after the command
        bool pipe;
        std::string command;
        int status;
        const char* shown;
    };
    const Case cases[] = {
        {"cat " + quoted(archive), true, "l -", 0, "src/sub/zufall.bin"},
        {"cat " + quoted(archive), true, "l --format=tsv -", 0, "src/mit leer.txt\t"},
        {"cat " + quoted(archive), true, "t -", 0, "Keine Fehler in - (5 Einträge geprüft)"},
        {"cat " + quoted(archive), true, "x - -d " + dir.file("p"), 0, "5 von 5 Einträgen"},
        {"< " + quoted(archive), false, "t -", 0, "Keine Fehler in -"},
        {"< " + quoted(archive), false, "x - -d " + dir.file("r"), 0, "5 von 5 Einträgen"},
        {"echo kein Archiv", true, "t -", 2, "kein gültiges ZIP-Archiv"},
        {"cat " + quoted(archive), true, "t - -p", 2, "--passwort-datei"},
    };
    for (const Case& c : cases) {
        const std::string command =
            c.pipe ? c.input + " | " + env + kZip + " " + c.command : env + kZip + " " + c.command + " " + c.input;
        SCOPED_TRACE(command);
        EXPECT_EQ(runCommand(command, &out), c.status) << out;
        EXPECT_NE(out.find(c.shown), std::string::npos) << out;
        EXPECT_TRUE(fs::is_empty(dir.file("tmp")));
    }
    for (const char* dest : {"p", "r"}) {
        EXPECT_EQ(readFileText(dir.file(std::string(dest) + "/src/sub/zufall.bin")),
                  readFileText(dir.file("src/sub/zufall.bin")));
    }
}

// A terminal gets no archive: a - refuses a terminal on standard output and
// the reading commands one on standard input, with a German message.
TEST(CliStreams, TerminalIsRefused)
{
    KASTELLO_REQUIRE_PROGRAM("python3");
    TempDir dir;
    dir.write("f.txt", "Inhalt");
    // Runs the program with standard input and output on a new terminal.
    const std::string onTerminal = "python3 -c \"import os, pty, sys; "
                                   "sys.exit(os.waitstatus_to_exitcode(pty.spawn(sys.argv[1:])))\" " +
                                   kZip;
    struct Case {
        std::string command;
        const char* shown;
    };
    const Case cases[] = {
        {"a - " + quoted(dir.file("f.txt")), "Das Archiv würde auf das Terminal geschrieben"},
        {"l -", "doch die ist ein Terminal"},
        {"x - -d " + quoted(dir.file("x")), "doch die ist ein Terminal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        std::string out;
        EXPECT_EQ(runCommand("cd " + quoted(dir.path()) + " && " + onTerminal + " " + c.command, &out), 2) << out;
        EXPECT_NE(out.find(c.shown), std::string::npos) << out;
        EXPECT_EQ(out.find("PK"), std::string::npos) << out;
    }
}
