// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's wildcard matcher and the pattern-list tests built on it.
//
// Pattern syntax (no escape character; "/" and "\" are ordinary characters):
//   ?        any one character
//   *        any run of characters (see the star rule in wildcard.cpp)
//   <...>    one character of a set: single characters and ranges "a-z";
//            "<!...>" or "<^...>" negates the set
// Pattern and text are compared case-insensitively (both lowered first;
// isCaseSensitiveMatch compares them as they are), one
// Unicode character at a time; names are UTF-8, and a byte that is not part of
// valid UTF-8 counts as one character of its own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace archive::format {

// Result of one match. Only Match counts as a match.
enum class MatchResult : int {
    Match = 1,            // pattern and text match as a whole
    TextLeftOver = 2,     // the pattern ended before the text
    TextEndedEarly = 3,   // the text ended before the pattern
    SetNotSatisfied = 4,  // a "<...>" set did not admit the character
    CharMismatch = 5,     // a plain pattern character differed
    MalformedPattern = 6, // unterminated or empty set, bad range
};

// Matches the whole text against the pattern.
[[nodiscard]] MatchResult wildcardMatch(std::string_view pattern, std::string_view text);
// wildcardMatch(...) == MatchResult::Match.
[[nodiscard]] bool isWildcardMatch(std::string_view pattern, std::string_view text);

// isWildcardMatch with the characters compared as they are: upper and lower
// case differ, as in Linux file names.
[[nodiscard]] bool isCaseSensitiveMatch(std::string_view pattern, std::string_view text);

// True when the text holds a wildcard character: * ? < > |
// ("|" and ">" also serve as the recursion markers of FilesList lines).
[[nodiscard]] bool isWildcardText(std::string_view text);

// Lower-case form used for case-insensitive comparisons of names: ASCII,
// Latin-1, Latin Extended-A, Greek and Cyrillic letters are lowered; other
// characters and bytes that are not valid UTF-8 are kept as they are.
[[nodiscard]] std::string lowerText(std::string_view text);

// Exclusion test: true when a line of excludeList matches the file. A line
// containing "/" is matched against the whole path, any other line against the
// file name alone. Lines are tried in order; empty lines never match.
[[nodiscard]] bool isExcluded(const std::vector<std::string>& excludeList, std::string_view path);

// No-compression test: true when a line of noCompressList matches the file
// name (without folder). A line containing "/" therefore never matches.
[[nodiscard]] bool isNoCompress(const std::vector<std::string>& noCompressList, std::string_view fileName);

// The part of a path after its last "/" (the whole path when it has none).
[[nodiscard]] std::string_view fileNameOf(std::string_view path);

} // namespace archive::format
