// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

namespace {

using platform::ansiToOem;
using platform::ansiToUtf8;
using platform::oemToAnsi;
using platform::oemToUtf8;
using platform::utf8ToAnsi;
using platform::utf8ToOem;

// Marks a conversion that must fail. The converters report a character the target page lacks, or
// input that is not valid UTF-8, as an empty optional rather than as a substituted byte.
constexpr std::optional<std::string> Fails = std::nullopt;

// One UTF-8 input with its expected ANSI and OEM forms. Each form is either the exact bytes or
// Fails.
struct Utf8Case {
    const char* name;
    std::string utf8;
    std::optional<std::string> ansi;
    std::optional<std::string> oem;
};

TEST(CodePage, Utf8ToSingleByte)
{
    // Rows that succeed on only one page show that each page is checked on its own. The malformed
    // rows fail on both pages. The last row holds raw 0xFC, which would be ü as a single 1252
    // byte, but as UTF-8 input it is rejected rather than passed through.
    const Utf8Case cases[] = {
        {"empty", "", "", ""},
        {"ascii", "Backup 2024/a:b\\c.txt", "Backup 2024/a:b\\c.txt", "Backup 2024/a:b\\c.txt"},
        {"umlauts", "Gr\u00FC\u00DFe \u00C4\u00D6\u00DC",
         "Gr\xFC\xDF"
         "e \xC4\xD6\xDC",
         "Gr\x81\xE1"
         "e \x8E\x99\x9A"},
        {"euro only in ANSI", "\u20AC", "\x80", Fails},
        {"typographic quotes only in ANSI", "\u201Eq\u201C", "\x84q\x93", Fails},
        {"undefined 1252 bytes as C1 controls", "\u0081\u008D\u008F\u0090\u009D", "\x81\x8D\x8F\x90\x9D", Fails},
        {"box drawing only in OEM", "\u2500\u2551\u2588", Fails, "\xC4\xBA\xDB"},
        {"dotless i only in OEM", "\u0131", Fails, "\xD5"},
        {"in neither", "\u4E2D", Fails, Fails},
        {"emoji", "\U0001F600", Fails, Fails},
        {"truncated sequence", "a\xC3", Fails, Fails},
        {"lone continuation byte", "\x80", Fails, Fails},
        {"overlong slash", "\xC0\xAF", Fails, Fails},
        {"surrogate", "\xED\xA0\x80", Fails, Fails},
        {"Latin-1 bytes are not UTF-8",
         "Gr\xFC\xDF"
         "e",
         Fails, Fails},
    };
    for (const Utf8Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8ToAnsi(c.utf8), c.ansi);
        EXPECT_EQ(utf8ToOem(c.utf8), c.oem);
        // passwordToAnsi is held to the same expectations as utf8ToAnsi for every row.
        EXPECT_EQ(platform::passwordToAnsi(c.utf8), c.ansi);
        // The reverse direction runs only for rows that succeeded. Decoding the expected bytes
        // must give back the original UTF-8, so every successful row is a lossless round trip.
        if (c.ansi) {
            EXPECT_EQ(ansiToUtf8(*c.ansi), c.utf8);
        }
        if (c.oem) {
            EXPECT_EQ(oemToUtf8(*c.oem), c.utf8);
        }
    }
}

// Every byte of both code pages decodes to its own valid UTF-8 character and
// encodes back to the same byte.
TEST(CodePage, EveryByteRoundTrips)
{
    // Function pointers with exactly these signatures let one loop test both pages.
    struct Page {
        const char* name;
        std::string (*toUtf8)(std::string_view);
        std::optional<std::string> (*fromUtf8)(std::string_view);
    };
    const Page pages[] = {{"ANSI", ansiToUtf8, utf8ToAnsi}, {"OEM", oemToUtf8, utf8ToOem}};
    for (const Page& page : pages) {
        SCOPED_TRACE(page.name);
        std::set<std::string> seen;
        // Covers all 256 byte values, including 0x00 and the bytes 1252 leaves undefined. The
        // first test maps those undefined bytes to C1 control characters, so they too have a form.
        for (int b = 0; b < 256; ++b) {
            SCOPED_TRACE(b);
            const std::string byte(1, static_cast<char>(b));
            const std::string utf8 = page.toUtf8(byte);
            EXPECT_TRUE(platform::isValidUtf8(utf8));
            EXPECT_EQ(page.fromUtf8(utf8), byte);
            // set::insert reports false in .second when the string is already present. This check
            // therefore fails if two bytes decode to the same character, which would make encoding
            // ambiguous.
            EXPECT_TRUE(seen.insert(utf8).second);
        }
    }
}

