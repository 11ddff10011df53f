// SPDX-License-Identifier: GPL-3.0-or-later
// Conversions between UTF-8, UTF-16 and the two single-byte code pages of the
// program: "ANSI" is Windows-1252 and "OEM" is code page 850 (the code pages of
// a German Windows installation, which old archives and passwords assume).
//
// Both code pages are fixed tables compiled into the program; the result never
// depends on the locale or on iconv. The lower half (0x00-0x7F) of both is
// ASCII. Windows-1252 leaves 0x81, 0x8D, 0x8F, 0x90 and 0x9D undefined; like
// Windows they map to the C1 control characters U+0081, U+008D, ... so every
// byte string converts losslessly to Unicode and back.
//
// UTF-8 input is checked strictly: overlong forms, surrogates (U+D800-U+DFFF),
// values above U+10FFFF and truncated sequences are invalid.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// True when s is well-formed UTF-8 (the empty string is).
[[nodiscard]] bool isValidUtf8(std::string_view s);

// UTF-8 to Windows-1252. nullopt when utf8 is not valid UTF-8 or holds a
// character that Windows-1252 cannot represent (no "?" substitution).
[[nodiscard]] std::optional<std::string> utf8ToAnsi(std::string_view utf8);
// Windows-1252 to UTF-8; every byte has a Unicode form, so this cannot fail.
[[nodiscard]] std::string ansiToUtf8(std::string_view ansi);

// UTF-8 to code page 850. nullopt when utf8 is not valid UTF-8 or holds a
// character outside code page 850.
[[nodiscard]] std::optional<std::string> utf8ToOem(std::string_view utf8);
// Code page 850 to UTF-8; cannot fail.
[[nodiscard]] std::string oemToUtf8(std::string_view oem);

// Windows-1252 to code page 850; nullopt when a character has no code page 850
// form (for example the euro sign 0x80).
[[nodiscard]] std::optional<std::string> ansiToOem(std::string_view ansi);
// Code page 850 to Windows-1252; nullopt when a character has no Windows-1252
// form (for example the box-drawing characters 0xB0-0xDF).
[[nodiscard]] std::optional<std::string> oemToAnsi(std::string_view oem);

// UTF-8 to UTF-16. Each invalid byte of the input becomes U+FFFD.
[[nodiscard]] std::u16string utf8ToUtf16(std::string_view utf8);
// UTF-16 to UTF-8. An unpaired surrogate becomes U+FFFD.
[[nodiscard]] std::string utf16ToUtf8(std::u16string_view utf16);

// The archive password as bytes: the user's text (UTF-8) in Windows-1252.
// nullopt when the text holds a character outside Windows-1252; the caller
// must then refuse the password with a clear message rather than encrypt with
// substituted characters.
[[nodiscard]] std::optional<std::string> passwordToAnsi(std::string_view utf8);

} // namespace platform
