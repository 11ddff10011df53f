// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/format/name_encoding.h"

#include "platform/codepage.h"

#include <algorithm>

namespace archive::format {

namespace {

bool isAscii(std::string_view s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char foldAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

bool SameTextAscii(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (foldAscii(a[i]) != foldAscii(b[i])) {
            return false;
        }
    }
    return true;
}

std::size_t CharacterCount(std::string_view s)
{
    if (!platform::isValidUtf8(s)) {
        return s.size();
    }
    return static_cast<std::size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

EncodedName ChooseNameEncoding(std::string_view fullName, TOEMConvert mode, std::uint8_t hostByte)
{
    // Bytes that are not UTF-8 came from the file system as they are; they are
    // stored unchanged and without the UTF-8 mark.
    if (!platform::isValidUtf8(fullName)) {
        return {std::string(fullName), false};
    }
    if (mode == oemFlexible) {
        if (isAscii(fullName)) {
            return {std::string(fullName), false};
        }
        if (hostByte != HostUnix) {
            // The name must survive UTF-8 -> ANSI -> OEM -> ANSI unchanged.
            const auto ansi = platform::utf8ToAnsi(fullName);
            if (ansi && SameTextAscii(platform::ansiToUtf8(*ansi), fullName)) {
                const auto oem = platform::ansiToOem(*ansi);
                if (oem) {
                    const auto back = platform::oemToAnsi(*oem);
                    if (back && *back == *ansi) {
                        return {*oem, false};
                    }
                }
            }
        }
    }
    return {std::string(fullName), true};
}

// Flag bit 11 set, oemNever, a Unix host, or a version_made_by whose high byte has the bits of
// 0x0B set (11 among them) all keep the stored bytes unchanged; only the remaining non-ASCII names
// try the OEM route.
std::string DecodeEntryName(std::string_view stored, std::uint16_t flags, std::uint16_t versionMadeBy, TOEMConvert mode)
{
    const auto host = static_cast<std::uint8_t>(versionMadeBy >> 8);
    if ((flags & 0x0800u) != 0 || mode != oemFlexible || (versionMadeBy & 0x0B00u) == 0x0B00u || host == HostUnix) {
        // UTF-8, or the raw bytes of a Unix system: kept as they are.
        return std::string(stored);
    }
    if (isAscii(stored)) {
        return std::string(stored);
    }
    // The OEM bytes are taken as code page text only if OEM -> ANSI -> OEM gives them back;
    // otherwise the stored bytes are returned unchanged.
    const auto ansi = platform::oemToAnsi(stored);
    if (ansi) {
        const auto back = platform::ansiToOem(*ansi);
        if (back && SameTextAscii(*back, stored)) {
            return platform::ansiToUtf8(*ansi);
        }
    }
    return std::string(stored);
}

// "a/b/c.txt" gives "a/b/" and "c.txt"; "dir/" gives "dir/" and ""; "c.txt" gives "" and "c.txt".
void SplitEntryName(std::string_view name, std::string& directory, std::string& fileName)
{
    const auto slash = name.rfind('/');
    if (slash == std::string_view::npos) {
        directory.clear();
        fileName.assign(name);
        return;
    }
    fileName.assign(name.substr(slash + 1));
    directory.assign(name.substr(0, slash + 1));
}

namespace {

// Bytes from 0x80 up never count, so the lead and continuation bytes of multi-byte UTF-8
// characters are left alone.
bool isControlChar(char c)
{
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F;
}

} // namespace

bool HasControlChars(std::string_view name)
{
    return std::any_of(name.begin(), name.end(), isControlChar);
}

std::string ControlCharsReplaced(std::string_view name)
{
    std::string out(name);
    // Each byte is replaced in place, so the result is as long as the name.
    std::replace_if(out.begin(), out.end(), isControlChar, '_');
    return out;
}

} // namespace archive::format
