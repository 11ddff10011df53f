// SPDX-License-Identifier: GPL-3.0-or-later
// kastello-zip as scripts use it: the options its help names and no others,
// -q, names from standard input (-@, -@ -0), -x and -i on stored names, "--"
// on every command, patterns that match nothing, --version, and the exit
// statuses as the manual page lists them.
#include "archive/reader/zip_reader.h"
#include "cli/options.h"
#include "tests/support/archive_reading.h"
#include "tests/support/craft_zip.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using testing_support::readFileBytes;
using testing_support::runCommand;
using testing_support::shellQuoted;
using testing_support::TempDir;

// The program path comes from the build as KASTELLO_ZIP_PROGRAM and is shell-quoted wherever it is
// used, so a path with blanks still runs.
const std::string kZip = KASTELLO_ZIP_PROGRAM;
// Every command the tool accepts. The option test tries each option against these, and the
// unknown-option loop runs every unknown word on each of them.
const char* const kCommands[] = {"l", "t", "x", "a", "u", "f", "r", "d", "fix", "c", "sfx", "unsfx"};

// Runs "kastello-zip arguments" in folder with standard input from /dev/null
// unless the arguments redirect it; output holds stdout and stderr.
int zipIn(const std::string& folder, const std::string& arguments, std::string* output = nullptr)
{
    // The program runs inside folder, so relative names such as s.zip resolve there. "< /dev/null"
    // is added only when the arguments hold no '<'. For example, "c -q s.zip < alt.txt" keeps its
    // own redirection, while "t s.zip" gets /dev/null and so never sees a terminal on standard
    // input.
    return runCommand("cd " + shellQuoted(folder) + " && " + shellQuoted(kZip) + " " + arguments +
                          (arguments.find('<') == std::string::npos ? " < /dev/null" : ""),
                      output);
}

// Sorting makes the comparisons independent of the order the archive stores its entries in, so
// each expected list is written in sorted order.
std::vector<std::string> sortedEntries(const std::string& zipName)
{
    std::vector<std::string> names = testing_support::entryNames(zipName);
    std::sort(names.begin(), names.end());
    return names;
}

std::string helpText()
{
    std::string help;
    // A non-zero status is recorded as a failure, but the text is still returned so the caller can
    // compare it.
    EXPECT_EQ(runCommand(shellQuoted(kZip) + " --help", &help), 0);
    return help;
}

// The option names a text mentions: words beginning with "-" or "--" after a
// blank or one of [ ( | / , at the start of a line.
std::set<std::string> optionsNamedIn(const std::string& text)
{
    std::set<std::string> names;
    // Group 1 is the option itself; the group before it only requires a blank or one of [ ( | / ,
    // in front. A newline counts as a blank through \s, so options at the start of a line are
    // found too. For example, "[-q]" yields "-q" and "a|--aes" yields "--aes", while "N-fold"
    // yields nothing because "N" comes before the dash.
    static const std::regex option(R"((?:^|[\s\[(|/,])(--?[A-Za-z0-9@][A-Za-z0-9-]*))");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it) {
        names.insert((*it)[1].str());
    }
    // "-0 ... -9" names the levels between.
    if (text.find("-0 ... -9") != std::string::npos) {
        // The regex already catches -0 and -9 themselves; this loop adds only -1 to -8, which the
        // text never spells out.
        for (char level = '1'; level < '9'; ++level) {
            names.insert(std::string("-") + level);
        }
    }
    return names;
}

// The exit statuses a manual page lists in its section RÜCKGABEWERT, with
// the text of each.
std::map<int, std::string> exitStatusesOfManPage(const std::string& page)
{
    std::ifstream in(page);
    std::map<int, std::string> statuses;
    std::string line;
    bool inSection = false;
    int current = -1;
    bool nextIsStatus = false;
    while (std::getline(in, line)) {
        // Each .SH line starts a new section. The flag is set only for the one whose title holds
        // RÜCKGABEWERT, and current is reset so no text leaks across sections.
        if (line.rfind(".SH", 0) == 0) {
            inSection = line.find("RÜCKGABEWERT") != std::string::npos;
            current = -1;
            continue;
        }
        if (!inSection) {
            continue;
        }
        // The page lists each status as ".TP", then ".B <number>", then text lines. For example,
        // ".TP", ".B 2", "falscher Aufruf" gives statuses[2] == "falscher Aufruf ".
        if (line == ".TP") {
            nextIsStatus = true;
        } else if (nextIsStatus && line.rfind(".B ", 0) == 0) {
            current = std::stoi(line.substr(3));
            // The entry is created even before any text follows, so a status with no text still
            // counts in the map's size.
            statuses[current];
            nextIsStatus = false;
        } else if (line.rfind(".PP", 0) == 0) {
            // A .PP ends the list item, so later paragraphs of the section are not added to the
            // last status.
            current = -1;
        } else if (current >= 0) {
            // Text lines are joined with a trailing space. Callers search the result with find, so
            // the extra blanks do no harm.
            statuses[current] += line + " ";
        }
    }
    return statuses;
}

} // namespace

