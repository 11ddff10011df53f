// SPDX-License-Identifier: GPL-3.0-or-later
// How the matcher works.
//
// Pattern P and text T are decoded to code points and lowered (kept as they are
// for isCaseSensitiveMatch), then matched
// from the left with positions i (pattern) and j (text):
//   - When T is used up first, the result is Match only if exactly "*" is left
//     of P, else TextEndedEarly. So "**" does not match "", and "a**" does not
//     match "a", while "*" and "a*" do.
//   - "?" takes one character, a plain character must be equal (CharMismatch),
//     a set "<...>" must admit the character (SetNotSatisfied). Sets are
//     checked where they are met: an empty set "<>", a set without ">", a
//     range without an end or a "-" directly before ">" give MalformedPattern.
//     A range whose end is below its start admits nothing.
//   - Star rule, "*" not followed by "<": consume the run of "*" and "?" (each
//     "?" takes one character, stopping when T runs out). If T is now used up
//     the result is TextEndedEarly, so "*?" needs at least two characters. If P
//     is used up the result is Match. Otherwise the rest of P is tried at every
//     later text position whose character equals P's next character (any
//     position when that is a set); the first Match wins, else the result of
//     the last attempt (CharMismatch when there was none).
//   - Star set, "*" directly followed by a set: the star takes only characters
//     the set admits. Split points are tried left to right, the empty prefix
//     first; an empty or unterminated set here gives TextEndedEarly.
//   - When P is used up, the result is Match if T is too, else TextLeftOver.
//
// The sub-match "rest of P from i against rest of T from j" depends on (i, j)
// only, so its results are memoised: a pattern with many stars against a long
// name costs |P| x |T| steps at most instead of exponential time.
#include "archive/format/wildcard.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

