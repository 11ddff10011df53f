// SPDX-License-Identifier: GPL-3.0-or-later
// The update check without network and widgets: reading the published
// version from the maker's PAD file (Portable Application Description, XML)
// and comparing it with the running program's version.
//
// Versions are compared part by part as whole numbers: "4.10" is newer than
// "4.9", "4.5.1" newer than "4.5", and a missing part counts as 0 ("4.5" is
// "4.5.0"). A version has one to three parts; any other text ("4.1.2.3",
// "4,5", "vier") cannot be compared. Of the local version label only the text
// up to its first blank counts, so "4.5 Beta" compares as 4.5.
#pragma once

#include <QByteArray>
#include <QList>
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

// Why a check could not be done.
enum class UpdateFailure {
    NoConnection,   // the server cannot be reached (or the file read)
    InsecureServer, // the server's certificate is not trusted
    TimedOut,       // no complete answer within the time-out
    HttpError,      // the server answered with an HTTP error status
    NotUnderstood,  // the answer is no PAD file with a comparable version
};

// The error message of a failed check: UpdateCheckFailedText() and, on the
// next line, the reason. httpStatus is named for HttpError.
[[nodiscard]] QString UpdateFailureText(UpdateFailure reason, int httpStatus = 0);

// The parts of a version text: optional blanks around one to three whole
// numbers separated by "." ("4", "4.5", "4.5.1"); nullopt for anything else.
[[nodiscard]] std::optional<QList<quint32>> VersionParts(const QString& text);

// The version label shown for the running program: its version as it is,
// all parts included ("0.1.0"), so that it compares with a published
// three-part version.
[[nodiscard]] QString LocalVersionLabel(const QString& productVersion);

enum class UpdateVerdict {
    NoNewVersion, // local >= published
    NewVersion,   // local < published
};

// Compares the local version label (text up to its first blank) with the
// published version text; nullopt when either is not a version of one to
// three parts.
[[nodiscard]] std::optional<UpdateVerdict> CompareVersions(const QString& localLabel, const QString& published);

} // namespace app
