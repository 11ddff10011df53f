// SPDX-License-Identifier: GPL-3.0-or-later
// Code-page tables and UTF-8/UTF-16 transcoding. See codepage.h for the rules.
//
// The two tables give, for the bytes 0x80-0xFF, the Unicode code point of the
// character (index = byte - 0x80). They were produced once from Python's
// "cp1252" and "cp850" codecs (bytes([b]).decode(codec)); the five bytes that
// "cp1252" rejects were set to the C1 control of the same value, as Windows
// maps them. Encoding searches the table; 128 entries make that cheap enough
// for names and passwords.
#include "platform/codepage.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace platform {

namespace {

using CodePageTable = std::array<char16_t, 128>;

// Windows-1252, bytes 0x80-0xFF.
constexpr CodePageTable AnsiTable = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 98-9F
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7, // A0-A7
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF, // A8-AF
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7, // B0-B7
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF, // B8-BF
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7, // C0-C7
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF, // C8-CF
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7, // D0-D7
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF, // D8-DF
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7, // E0-E7
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, // E8-EF
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7, // F0-F7
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF, // F8-FF
};

// Code page 850, bytes 0x80-0xFF.
constexpr CodePageTable OemTable = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, // 80-87
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, // 88-8F
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, // 90-97
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, // 98-9F
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, // A0-A7
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, // A8-AF
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0, // B0-B7
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510, // B8-BF
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3, // C0-C7
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4, // C8-CF
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE, // D0-D7
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580, // D8-DF
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE, // E0-E7
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4, // E8-EF
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8, // F0-F7
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0, // F8-FF
};

constexpr char32_t ReplacementChar = 0xFFFD;

// Unicode code point of one byte in the given code page.
char32_t byteToCodePoint(const CodePageTable& table, unsigned char byte)
{
    return byte < 0x80 ? char32_t{byte} : char32_t{table[byte - 0x80u]};
}

// Byte of the given code page for a code point, or nullopt when it has none.
std::optional<char> codePointToByte(const CodePageTable& table, char32_t cp)
{
    if (cp < 0x80) {
        return static_cast<char>(cp);
    }
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (table[i] == cp) {
            return static_cast<char>(0x80 + i);
        }
    }
    return std::nullopt;
}

// Decodes the UTF-8 sequence starting at s[pos]. On success returns the code
// point and advances pos past the sequence; on an ill-formed sequence returns
// nullopt and leaves pos unchanged.
//
// Lead byte   bytes  allowed range of the second byte
// 00-7F       1      -
// C2-DF       2      80-BF          (C0, C1 would be overlong)
// E0          3      A0-BF          (overlong below U+0800)
// E1-EC, EE-EF 3     80-BF
// ED          3      80-9F          (U+D800-U+DFFF are surrogates)
// F0          4      90-BF          (overlong below U+10000)
// F1-F3       4      80-BF
// F4          4      80-8F          (nothing above U+10FFFF)
// Every further byte is 80-BF.
std::optional<char32_t> decodeUtf8(std::string_view s, std::size_t& pos)
{
    const auto byteAt = [&s](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byteAt(pos);
    if (lead < 0x80) {
        ++pos;
        return char32_t{lead};
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    char32_t cp = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0Fu;
        if (lead == 0xE0) {
            low = 0xA0;
        } else if (lead == 0xED) {
            high = 0x9F;
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07u;
        if (lead == 0xF0) {
            low = 0x90;
        } else if (lead == 0xF4) {
            high = 0x8F;
        }
    } else {
        return std::nullopt;
    }
    if (s.size() - pos < length) {
        return std::nullopt;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char b = byteAt(pos + i);
        if (b < low || b > high) {
            return std::nullopt;
        }
        low = 0x80;
        high = 0xBF;
        cp = (cp << 6) | (b & 0x3Fu);
    }
    pos += length;
    return cp;
}

void appendUtf8(std::string& out, char32_t cp)
{
    const auto put = [&out](char32_t v) { out.push_back(static_cast<char>(v)); };
    if (cp < 0x80) {
        put(cp);
    } else if (cp < 0x800) {
        put(0xC0 | (cp >> 6));
        put(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        put(0xE0 | (cp >> 12));
        put(0x80 | ((cp >> 6) & 0x3F));
        put(0x80 | (cp & 0x3F));
    } else {
        put(0xF0 | (cp >> 18));
        put(0x80 | ((cp >> 12) & 0x3F));
        put(0x80 | ((cp >> 6) & 0x3F));
        put(0x80 | (cp & 0x3F));
    }
}

std::optional<std::string> utf8ToCodePage(const CodePageTable& table, std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const std::optional<char32_t> cp = decodeUtf8(utf8, pos);
        if (!cp) {
            return std::nullopt;
        }
        const std::optional<char> byte = codePointToByte(table, *cp);
        if (!byte) {
            return std::nullopt;
        }
        out.push_back(*byte);
    }
    return out;
}

std::string codePageToUtf8(const CodePageTable& table, std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        appendUtf8(out, byteToCodePoint(table, static_cast<unsigned char>(c)));
    }
    return out;
}

std::optional<std::string> codePageToCodePage(const CodePageTable& from, const CodePageTable& to,
                                              std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const std::optional<char> byte = codePointToByte(to, byteToCodePoint(from, static_cast<unsigned char>(c)));
        if (!byte) {
            return std::nullopt;
        }
        out.push_back(*byte);
    }
    return out;
}

} // namespace

bool isValidUtf8(std::string_view s)
{
    std::size_t pos = 0;
    while (pos < s.size()) {
        if (!decodeUtf8(s, pos)) {
            return false;
        }
    }
    return true;
}

std::optional<std::string> utf8ToAnsi(std::string_view utf8)
{
    return utf8ToCodePage(AnsiTable, utf8);
}

std::string ansiToUtf8(std::string_view ansi)
{
    return codePageToUtf8(AnsiTable, ansi);
}

std::optional<std::string> utf8ToOem(std::string_view utf8)
{
    return utf8ToCodePage(OemTable, utf8);
}

std::string oemToUtf8(std::string_view oem)
{
    return codePageToUtf8(OemTable, oem);
}

std::optional<std::string> ansiToOem(std::string_view ansi)
{
    return codePageToCodePage(AnsiTable, OemTable, ansi);
}

std::optional<std::string> oemToAnsi(std::string_view oem)
{
    return codePageToCodePage(OemTable, AnsiTable, oem);
}

std::u16string utf8ToUtf16(std::string_view utf8)
{
    std::u16string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t cp = ReplacementChar;
        if (const std::optional<char32_t> decoded = decodeUtf8(utf8, pos)) {
            cp = *decoded;
        } else {
            ++pos;
        }
        if (cp < 0x10000) {
            out.push_back(static_cast<char16_t>(cp));
        } else {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        }
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view utf16)
{
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        const char16_t unit = utf16[i];
        char32_t cp = unit;
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{utf16[i + 1]} - 0xDC00);
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            cp = ReplacementChar;
        }
        appendUtf8(out, cp);
    }
    return out;
}

std::optional<std::string> passwordToAnsi(std::string_view utf8)
{
    return utf8ToAnsi(utf8);
}

} // namespace platform