namespace archive::format {

namespace {

// A byte that is not part of valid UTF-8 becomes U+DC00 + byte: a lone
// surrogate, which valid UTF-8 never produces, so no two inputs collide.
constexpr char32_t RawByteBase = 0xDC00;

std::u32string decode(std::string_view s)
{
    std::u32string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        std::size_t len = 0;
        char32_t cp = 0;
        char32_t minimum = 0;
        if (b0 < 0x80) {
            len = 1;
            cp = b0;
        } else if ((b0 & 0xE0) == 0xC0) {
            len = 2;
            cp = b0 & 0x1Fu;
            minimum = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            len = 3;
            cp = b0 & 0x0Fu;
            minimum = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            len = 4;
            cp = b0 & 0x07u;
            minimum = 0x10000;
        }
        bool valid = len > 0 && i + len <= s.size();
        for (std::size_t k = 1; valid && k < len; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            valid = (b & 0xC0) == 0x80;
            cp = (cp << 6) | (b & 0x3Fu);
        }
        valid = valid && cp >= minimum && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        if (valid) {
            out.push_back(cp);
            i += len;
        } else {
            out.push_back(RawByteBase + b0);
            ++i;
        }
    }
    return out;
}

void appendUtf8(std::string& out, char32_t cp)
{
    if (cp >= RawByteBase + 0x80 && cp <= RawByteBase + 0xFF) {
        out.push_back(static_cast<char>(cp - RawByteBase));
    } else if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Simple one-to-one lower-case mapping of the Latin, Greek and Cyrillic letters.
char32_t lowerChar(char32_t c)
{
    if ((c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) {
        return c + 0x20;
    }
    if (c == 0x130) {
        return U'i'; // capital I with dot above
    }
    if (c == 0x178) {
        return 0xFF; // capital Y with diaeresis
    }
    if (c == 0x1E9E) {
        return 0xDF; // capital sharp s
    }
    const bool evenUpper = (c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177);
    const bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if ((evenUpper && c % 2 == 0) || (oddUpper && c % 2 == 1)) {
        return c + 1;
    }
    if ((c >= 0x391 && c <= 0x3A9 && c != 0x3A2) || (c >= 0x410 && c <= 0x42F)) {
        return c + 0x20;
    }
    if (c >= 0x400 && c <= 0x40F) {
        return c + 0x50;
    }
    switch (c) {
    case 0x386:
        return 0x3AC;
    case 0x388:
        return 0x3AD;
    case 0x389:
        return 0x3AE;
    case 0x38A:
        return 0x3AF;
    case 0x38C:
        return 0x3CC;
    case 0x38E:
        return 0x3CD;
    case 0x38F:
        return 0x3CE;
    default:
        return c;
    }
}

std::u32string decodeLowered(std::string_view s)
{
    std::u32string out = decode(s);
    for (char32_t& c : out) {
        c = lowerChar(c);
    }
    return out;
}

enum class SetParse { Ok, Empty, Unterminated, BadRange };

struct CharSet {
    struct Range {
        char32_t low;
        char32_t high;
    };
    std::vector<Range> ranges;
    bool negated = false;
    std::size_t end = 0; // pattern position after the closing ">"

    [[nodiscard]] bool admits(char32_t c) const
    {
        bool member = false;
        for (const Range& r : ranges) {
            member = member || (c >= r.low && c <= r.high);
        }
        return member != negated;
    }
};

class Matcher {
public:
    Matcher(const std::u32string& pattern, const std::u32string& text) : m_p(pattern), m_t(text) {}

    MatchResult matchFrom(std::size_t i, std::size_t j)
    {
        if (isLoneStar(i)) {
            return MatchResult::Match;
        }
        while (i < m_p.size()) {
            if (j >= m_t.size()) {
                return isLoneStar(i) ? MatchResult::Match : MatchResult::TextEndedEarly;
            }
            const char32_t c = m_p[i];
            if (c == U'?') {
                ++i;
                ++j;
            } else if (c == U'<') {
                CharSet set;
                if (parseSet(i, set) != SetParse::Ok) {
                    return MatchResult::MalformedPattern;
                }
                if (!set.admits(m_t[j])) {
                    return MatchResult::SetNotSatisfied;
                }
                i = set.end;
                ++j;
            } else if (c == U'*') {
                return i + 1 < m_p.size() && m_p[i + 1] == U'<' ? starSet(i, j) : starRule(i, j);
            } else if (c == m_t[j]) {
                ++i;
                ++j;
            } else {
                return MatchResult::CharMismatch;
            }
        }
        return j >= m_t.size() ? MatchResult::Match : MatchResult::TextLeftOver;
    }

private:
    [[nodiscard]] bool isLoneStar(std::size_t i) const { return i + 1 == m_p.size() && m_p[i] == U'*'; }

    MatchResult memoMatch(std::size_t i, std::size_t j)
    {
        const std::uint64_t key = static_cast<std::uint64_t>(i) * (m_t.size() + 1) + j;
        if (const auto it = m_memo.find(key); it != m_memo.end()) {
            return it->second;
        }
        const MatchResult r = matchFrom(i, j);
        m_memo.emplace(key, r);
        return r;
    }

    MatchResult starRule(std::size_t i, std::size_t j)
    {
        while (i < m_p.size() && (m_p[i] == U'*' || m_p[i] == U'?')) {
            if (m_p[i] == U'?') {
                if (j >= m_t.size()) {
                    break;
                }
                ++j;
            }
            ++i;
        }
        if (j >= m_t.size()) {
            return MatchResult::TextEndedEarly;
        }
        if (i >= m_p.size()) {
            return MatchResult::Match;
        }
        MatchResult last = MatchResult::CharMismatch;
        for (std::size_t k = j; k < m_t.size(); ++k) {
            if (m_p[i] == U'<' || m_p[i] == m_t[k]) {
                last = memoMatch(i, k);
                if (last == MatchResult::Match) {
                    return last;
                }
            }
        }
        return last;
    }

    MatchResult starSet(std::size_t i, std::size_t j)
    {
        CharSet set;
        const SetParse parsed = parseSet(i + 1, set);
        if (parsed == SetParse::Empty || parsed == SetParse::Unterminated) {
            return MatchResult::TextEndedEarly;
        }
        if (parsed != SetParse::Ok) {
            return MatchResult::MalformedPattern;
        }
        for (std::size_t k = j;; ++k) {
            const MatchResult r = memoMatch(set.end, k);
            if (r == MatchResult::Match || k >= m_t.size() || !set.admits(m_t[k])) {
                return r;
            }
        }
    }

    // Parses the set that starts with "<" at position i.
    SetParse parseSet(std::size_t i, CharSet& set) const
    {
        std::size_t p = i + 1;
        if (p < m_p.size() && (m_p[p] == U'!' || m_p[p] == U'^')) {
            set.negated = true;
            ++p;
        }
        for (;;) {
            if (p >= m_p.size()) {
                return SetParse::Unterminated;
            }
            const char32_t c = m_p[p];
            if (c == U'>') {
                if (set.ranges.empty()) {
                    return SetParse::Empty;
                }
                set.end = p + 1;
                return SetParse::Ok;
            }
            const bool dashFollows = p + 1 < m_p.size() && m_p[p + 1] == U'-';
            if (c == U'-' && p + 1 < m_p.size() && m_p[p + 1] == U'>') {
                return SetParse::BadRange;
            }
            if (!dashFollows) {
                set.ranges.push_back({c, c});
                ++p;
                continue;
            }
            if (p + 2 >= m_p.size()) {
                return SetParse::Unterminated;
            }
            if (m_p[p + 2] == U'>') {
                return SetParse::BadRange;
            }
            set.ranges.push_back({c, m_p[p + 2]});
            p += 3;
        }
    }

    const std::u32string& m_p;
    const std::u32string& m_t;
    std::unordered_map<std::uint64_t, MatchResult> m_memo;
};

} // namespace

MatchResult wildcardMatch(std::string_view pattern, std::string_view text)
{
    const std::u32string p = decodeLowered(pattern);
    const std::u32string t = decodeLowered(text);
    return Matcher(p, t).matchFrom(0, 0);
}

bool isWildcardMatch(std::string_view pattern, std::string_view text)
{
    return wildcardMatch(pattern, text) == MatchResult::Match;
}

bool isCaseSensitiveMatch(std::string_view pattern, std::string_view text)
{
    const std::u32string p = decode(pattern);
    const std::u32string t = decode(text);
    return Matcher(p, t).matchFrom(0, 0) == MatchResult::Match;
}

bool isWildcardText(std::string_view text)
{
    // One pass over the text (find_first_of searches the set for every character).
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return c == '*' || c == '?' || c == '<' || c == '>' || c == '|'; });
}

std::string lowerText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char32_t c : decodeLowered(text)) {
        appendUtf8(out, c);
    }
    return out;
}

std::string_view fileNameOf(std::string_view path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool isExcluded(const std::vector<std::string>& excludeList, std::string_view path)
{
    const std::string_view name = fileNameOf(path);
    for (const std::string& line : excludeList) {
        if (line.empty()) {
            continue;
        }
        const bool wholePath = line.find('/') != std::string::npos;
        if (isWildcardMatch(line, wholePath ? path : name)) {
            return true;
        }
    }
    return false;
}

bool isNoCompress(const std::vector<std::string>& noCompressList, std::string_view fileName)
{
    for (const std::string& line : noCompressList) {
        if (isWildcardMatch(line, fileName)) {
            return true;
        }
    }
    return false;
}

} // namespace archive::format
