// SPDX-License-Identifier: GPL-3.0-or-later
// Small text helpers of the application: fields of a separated text, the base
// name of an archive, the "*/" program-folder shorthand, numbers with
// thousands separators, and the scrambling of FTP passwords in profiles of the
// older format.
#pragma once

#include <QString>

#include <optional>

namespace app {

// The n-th field (counted from 1) of text split at separator. n <= 0 gives
// ""; so does a text with fewer than n-1 separators. Otherwise the text after
// the (n-1)-th separator up to the next one or the end.
// FieldOf("a|b|c", '|', 2) == "b"; FieldOf("a", '|', 2) == "".
[[nodiscard]] QString FieldOf(const QString& text, QChar separator, int n);

// The file-name part of path up to, not including, its first "."; the whole
// file name when it has none. ArchiveBaseName("/x/Daten.2024.zip") == "Daten".
[[nodiscard]] QString ArchiveBaseName(const QString& path);

// A path starting with "*/" stands for the program's folder: the "*/" is
// replaced by programFolder (which ends in "/"). Other paths are returned as
// they are.
[[nodiscard]] QString ExpandProgramPath(const QString& path, const QString& programFolder);

// "." between groups of three digits, counted from the right; a minus sign
// stays in front: 1234567 -> "1.234.567", -1234 -> "-1.234", 999 -> "999".
[[nodiscard]] QString FormatThousands(qint64 value);

// The byte constant combined with every code unit by ScrambleText.
inline constexpr char16_t ScrambleConstant = 0xA5;

// Each UTF-16 code unit XOR ScrambleConstant, written as lower-case hex
// without leading zeros, all concatenated. Used only to read FTP passwords
// of older profiles; new profiles store them protected (see secrets.h).
[[nodiscard]] QString ScrambleText(const QString& text);

// The reverse: two characters at a time (an odd last character is ignored),
// each pair read as hex, XOR ScrambleConstant, one code unit each. nullopt
// when a pair is not hexadecimal (a damaged or hand-edited value).
[[nodiscard]] std::optional<QString> UnscrambleText(const QString& text);

} // namespace app
