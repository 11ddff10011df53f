// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/reader/fault_texts.h"

#include "platform/errors.h"

#include <cstdio>

namespace archive::reader {

namespace {

// Turns the reader's CreateFault() into a German reason. Any fault without its own case gets the
// general text, with the system's German errno text in parentheses only when CreateErrno() is
// nonzero; an errno of 0 leaves the general text bare.
std::string createFaultText(const TZEZIrUzo& reader)
{
    switch (reader.CreateFault()) {
    case cfUnsafePath:
        return "der Pfad führt aus dem Zielordner hinaus";
    case cfControlChars:
        return "der Name enthält Steuerzeichen";
    case cfNoName:
        return "der Name steht nur für den Zielordner selbst";
    case cfBlockedPath:
        return "ein symbolischer Link oder eine Datei steht an der Stelle eines Ordners";
    case cfPermission:
        return "keine Berechtigung (Zugriff verweigert oder schreibgeschützt)";
    default:
        return "Datei kann nicht angelegt werden" + (reader.CreateErrno() != 0
                                                         ? " (" + platform::errnoTextGerman(reader.CreateErrno()) + ")"
                                                         : std::string());
    }
}

// The reader's detail of a size mismatch, in German with its numbers
// (" (die Daten ergeben 0 statt der angegebenen 9 Bytes)"); "" for a detail
// of another form.
std::string sizeMismatchDetail(const std::string& detail)
{
    // made stays 0 and is read only in the two-number form.
    unsigned long long made = 0;
    unsigned long long stated = 0;
    // tail catches any character the pattern assigns after the last number, which makes sscanf
    // return one count more than the match below accepts.
    char tail = 0;
    // A count of exactly 1 means the number was read and nothing was assigned to tail.
    if (std::sscanf(detail.c_str(), "the data give more than the stated %llu bytes%c", &stated, &tail) == 1) {
        return " (die Daten ergeben mehr als die angegebenen " + std::to_string(stated) + " Bytes)";
    }
    // For example, "the data give 12 bytes instead of the stated 10" yields " (die Daten ergeben
    // 12 statt der angegebenen 10 Bytes)".
    if (std::sscanf(detail.c_str(), "the data give %llu bytes instead of the stated %llu%c", &made, &stated, &tail) ==
        2) {
        return " (die Daten ergeben " + std::to_string(made) + " statt der angegebenen " + std::to_string(stated) +
               " Bytes)";
    }
    // Empty, so the caller's fixed text stands alone.
    return {};
}

// Chooses the German overlap text by matching the reader's detail, with a general text when no
// known form fits.
std::string overlapText(const std::string& detail)
{
    unsigned long long offset = 0;
    char tail = 0;
    if (std::sscanf(detail.c_str(), "local header or data overlap those of another entry at offset %llu%c", &offset,
                    &tail) == 1) {
        return "Daten überlappen mit denen eines anderen Eintrags (an Position " + std::to_string(offset) + ")";
    }
    // Only an exact match counts here; no number is read.
    if (detail == "local header or data overlap the central directory") {
        return "Daten überlappen mit dem zentralen Verzeichnis";
    }
    return "Daten überlappen mit einem anderen Eintrag oder dem Verzeichnis";
}

} // namespace

// Only srCreateError consults the reader; the other reasons map to fixed texts.
std::string skipReasonText(const TZEZIrUzo& reader, TSkipReason reason)
{
    switch (reason) {
    case srBadPassword:
        return "falsches oder fehlendes Passwort";
    case srNoOverwrite:
        return "vorhandene Datei nicht ersetzt";
    case srCreateError:
        return createFaultText(reader);
    default:
        return "übersprungen";
    }
}

// detail is used only for size mismatches, overlaps and unsupported methods, and for the last of
// these it goes into the text unchanged.
std::string entryFaultText(TEntryFault fault, const std::string& detail)
{
    switch (fault) {
    case efDamagedData:
        return "komprimierte Daten beschädigt";
    case efTruncated:
        return "das Archiv endet innerhalb der Daten";
    case efNoLocalHeader:
        return "lokaler Kopf fehlt";
    case efSizeMismatch:
        return "Größe stimmt nicht mit der gespeicherten überein" + sizeMismatchDetail(detail);
    case efOverlappingData:
        return overlapText(detail);
    case efUnsupportedMethod:
        return "Komprimierungsmethode " + detail + " wird nicht unterstützt";
    }
    // Reached for any fault value without a case above.
    return "nicht entpackbar";
}

std::string badCrcText(std::uint32_t calculated, std::uint32_t stored)
{
    // 64 bytes hold the 53 characters and the terminator, since %08X always writes 8 hex digits
    // (0x1A gives 0000001A).
    char text[64];
    std::snprintf(text, sizeof text, "CRC falsch (berechnet %08X, gespeichert %08X)", calculated, stored);
    return text;
}

std::string linkKeptAsFileText(const std::string& target)
{
    // The target goes between the quotes exactly as given.
    return "symbolischer Link auf \"" + target +
           "\" bleibt nicht sicher im Zielordner; als Datei mit dem Ziel als Text entpackt";
}

std::string recoveredDirectoryText()
{
    return "Das zentrale Verzeichnis fehlt; das Archiv wurde aus den lokalen Kopfdaten gelesen und ist für andere "
           "Programme unlesbar";
}

} // namespace archive::reader