TEST(CliOptions, HelpAndManualPageNameExactlyTheOptionsOfTheTable)
{
    // These three are not in cli::kOptions but do appear in the help. The set must equal what the
    // help names: an extra option fails the test, and so does a missing one.
    std::set<std::string> known = {"--help", "-h", "--version"};
    for (const cli::OptionRow& row : cli::kOptions) {
        known.insert(std::string(row.name));
    }
    EXPECT_EQ(optionsNamedIn(helpText()), known);

    // The manual page, its escapes undone.
    std::ifstream in(std::string(KASTELLO_MAN_DIR) + "/kastello-zip.1");
    std::stringstream page;
    page << in.rdbuf();
    // Roff writes a dash as "\-". It is undone first, and font switches such as "\fB" become a
    // blank, so "\fB\-q\fR" turns into " -q " and the regex sees a blank before the option.
    std::string text = std::regex_replace(page.str(), std::regex(R"(\\-)"), "-");
    text = std::regex_replace(text, std::regex(R"(\\f[BIRP])"), " ");
    std::set<std::string> named = optionsNamedIn(text);
    // The levels are added here directly, whatever the page's font escapes leave around "... ".
    for (const char* levels : {"-1", "-2", "-3", "-4", "-5", "-6", "-7", "-8"}) {
        named.insert(levels); // ".BR \-0 ... \-9" in the page
    }
    // Not options: those of find in an example, and ".IR N -fache" (N-fold).
    for (const char* other : {"-name", "-print0", "-fache"}) {
        // erase returns 1 only when the word was present. The test therefore also fails if one of
        // these non-options disappears from the page, which keeps this list from going stale.
        EXPECT_EQ(named.erase(other), 1u) << other;
    }
    EXPECT_EQ(named, known);
}

TEST(CliOptions, EveryOptionIsAcceptedWhereItBelongsAndRefusedElsewhere)
{
    TempDir dir;
    dir.write("pw", "geheim\n");
    // These options need values that parse; every other value-taking option gets "1".
    const std::map<std::string, std::string> values = {
        {"-o", "immer"}, {"-s", "64k"}, {"--aes", "128"}, {"-d", "ziel"}, {"--passwort-datei", "pw"}};
    // Either message counts as a refusal: the test checks that no known option produces one of
    // them.
    const auto refused = [](const std::string& output) {
        return output.find("Unbekannte Option") != std::string::npos ||
               output.find("gibt es beim Befehl") != std::string::npos;
    };
    int refusedElsewhere = 0;
    for (const cli::OptionRow& row : cli::kOptions) {
        const std::string name(row.name);
        std::string option = name;
        if (row.takesValue) {
            const auto value = values.find(name);
            option += " " + (value != values.end() ? value->second : std::string("1"));
        }
        // Each option is tried on every command it belongs to, but only on the first command it
        // does not belong to. For example, an option listed only for x runs on l (refused) and on
        // x, and t, a and the rest are skipped.
        bool triedElsewhere = false;
        for (const std::string command : kCommands) {
            const bool known = cli::listsCommand(row.commands, command);
            if (!known && triedElsewhere) {
                continue;
            }
            SCOPED_TRACE(command + " " + option);
            // Nothing is done on a missing archive; only the parsing counts.
            std::string output;
            // The archive fehlt.zip does not exist, so nothing is done; the option comes after the
            // archive name.
            const int status = zipIn(dir.path(), command + " fehlt.zip " + option, &output);
            if (known) {
                EXPECT_FALSE(refused(output)) << output;
            } else {
                triedElsewhere = true;
                // Each option row adds at most one refusal.
                ++refusedElsewhere;
                EXPECT_EQ(status, 2) << output;
                EXPECT_NE(output.find("Die Option " + name + " gibt es beim Befehl " + command + " nicht."),
                          std::string::npos)
                    << output;
            }
        }
    }
    // The count must exceed 20, which shows that the refusal branch actually ran for many options
    // rather than being skipped.
    EXPECT_GT(refusedElsewhere, 20);
    // Besides plain unknown names, the list holds joined forms such as "-qq", "-pq" and "-T5".
    // Each must be refused as a whole word, with the whole word named in the message.
    for (const char* unknown : {"-y", "-P", "--passwort", "--foo", "-qq", "-T5", "--max-faktor5", "-pq"}) {
        for (const std::string command : kCommands) {
            SCOPED_TRACE(command + " " + unknown);
            std::string output;
            EXPECT_EQ(zipIn(dir.path(), command + " fehlt.zip " + unknown, &output), 2) << output;
            EXPECT_NE(output.find(std::string("Unbekannte Option ") + unknown + "."), std::string::npos) << output;
        }
    }
}

