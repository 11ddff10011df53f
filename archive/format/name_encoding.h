// SPDX-License-Identifier: GPL-3.0-or-later
// How entry names travel between the archive's bytes and the program's names.
//
// Inside the program a name is a byte string with "/" as separator: UTF-8
// text, or the file system's own bytes when those are not valid UTF-8 (such a
// name is kept byte-exact, never replaced). On disk a name is either UTF-8
// (flag bit 11) or a legacy code page: code page 850 for entries made on
// DOS/Windows, the raw bytes for entries made on Unix.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace archive::format {

enum TOEMConvert : std::uint8_t {
    oemNever = 0,
    oemFlexible = 1,
};

// Host system values of the high byte of version_made_by.
inline constexpr std::uint8_t HostFat = 0;
inline constexpr std::uint8_t HostUnix = 3;
inline constexpr std::uint8_t HostNtfsUtf8 = 11;

struct EncodedName {
    std::string bytes;
    bool utf8 = false; // store with flag bit 11
};

// Chooses the stored form of a full name ("dir/sub/file"). hostByte is the
// entry's host system: names of Unix entries are never stored in the OEM code
// page, because Unix readers take such bytes literally.
[[nodiscard]] EncodedName ChooseNameEncoding(std::string_view fullName, TOEMConvert mode, std::uint8_t hostByte);

// Turns stored name bytes into the program's form, following the record's flag
// bit 11 and version_made_by.
[[nodiscard]] std::string DecodeEntryName(std::string_view stored, std::uint16_t flags, std::uint16_t versionMadeBy,
                                          TOEMConvert mode);

// Splits a decoded name at its last "/": directory (ending in "/", or empty)
// and file name (empty for a directory entry ending in "/").
void SplitEntryName(std::string_view name, std::string& directory, std::string& fileName);

// Number of characters of a name (code points of valid UTF-8, else bytes).
[[nodiscard]] std::size_t CharacterCount(std::string_view s);

// True when a name holds a control character (C0 including NUL, or DEL): the
// system would cut it at a NUL, and a terminal takes the others as commands.
// Extraction refuses such names unless asked to replace the characters.
[[nodiscard]] bool HasControlChars(std::string_view name);
// The name with each of those control characters replaced by "_".
[[nodiscard]] std::string ControlCharsReplaced(std::string_view name);

// ASCII-only case-insensitive equality.
[[nodiscard]] bool SameTextAscii(std::string_view a, std::string_view b);

} // namespace archive::format
