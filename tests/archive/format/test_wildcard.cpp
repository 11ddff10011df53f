// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/format/wildcard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using archive::format::MatchResult;
using archive::format::wildcardMatch;

struct MatchCase {
    std::string pattern;
    std::string text;
    // The only value the boolean isWildcardMatch treats as a match is 1.
    int expected; // MatchResult as its number
};

TEST(WildcardMatch, Table)
{
    // Ten stars against 300 'a's with no 'b' forces heavy backtracking. The row still expects a
    // plain non-match result.
    const std::string manyA(300, 'a');
    // Each row pairs a pattern and a text with the exact result number. The groups cover stars,
    // question marks, extensions, case, sets, malformed sets and backtracking.
    const MatchCase cases[] = {
        // A lone star matches everything, two stars need a character.
        {"*", "", 1},
        {"*", "abc", 1},
        {"**", "", 3},
        {"**", "abc", 1},
        {"a*", "a", 1},
        {"a**", "a", 3},
        // A star and a question mark need two characters.
        {"*?", "", 3},
        {"*?", "x", 3},
        {"*?", "xy", 1},
        {"*?", "xyz", 1},
        // Extensions: the walker appends "." to names without one.
        {"*.*", "readme", 5},
        {"*.*", "readme.", 1},
        {"*.", "readme.", 1},
        {"*.*", "a.b.c", 1},
        {"*.*", ".bashrc", 1},
        // Plain characters and question marks.
        {"abc", "abc", 1},
        {"abc", "abd", 5},
        {"abc", "ab", 3},
        {"ab", "abc", 2},
        {"a?c", "abc", 1},
        {"a?c", "ac", 3},
        {"", "", 1},
        {"", "a", 2},
        // Case is ignored, also beyond ASCII; "?" takes one character.
        {"*.txt", "NOTES.TXT", 1},
        {"NOTES.*", "notes.txt", 1},
        {"ä*", "Äpfel", 1},
        {"straße", "STRAẞE", 1},
        {"?", "ä", 1},
        {"??", "ä", 3},
        {"?.bin", "\xff.bin", 1},
        // Sets.
        {"<0-9>", "5", 1},
        {"<0-9>", "x", 4},
        {"<0-9>", "55", 2},
        {"<0-9>", "", 3},
        {"<!0-9>", "x", 1},
        {"<!0-9>", "7", 4},
        {"<^0-9>", "x", 1},
        {"<a-cx>", "x", 1},
        {"<a-cx>", "d", 4},
        {"<A-C>", "b", 1},
        {"<z-a>", "m", 4},
        {"<<>", "<", 1},
        {"file<12>.log", "file2.log", 1},
        // Malformed sets.
        {"<>", "a", 6},
        {"a<>", "ab", 6},
        {"<!>", "a", 6},
        {"<abc", "a", 6},
        {"<a-", "a", 6},
        {"<a->", "a", 6},
        {"<->", "-", 6},
        {"x<>", "y", 5},
        // Star rule with backtracking.
        {"*ab", "aab", 1},
        {"a*b*c", "aXbYc", 1},
        {"a*b*c", "aXbY", 5},
        {"*/tmp/*", "/home/u/tmp/x", 1},
        {"*<0-9>*", "ab7cd", 1},
        {"*a*a*a*a*a*a*a*a*a*a*b", manyA, 3},
        // Star followed by a set.
        {"*<0-9>", "123", 1},
        {"*<0-9>", "12a", 2},
        {"*<0-9>x", "12x", 1},
        {"*<0-9>x", "x", 1},
        {"*<0-9>.log", "2024.log", 1},
        {"*<0-9>.log", "a.log", 5},
        {"*<!.>.txt", "name.txt", 1},
        {"*<!.>.txt", "a.b.txt", 5},
        {"x*<0-9>", "x", 3},
        {"*<>", "a", 3},
        {"*<ab", "a", 3},
        {"*<a->", "a", 6},
    };
    for (const auto& c : cases) {
        // The text is cut to 20 characters so the 300-character row stays readable in failure
        // output.
        SCOPED_TRACE("pattern \"" + c.pattern + "\" text \"" + c.text.substr(0, 20) + "\"");
        EXPECT_EQ(static_cast<int>(wildcardMatch(c.pattern, c.text)), c.expected);
        // The boolean form must agree with the enum form for every row: true exactly when the
        // result is 1.
        EXPECT_EQ(archive::format::isWildcardMatch(c.pattern, c.text), c.expected == 1);
    }
}