TEST(CliOptions, VersionNamesTheProgramAndItsLibraries)
{
    std::string output;
    ASSERT_EQ(runCommand(shellQuoted(kZip) + " --version", &output), 0) << output;
    // The first line must read "kastello-zip (Kastello)" followed by a three-part version number
    // and a line break.
    EXPECT_TRUE(std::regex_search(output, std::regex(R"(^kastello-zip \(Kastello\) \d+\.\d+\.\d+\n)"))) << output;
    // The leading "\n" requires each library to start its own line.
    for (const char* library : {"\nzlib 1.", "\nlibdeflate 1.", "\nOpenSSL "}) {
        EXPECT_NE(output.find(library), std::string::npos) << library << "\n" << output;
    }
}

// With -q a command that succeeds prints nothing at all; what fails is still
// said on standard error.
TEST(CliQuiet, NothingIsPrintedOnSuccess)
{
    TempDir dir;
    dir.write("ordner/a.txt", std::string(2000, 'a'));
    dir.write("ordner/b.txt", "b");
    dir.write("alt.txt", "alt");
    // The steps share one folder and depend on their order. a creates s.zip, which all later steps
    // use. The second x with -o nie meets the files the first x extracted. c reads its input from
    // alt.txt. sfx makes the s.run that unsfx then reads.
    const std::vector<std::string> steps = {
        "a -q s.zip ordner alt.txt",
        "u -q s.zip ordner",
        "f -q s.zip ordner",
        "r -q s.zip alt.txt",
        "t -q s.zip",
        "t -q s.zip 'ordner/*'",
        "x -q s.zip -d ziel",
        "x -q s.zip -d ziel -o nie",
        "c -q s.zip < alt.txt",
        "d -q s.zip alt.txt",
        "fix -q s.zip heil.zip",
        "sfx -q s.zip",
        "unsfx -q s.run -o immer",
    };
    for (const std::string& step : steps) {
        SCOPED_TRACE(step);
        std::string output;
        EXPECT_EQ(zipIn(dir.path(), step, &output), 0) << output;
        // With -q, both stdout and stderr must be completely empty.
        EXPECT_EQ(output, "");
    }
    std::string output;
    // One name is missing and another is found, so the archive is written with status 1. The error
    // still reaches the output despite -q.
    EXPECT_EQ(zipIn(dir.path(), "a -q s.zip fehlt.txt ordner", &output), 1);
    EXPECT_NE(output.find("fehlt.txt: nicht gefunden"), std::string::npos) << output;
}

