// SPDX-License-Identifier: GPL-3.0-or-later
// The update check without network and widgets: reading the published
// version from the maker's PAD file (Portable Application Description, XML)
// and comparing it with the running program's version.
//
// Versions are compared as decimal numbers, not part by part: "4.10" is 4.1
// and older than "4.9"; a text that is not one decimal number ("4.1.2",
// "vier") cannot be compared. Of the local version label only the text up to
// its first blank counts, so "4.5 Beta" compares as 4.5.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace app {

// The element of a PAD file that holds the published version.
inline constexpr char PadVersionPath[] = "/XML_DIZ_INFO/Program_Info/Program_Version";

// The texts of the update dialog's result line.
[[nodiscard]] QString UpdateCheckFailedText(); // "Die Prüfung konnte nicht durchgeführt werden!"
[[nodiscard]] QString NoNewVersionText();      // "Es ist keine neue Version verfügbar!"
[[nodiscard]] QString NewVersionText();        // "Es ist eine neue Programmversion verfügbar!"

// What a PAD document says about the published version.
struct PadDocument {
    bool wellFormed = false;               // the whole document is well-formed XML
    std::optional<QString> programVersion; // text of PadVersionPath; nullopt when missing
};

// Reads a PAD document. The path starts at the root element; the first
// matching element counts, and its text includes the text of any child
// elements. Nothing is taken from a document that is not well-formed.
[[nodiscard]] PadDocument ReadPadDocument(const QByteArray& document);

// A version text as a decimal number: optional blanks around an optional
// sign, digits with at most one "." (digits on at least one side of it), and
// an optional exponent. The decimal point is always "."; "4,5" fails.
[[nodiscard]] std::optional<double> VersionNumber(const QString& text);

// The version label shown for the running program. The program carries a
// three-part version ("0.1.0"), which the decimal comparison cannot read; the
// label keeps its first two parts ("0.1"), which is the form the maker
// publishes in the PAD file. Any other text is kept as it is.
[[nodiscard]] QString LocalVersionLabel(const QString& productVersion);

enum class UpdateVerdict {
    NoNewVersion, // local >= published
    NewVersion,   // local < published
};

// Compares the local version label (text up to its first blank) with the
// published version text; nullopt when either is not a decimal number.
[[nodiscard]] std::optional<UpdateVerdict> CompareVersions(const QString& localLabel, const QString& published);

} // namespace app