TEST(CodePage, AnsiOemCrossConversion)
{
    struct Case {
        const char* name;
        std::string ansi;
        std::optional<std::string> oem;
    };
    // The no-break space shows that a shared character can sit at different bytes: 0xA0 in ANSI is
    // 0xFF in OEM.
    const Case cases[] = {
        {"ascii", "abc.TXT", "abc.TXT"},    {"umlauts", "\xE4\xF6\xFC\xDF", "\x84\x94\x81\xE1"},
        {"euro", "a\x80", Fails},           {"undefined 1252 byte", "\x81", Fails},
        {"no-break space", "\xA0", "\xFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // ansiToOem fails on the euro sign, which OEM lacks. It also fails on an undefined 1252
        // byte, whose C1 control form OEM cannot hold either.
        EXPECT_EQ(ansiToOem(c.ansi), c.oem);
        if (c.oem) {
            EXPECT_EQ(oemToAnsi(*c.oem), c.ansi);
        }
    }
    EXPECT_EQ(oemToAnsi("\xC4"), Fails) << "box drawing has no 1252 form";
    EXPECT_EQ(oemToAnsi("\xB0\xB1\xB2"), Fails);

    // Both pages share 97 upper-half characters; each one maps back and forth.
    int shared = 0;
    // Only the upper half is counted; bytes below 0x80 are not among the 97. Each OEM byte with an
    // ANSI form must map back to the same byte, so the shared characters form a one-to-one
    // mapping.
    for (int b = 0x80; b < 256; ++b) {
        const std::string oem(1, static_cast<char>(b));
        if (const std::optional<std::string> ansi = oemToAnsi(oem)) {
            ++shared;
            EXPECT_EQ(ansiToOem(*ansi), oem) << b;
        }
    }
    EXPECT_EQ(shared, 97);
}

TEST(CodePage, Utf8Validation)
{
    struct Case {
        const char* name;
        std::string text;
        bool valid;
    };
    // Valid rows sit just inside each limit and invalid rows just outside it. ED 9F BF is U+D7FF,
    // while ED B0 80 falls among the surrogates. F4 8F BF BF is U+10FFFF, while F4 90 80 80 is one
    // past it.
    const Case cases[] = {
        {"empty", "", true},
        {"ascii with NUL", std::string("a\0b", 3), true},
        {"two-byte", "\xC3\xA4", true},
        {"three-byte", "\xE2\x82\xAC", true},
        {"last before surrogates", "\xED\x9F\xBF", true},
        {"four-byte", "\xF0\x9F\x98\x80", true},
        {"highest code point", "\xF4\x8F\xBF\xBF", true},
        {"lone continuation", "\xBF", false},
        {"C0 overlong", "\xC0\x80", false},
        {"C1 overlong", "\xC1\xBF", false},
        {"three-byte overlong", "\xE0\x9F\xBF", false},
        {"surrogate", "\xED\xB0\x80", false},
        {"four-byte overlong", "\xF0\x8F\xBF\xBF", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"F5 lead", "\xF5\x80\x80\x80", false},
        {"FF byte", "\xFF", false},
        {"truncated three-byte", "\xE2\x82", false},
        {"bad continuation", "\xE2\x28\xA1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::isValidUtf8(c.text), c.valid);
    }
}

TEST(CodePage, Utf16)
{
    struct Case {
        const char* name;
        std::string utf8;
        std::u16string utf16;
        bool roundTrips;
    };
    // Invalid input becomes U+FFFD, one per bad byte, so the two bytes of a cut three-byte
    // sequence give two replacement characters. Those rows cannot round trip because the original
    // bytes are lost.
    const Case cases[] = {
        {"empty", "", u"", true},
        {"umlauts and euro", "Gr\u00FC\u00DFe \u20AC", u"Gr\u00FC\u00DFe \u20AC", true},
        {"surrogate pair", "a\U0001F600b", u"a\U0001F600b", true},
        {"invalid byte replaced",
         "a\xFF"
         "b",
         u"a\uFFFDb", false},
        {"truncated sequence replaced per byte", "\xE2\x82", u"\uFFFD\uFFFD", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::utf8ToUtf16(c.utf8), c.utf16);
        if (c.roundTrips) {
            EXPECT_EQ(platform::utf16ToUtf8(c.utf16), c.utf8);
        }
    }
    // 0xD800 is a high surrogate followed by 'b' instead of a low one, and 0xDC00 is a low
    // surrogate with no partner; each becomes U+FFFD. The array has no terminator, so the view is
    // given its length.
    const char16_t unpaired[] = {u'a', 0xD800, u'b', 0xDC00};
    EXPECT_EQ(platform::utf16ToUtf8(std::u16string_view(unpaired, 4)), "a\uFFFDb\uFFFD");
}

} // namespace