// The case-sensitive form: the same matcher, the characters as they are.
TEST(WildcardMatch, CaseSensitiveForm)
{
    struct Case {
        const char* pattern;
        const char* text;
        bool sensitive;   // isCaseSensitiveMatch
        bool insensitive; // isWildcardMatch
    };
    // Only the case of letters separates the two forms. A set range such as A-Z is case-sensitive
    // in the sensitive form, and the non-ASCII pair matches only when case is ignored.
    const Case cases[] = {
        {"*.txt", "src/a.txt", true, true},
        {"*.txt", "src/A.TXT", false, true},
        {"src/sub/*", "src/sub/b.txt", true, true},
        {"src/sub/*", "Src/sub/b.txt", false, true},
        {"<A-Z>*", "Gross", true, true},
        {"<A-Z>*", "klein", false, true},
        {"\xC3\x84rger", "\xC3\xA4rger", false, true}, // Ä and ä
        {"a?c", "abc", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " " + c.text);
        EXPECT_EQ(archive::format::isCaseSensitiveMatch(c.pattern, c.text), c.sensitive);
        EXPECT_EQ(archive::format::isWildcardMatch(c.pattern, c.text), c.insensitive);
    }
}

TEST(WildcardText, RecognisesTheFiveCharacters)
{
    struct Case {
        std::string text;
        bool wildcard;
    };
    // The five characters are *, ?, <, > and |. A backslash or colon is not one of them, and an
    // empty text is not a pattern.
    const Case cases[] = {{"/home/u/file.txt", false},
                          {"", false},
                          {"*.txt", true},
                          {"a?", true},
                          {"<0-9>", true},
                          {">/x/*", true},
                          {"|/x/y", true},
                          {"C:\\x", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(archive::format::isWildcardText(c.text), c.wildcard);
    }
}

TEST(LowerText, LowersLettersAndKeepsBytes)
{
    EXPECT_EQ(archive::format::lowerText("ÄÖÜ-ABC-ŁĄ-ΣΑ-ДЖ-Ё-İ"), "äöü-abc-łą-σα-дж-ё-i");
    // Bytes that do not form UTF-8 pass through untouched, while the ASCII letters around them are
    // still lowered.
    EXPECT_EQ(archive::format::lowerText("A\xff\xc3Z"), "a\xff\xc3z");
}

TEST(ExclusionTest, LinesWithAndWithoutSlash)
{
    struct Case {
        std::vector<std::string> list;
        std::string path;
        bool excluded;
    };
    // A line without a slash is matched against the last path part only, so a directory named
    // a.tmp does not exclude its files. A line with a slash must match the whole path from the
    // start. An empty line excludes nothing, and one matching line is enough.
    const Case cases[] = {
        {{"*.tmp"}, "/home/u/a/x.TMP", true},
        {{"*.tmp"}, "/home/u/a.tmp/x.txt", false},
        {{"/home/u/cache/*"}, "/home/u/cache/f", true},
        {{"/home/u/cache/*"}, "/home/u/cache/sub/f", true},
        {{"cache/*"}, "/home/u/cache/f", false},
        {{"*/cache/*"}, "/home/u/cache/f", true},
        {{}, "/a/x", false},
        {{"", "x"}, "/a/x", true},
        {{""}, "/a/", false},
        {{"x"}, "/a/xy", false},
        {{"nomatch", "<q-z>*"}, "/a/xy", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(archive::format::isExcluded(c.list, c.path), c.excluded);
    }
}

TEST(NoCompressTest, MatchesTheFileNameOnly)
{
    struct Case {
        std::vector<std::string> list;
        std::string name;
        bool stored;
    };
    // Only the file name is matched, so a pattern containing a slash never matches.
    const Case cases[] = {
        {{"*.jpg"}, "photo.JPG", true},
        {{"/*.jpg"}, "photo.jpg", false},
        {{"*.zip", "*.7z"}, "a.7z", true},
        {{}, "a.7z", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(archive::format::isNoCompress(c.list, c.name), c.stored);
    }
    EXPECT_EQ(archive::format::fileNameOf("/a/b/c.txt"), "c.txt");
    EXPECT_EQ(archive::format::fileNameOf("c.txt"), "c.txt");
    // A path ending in a slash has an empty file name.
    EXPECT_EQ(archive::format::fileNameOf("/a/"), "");
}

} // namespace