// -@ takes every name as it is: spaces, a leading "-", and with -0 even line
// breaks. -0 then separates names and leaves the level as it is.
TEST(CliNamesFromInput, NamesAreTakenAsTheyAre)
{
    struct Case {
        const char* what;
        std::string input;
        const char* options;
        std::vector<std::string> entries; // sorted
    };
    // The first case holds an empty line, and no entry comes of it. "ordner" is taken recursively,
    // giving both "ordner/" and "ordner/in.txt". The second case merges names from standard input
    // with those on the command line. The third case has a name containing a line break, which
    // only works because -0 is given.
    const Case cases[] = {
        {"lines",
         "mit Leerzeichen.txt\n-strich.txt\n\nordner\n",
         "-@",
         {"-strich.txt", "mit Leerzeichen.txt", "ordner/", "ordner/in.txt"}},
        {"lines and names on the command line",
         "-strich.txt\n",
         "-@ mit\\ Leerzeichen.txt",
         {"-strich.txt", "mit Leerzeichen.txt"}},
        {"NUL-separated",
         std::string("zwei\nZeilen.txt") + '\0' + "-strich.txt" + '\0',
         "-@ -0",
         {"-strich.txt", "zwei\nZeilen.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        for (const char* name : {"mit Leerzeichen.txt", "-strich.txt", "zwei\nZeilen.txt", "ordner/in.txt"}) {
            // Each file holds 3000 equal bytes; the check below expects compression method 8 for
            // every file entry.
            dir.write(name, std::string(3000, 'x'));
        }
        // printf %s cannot pass NUL bytes: the input goes through a file.
        dir.write("namen", c.input);
        std::string output;
        EXPECT_EQ(zipIn(dir.path(), std::string("a s.zip ") + c.options + " < namen", &output), 0) << output;
        EXPECT_EQ(sortedEntries(dir.file("s.zip")), c.entries) << output;
        archive::reader::TZEZIrUzo reader;
        reader.DoProcessMessages = false;
        reader.SetZipName(dir.file("s.zip"));
        reader.ReadZip();
        for (int i = 0; i < reader.Count(); ++i) {
            // Directory entries are skipped in the method check.
            if (!reader.Entry(i).FullName().ends_with("/")) {
                // Method 8 is deflate. Expecting it for every file shows that "-0" after "-@" was
                // taken as the NUL separator and not as store level 0.
                EXPECT_EQ(reader.Entry(i).compression_method(), 8) << reader.Entry(i).FullName();
            }
        }
    }
    TempDir dir;
    dir.write("namen", "fehlt.txt\n");
    std::string output;
    // When none of the names from standard input exists, the run ends with status 2 and no archive
    // is created.
    EXPECT_EQ(zipIn(dir.path(), "a s.zip -@ < namen", &output), 2) << output;
    EXPECT_NE(output.find("Keine der angegebenen Dateien gefunden"), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(dir.file("s.zip")));
}

// -x and -i match the name a file gets in the archive, case-sensitively.
TEST(CliPatterns, ExcludeAndIncludeMatchStoredNames)
{
    struct Case {
        const char* arguments;
        std::vector<std::string> entries; // sorted
    };
    const Case cases[] = {
        {"src -x 'src/sub/*'", {"src/", "src/Gross.TXT", "src/a.txt"}},
        {"src -x '*.o'", {"src/", "src/Gross.TXT", "src/a.txt", "src/sub/", "src/sub/b.txt"}},
        {"src -x 'sub/*'", {"src/", "src/Gross.TXT", "src/a.txt", "src/sub/", "src/sub/b.txt", "src/sub/c.o"}},
        {"src -i '*.txt'", {"src/a.txt", "src/sub/b.txt"}},
        {"src -i '*.TXT'", {"src/Gross.TXT"}},
        {"src -i 'src/sub/*' -x '*.o'", {"src/sub/", "src/sub/b.txt"}},
        {"-j src -x 'src/*'", {"Gross.TXT", "a.txt", "b.txt", "c.o"}},
        {"-j src -i 'b*' -i 'c*'", {"b.txt", "c.o"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        TempDir dir;
        for (const char* name : {"src/a.txt", "src/Gross.TXT", "src/sub/b.txt", "src/sub/c.o"}) {
            dir.write(name, name);
        }
        std::string output;
        EXPECT_EQ(zipIn(dir.path(), std::string("a s.zip ") + c.arguments, &output), 0) << output;
        EXPECT_EQ(sortedEntries(dir.file("s.zip")), c.entries) << output;
    }
    TempDir dir;
    dir.write("src/a.txt", "a");
    std::string output;
    // Excluding every file leaves nothing to add, so the run ends with status 2 and no s.zip is
    // written.
    EXPECT_EQ(zipIn(dir.path(), "a s.zip src -x 'src/*'", &output), 2) << output;
    EXPECT_FALSE(fs::exists(dir.file("s.zip")));
}

// x, t and d name every pattern that matches no entry; when none matches
// they say so and leave everything as it was.
TEST(CliPatterns, PatternsThatMatchNothingAreNamed)
{
    struct Case {
        const char* arguments; // after the archive
        int status;
        std::vector<std::string> said;
        std::vector<std::string> entriesAfter; // sorted
        bool extracted;                        // ziel/a.txt exists
    };
    const std::vector<std::string> all = {"a.txt", "b.txt"};
    // The A.TXT case expects status 0 and ziel/a.txt extracted, so names given to x match here
    // regardless of case. When only some patterns miss, the status is still 1, but the matching
    // entries are processed.
    const Case cases[] = {
        {"x s.zip -d ziel nichts", 1, {"nichts: kein passender Eintrag", "Keine passenden Einträge"}, all, false},
        {"x s.zip -d ziel nichts a.txt", 1, {"nichts: kein passender Eintrag"}, all, true},
        {"x s.zip -d ziel A.TXT", 0, {}, all, true},
        {"t s.zip nichts '*.bin'", 1, {"*.bin: kein passender Eintrag", "Keine passenden Einträge"}, all, false},
        {"t s.zip nichts a.txt", 1, {"nichts: kein passender Eintrag", "1 Einträge geprüft"}, all, false},
        {"d s.zip nichts", 1, {"nichts: kein passender Eintrag", "Keine passenden Einträge"}, all, false},
        {"d s.zip nichts a.txt", 1, {"nichts: kein passender Eintrag"}, {"b.txt"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        TempDir dir;
        dir.write("a.txt", "a");
        dir.write("b.txt", "b");
        ASSERT_EQ(zipIn(dir.path(), "a s.zip a.txt b.txt"), 0);
        // The bytes from before the run are kept, so a case that leaves the entry list unchanged
        // can also prove the file itself was not rewritten.
        const std::vector<std::uint8_t> before = readFileBytes(dir.file("s.zip"));
        std::string output;
        EXPECT_EQ(zipIn(dir.path(), c.arguments, &output), c.status) << output;
        for (const std::string& text : c.said) {
            EXPECT_NE(output.find(text), std::string::npos) << text << "\n" << output;
        }
        EXPECT_EQ(sortedEntries(dir.file("s.zip")), c.entriesAfter);
        if (c.entriesAfter == all) {
            EXPECT_EQ(readFileBytes(dir.file("s.zip")), before);
        }
        EXPECT_EQ(fs::exists(dir.file("ziel/a.txt")), c.extracted) << output;
    }
}

// After "--" nothing is an option, for every command: names beginning with
// "-" are archives, files and patterns.
TEST(CliDoubleDash, EndsTheOptionsOfEveryCommand)
{
    TempDir dir;
    dir.write("-j.txt", "j");
    dir.write("-q", "q");
    fs::create_directory(dir.file("ziel"));
    struct Step {
        std::string arguments;
        std::vector<std::string> entries; // of -a.zip afterwards, sorted
    };
    // The steps run in order on the same -a.zip, so each expected list is the state after that
    // step. Options belong before "--": "x -d ziel --" still sets the destination. "c" reads from
    // the file named "-q". fix writes -b.zip, which is checked after the loop.
    const Step steps[] = {
        {"a -- -a.zip -j.txt", {"-j.txt"}},
        {"u -- -a.zip -j.txt -q", {"-j.txt", "-q"}},
        {"f -- -a.zip -q", {"-j.txt", "-q"}},
        {"r -- -a.zip -q", {"-j.txt", "-q"}},
        {"l -- -a.zip", {"-j.txt", "-q"}},
        {"t -- -a.zip -q", {"-j.txt", "-q"}},
        {"x -d ziel -- -a.zip -j.txt", {"-j.txt", "-q"}},
        {"c -- -a.zip < -q", {"-j.txt", "-q"}},
        {"fix -- -a.zip -b.zip", {"-j.txt", "-q"}},
        {"sfx -- -a.zip", {"-j.txt", "-q"}},
        {"unsfx -o immer -- -a.run", {"-j.txt", "-q"}},
        {"d -- -a.zip -q", {"-j.txt"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.arguments);
        std::string output;
        EXPECT_EQ(zipIn(dir.path(), step.arguments, &output), 0) << output;
        EXPECT_EQ(sortedEntries(dir.file("-a.zip")), step.entries) << output;
    }
    // The extracted -j.txt and the fixed -b.zip show that x and fix treated the names after "--"
    // as files.
    EXPECT_EQ(testing_support::readFileText(dir.file("ziel/-j.txt")), "j");
    EXPECT_EQ(sortedEntries(dir.file("-b.zip")), (std::vector<std::string>{"-j.txt", "-q"}));
}

// Each exit status, case by case, is the one the manual page gives for what
// happened; the help lists the same statuses. Cancelling (130, 143) is shown
// by the signal tests of the writing commands.
TEST(CliExitStatus, EachCaseEndsAsTheManualPageSays)
{
    const std::map<int, std::string> manual = exitStatusesOfManPage(std::string(KASTELLO_MAN_DIR) + "/kastello-zip.1");
    // Exactly five statuses are expected. The cases below use 0, 1 and 2, and 130 and 143 are
    // checked here by their signal names.
    ASSERT_EQ(manual.size(), 5u);
    EXPECT_NE(manual.at(130).find("SIGINT"), std::string::npos);
    EXPECT_NE(manual.at(143).find("SIGTERM"), std::string::npos);
    const std::string help = helpText();
    const std::string helpTable = help.substr(help.find("Rückgabewert:"));
    for (const auto& [status, text] : manual) {
        // In the help, each status must start a line indented by two spaces and be followed by a
        // blank.
        EXPECT_NE(helpTable.find("\n  " + std::to_string(status) + " "), std::string::npos) << status;
    }
    struct Case {
        const char* what;
        std::string arguments;
        int status;
        const char* manualSays; // part of the manual's text for that status
    };
    // Each case runs in a fresh folder with s.zip holding a.txt and b.txt. "x s.zip" without -d
    // extracts into that same folder, so both files already exist. Standard input is /dev/null,
    // not a terminal, so the tool cannot ask and keeps them, ending with status 1. With "-o nie"
    // keeping them is the choice that was made, so the status is 0.
    const Case cases[] = {
        {"all written", "a neu.zip a.txt", 0, "Alles erledigt"},
        {"all extracted", "x s.zip -d leer", 0, "Alles erledigt"},
        {"existing files kept with -o nie", "x s.zip -o nie", 0, "Alles erledigt"},
        {"a file missing beside one found", "a neu.zip a.txt fehlt.txt", 1, "ausgelassen"},
        {"existing file kept without a terminal to ask", "x s.zip", 1, "ausgelassen"},
        {"a pattern without a match", "x s.zip -d leer a.txt fehlt", 1, "Muster ohne Treffer"},
        {"a damaged entry", "t kaputt.zip", 1, "fehlerhaft"},
        {"an unknown option", "t s.zip -k", 2, "falscher Aufruf"},
        {"a missing value", "x s.zip -d", 2, "falscher Aufruf"},
        {"no archive", "t fehlt.zip", 2, "das Archiv fehlt"},
        {"not an archive", "l a.txt", 2, "unlesbar"},
        {"only missing files", "a neu.zip fehlt.txt", 2, "keine der angegebenen Dateien"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("a.txt", "a");
        dir.write("b.txt", "b");
        ASSERT_EQ(zipIn(dir.path(), "a s.zip a.txt b.txt"), 0);
        // The entry is stored with a crc of 9. The "a damaged entry" case expects t to report this
        // archive as faulty, with status 1.
        testing_support::craftZip(dir, "kaputt.zip",
                                  R"({"entries": [{"name": ")" + testing_support::hex("k.txt") +
                                      R"(", "data": "616263", "crc": 9}]})");
        std::string output;
        EXPECT_EQ(zipIn(dir.path(), c.arguments, &output), c.status) << output;
        // Every status a case reaches must be one the manual lists; manualSays must then occur in
        // that status's text.
        ASSERT_EQ(manual.count(c.status), 1u);
        EXPECT_NE(manual.at(c.status).find(c.manualSays), std::string::npos) << manual.at(c.status);
        // A status of 2 means nothing was written and something was said: no neu.zip exists and
        // the output is not empty.
        if (c.status == 2) {
            EXPECT_FALSE(fs::exists(dir.file("neu.zip")));
            EXPECT_FALSE(output.empty());
        }
    }
}
