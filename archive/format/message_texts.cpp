// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/format/message_texts.h"

#include "archive/format/errors.h"
#include "platform/errors.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <new>

namespace archive {

namespace {

// "Not a valid zip file!" and its kin, in the order they are searched: the
// more particular pattern of a text before the general one.
const std::vector<GermanMessage> messageTable = {
    // Cancels.
    {"User Aborted Operation", "Der Vorgang wurde abgebrochen.", "User Aborted Operation"},
    {"User canceled Zip operation", "Der Vorgang wurde abgebrochen.", "User canceled Zip operation"},
    {"User canceled loading new disk.", "Der Vorgang wurde abgebrochen: es wurde kein weiterer Datenträger eingelegt.",
     "User canceled loading new disk."},
    {"User canceled Buffered Memory UnZip", "Das Entpacken in den Arbeitsspeicher wurde abgebrochen.",
     "User canceled Buffered Memory UnZip"},
    // Reading an archive.
    {"Not a valid zip file!", "Die Datei ist kein gültiges ZIP-Archiv.", "Not a valid zip file!"},
    {"Incomplete Zip File", "Das ZIP-Archiv ist unvollständig: Teile eines mehrteiligen Archivs fehlen.",
     "Incomplete Zip File"},
    {"Premature end of file reached", "Das Archiv endet vorzeitig.", "Premature end of file reached"},
    {"Cant write uncompressed file", "Die entpackte Datei kann nicht geschrieben werden.",
     "Cant write uncompressed file"},
    {"File is larger than uncompressed size!", "Die Datei ist größer als ihre im Archiv angegebene Größe.",
     "File is larger than uncompressed size!"},
    {"Entry {} is too large for memory extraction ({n} bytes)",
     "Der Eintrag %1 ist zu groß, um ihn im Arbeitsspeicher zu entpacken (%2 Bytes).",
     "Entry daten/film.mkv is too large for memory extraction (5000000000 bytes)"},
    {"Extraction stopped: the output exceeds {n} times the archive's size",
     "Das Entpacken wurde angehalten: die entpackten Daten übersteigen das %1-Fache der Archivgröße.",
     "Extraction stopped: the output exceeds 1000 times the archive's size"},
    {"Unknown Compression Method", "Unbekannte Kompressionsmethode.", "Unknown Compression Method"},
    {"*** inflate out of memory ***", "Nicht genügend Arbeitsspeicher zum Entpacken.", "*** inflate out of memory ***"},
    {"Please insert disk {n} of the multi-disk set.",
     "Bitte legen Sie den Datenträger %1 des mehrteiligen Archivs ein.", "Please insert disk 2 of the multi-disk set."},
    {"Replace existing file {}?", "Soll die vorhandene Datei %1 ersetzt werden?",
     "Replace existing file daten/brief.txt?"},
    {"File Exists Alert", "Datei bereits vorhanden", "File Exists Alert"},
    {"Zip Error", "ZIP-Fehler", "Zip Error"},
    {"Error", "Fehler", "Error"},
    // Writing an archive.
    {"The file became shorter while it was read; the entry holds the bytes that were read.",
     "Die Datei wurde beim Lesen kürzer; gesichert ist der gelesene Teil.",
     "The file became shorter while it was read; the entry holds the bytes that were read."},
    {"The file grew past the size its header allows while it was written into a stream: {}",
     "Die Datei %1 wuchs beim Schreiben in den Datenstrom über die Größe hinaus, die ihr Kopf zulässt.",
     "The file grew past the size its header allows while it was written into a stream: /daten/log.txt"},
    {"Not enough room to write archive", "Nicht genug Platz, um das Archiv zu schreiben.",
     "Not enough room to write archive"},
    {"Entry name too long: {}", "Der Name des Eintrags ist zu lang: %1", "Entry name too long: a/b/c.txt"},
    {"AES password of {n} bytes (at most {n} allowed)",
     "Das Passwort ist mit %1 Bytes zu lang für die AES-Verschlüsselung (höchstens %2 Bytes).",
     "AES password of 200 bytes (at most 128 allowed)"},
    {"AES password of {n} bytes; at most {n} bytes can be used",
     "Das Passwort ist mit %1 Bytes zu lang für die AES-Verschlüsselung (höchstens %2 Bytes).",
     "AES password of 200 bytes; at most 128 bytes can be used"},
    {"Entropy source delivered {n} of {n} bytes asked for the AES salt",
     "Die Zufallsquelle des Systems lieferte nur %1 von %2 Bytes für die AES-Verschlüsselung.",
     "Entropy source delivered 4 of 16 bytes asked for the AES salt"},
    {"The repaired archive must not replace the damaged one: {}",
     "Das reparierte Archiv darf das beschädigte nicht ersetzen: %1",
     "The repaired archive must not replace the damaged one: /daten/a.zip"},
    {"Cannot create the folder {} for the split parts", "Der Ordner %1 für die Teildateien kann nicht erstellt werden.",
     "Cannot create the folder /daten/teile for the split parts"},
    {"The last split part would replace the archive {}; split into another folder (DestDir) or delete the original",
     "Die letzte Teildatei würde das Archiv %1 ersetzen; teilen Sie es in einen anderen Ordner auf oder löschen Sie "
     "das Original.",
     "The last split part would replace the archive /daten/a.zip; split into another folder (DestDir) or delete the "
     "original"},
    {"A self-extracting archive cannot be written as a multi-part archive",
     "Ein selbstentpackendes Archiv kann nicht als mehrteiliges Archiv geschrieben werden.",
     "A self-extracting archive cannot be written as a multi-part archive"},
    {"Updating a multi-part archive is not supported: {}", "Ein mehrteiliges Archiv kann nicht aktualisiert werden: %1",
     "Updating a multi-part archive is not supported: /daten/a.zip"},
    {"A multi-part archive cannot be written into a stream",
     "Ein mehrteiliges Archiv kann nicht in einen Datenstrom geschrieben werden.",
     "A multi-part archive cannot be written into a stream"},
    {"Split parts need a positive size (first part {n}, further parts {n} bytes)",
     "Teildateien brauchen eine Größe über 0 (erster Teil %1, weitere Teile %2 Bytes).",
     "Split parts need a positive size (first part 0, further parts 0 bytes)"},
    {"Split parts of {n} bytes cannot hold a record of {n} bytes",
     "Teildateien von %1 Bytes können einen Datensatz von %2 Bytes nicht aufnehmen.",
     "Split parts of 100 bytes cannot hold a record of 300 bytes"},
    {"The parts of a multi-part archive are only written",
     "Die Teile eines mehrteiligen Archivs können beim Schreiben nicht gelesen werden.",
     "The parts of a multi-part archive are only written"},
    {"Cannot create the folder {} on disk {n}", "Der Ordner %1 kann auf dem Datenträger %2 nicht erstellt werden.",
     "Cannot create the folder /media/stick/sicherung on disk 2"},
    {"The free space of disk {n} ({}) cannot be read",
     "Der freie Platz auf dem Datenträger %1 (%2) kann nicht ermittelt werden.",
     "The free space of disk 2 (/media/stick/a.z02) cannot be read"},
    {"No local header for {} at offset {n}", "Im bisherigen Archiv fehlen die lokalen Kopfdaten von %1 (Position %2).",
     "No local header for daten/a.txt at offset 1234"},
    {"Local header of {} is cut short", "Die lokalen Kopfdaten von %1 im bisherigen Archiv sind abgeschnitten.",
     "Local header of daten/a.txt is cut short"},
    {"Data of {} ends early ({n} of {n} bytes)",
     "Die Daten von %1 im bisherigen Archiv enden vorzeitig (%2 von %3 Bytes).",
     "Data of daten/a.txt ends early (10 of 20 bytes)"},
    {"The stub before the first entry ends early ({n} of {n} bytes)",
     "Der Selbstentpacker vor dem ersten Eintrag endet vorzeitig (%1 von %2 Bytes).",
     "The stub before the first entry ends early (10 of 20 bytes)"},
    {"The archive being written cannot be read", "Das Archiv, das gerade geschrieben wird, kann nicht gelesen werden.",
     "The archive being written cannot be read"},
    {"The old archive is only read", "Das bisherige Archiv wird nur gelesen, nicht geschrieben.",
     "The old archive is only read"},
    {"Seek before the start of the archive", "Positionierung vor den Anfang des Archivs.",
     "Seek before the start of the archive"},
    {"The temporary entry file ends after {n} of {n} bytes",
     "Die temporäre Datei des Eintrags endet nach %1 von %2 Bytes.",
     "The temporary entry file ends after 10 of 20 bytes"},
    {"Error: Could not copy the new archive to {}", "Das neue Archiv konnte nicht nach %1 kopiert werden.",
     "Error: Could not copy the new archive to /daten/a.zip"},
    {"Error: Could not put the new archive in the place of {}",
     "Das neue Archiv konnte nicht an die Stelle von %1 gesetzt werden.",
     "Error: Could not put the new archive in the place of /daten/a.zip"},
    // Files and streams of the platform layer (the reason comes last).
    {"Cannot create a temporary file in the folder \"{}\". {r}",
     "Im Ordner „%1“ kann keine temporäre Datei erstellt werden: %2",
     "Cannot create a temporary file in the folder \"/tmp\". No space left on device"},
    {"Cannot create file \"{}\". It is a folder.", "Die Datei „%1“ kann nicht erstellt werden: es ist ein Ordner.",
     "Cannot create file \"/daten/a.zip\". It is a folder."},
    {"Cannot create file \"{}\". {r}", "Die Datei „%1“ kann nicht erstellt werden: %2",
     "Cannot create file \"/daten/a.zip\". No space left on device"},
    {"Cannot open file \"{}\". {r}", "Die Datei „%1“ kann nicht geöffnet werden: %2",
     "Cannot open file \"/daten/a.zip\". Permission denied"},
    {"Cannot open file {}", "Die Datei %1 kann nicht geöffnet werden.", "Cannot open file /daten/a.zip"},
    {"Cannot open folder \"{}\". {r}", "Der Ordner „%1“ kann nicht geöffnet werden: %2",
     "Cannot open folder \"/daten/ziel\". No such file or directory"},
    {"Read error in \"{}\". {r}", "Fehler beim Lesen von „%1“: %2",
     "Read error in \"/daten/a.txt\". Input/output error"},
    {"Write error in \"{}\". {r}", "Fehler beim Schreiben von „%1“: %2",
     "Write error in \"/daten/a.zip\". No space left on device"},
    {"Seek error in \"{}\". {r}", "Fehler beim Positionieren in „%1“: %2",
     "Seek error in \"/daten/a.zip\". Illegal seek"},
    {"Cannot set the size of \"{}\". {r}", "Die Größe von „%1“ kann nicht gesetzt werden: %2",
     "Cannot set the size of \"/daten/a.zip\". File too large"},
    {"Cannot flush \"{}\" to disk. {r}", "„%1“ kann nicht auf den Datenträger geschrieben werden: %2",
     "Cannot flush \"/daten/a.zip\" to disk. Input/output error"},
    {"Cannot determine the program folder. {r}", "Der Programmordner kann nicht ermittelt werden: %1",
     "Cannot determine the program folder. No such file or directory"},
    {"Cannot determine the current folder. {r}", "Der aktuelle Ordner kann nicht ermittelt werden: %1",
     "Cannot determine the current folder. No such file or directory"},
    {"Cannot read the system's random generator: {r}", "Der Zufallsgenerator des Systems kann nicht gelesen werden: %1",
     "Cannot read the system's random generator: Function not implemented"},
    {"Stream read error", "Fehler beim Lesen des Datenstroms.", "Stream read error"},
    {"Stream write error", "Fehler beim Schreiben des Datenstroms.", "Stream write error"},
    {"Stream size cannot be changed", "Die Größe des Datenstroms kann nicht geändert werden.",
     "Stream size cannot be changed"},
    {"The parts of a split archive are read only",
     "Die Teile einer geteilten Sicherung werden nur gelesen, nicht geschrieben.",
     "The parts of a split archive are read only"},
    {"Invalid seek origin ({n})", "Ungültiger Bezugspunkt beim Positionieren (%1).", "Invalid seek origin (7)"},
    {"Seek error", "Fehler beim Positionieren.", "\nSeek error"},
    {"Putback overflow", "Zu viele zurückgelegte Bytes im Datenstrom.", "Putback overflow"},
    {"Seek before the start of a memory stream", "Positionierung vor den Anfang eines Speicherstroms.",
     "Seek before the start of a memory stream"},
    {"Negative stream size", "Negative Größe eines Datenstroms.", "Negative stream size"},
    // Misuse of the engine's lists.
    {"Duplicate Object index", "Doppelter Objektindex in einer Liste.", "Duplicate Object index"},
    {"Cannot <Put> an Object in a sorted list!", "In eine sortierte Liste kann kein Objekt gesetzt werden.",
     "Cannot <Put> an Object in a sorted list!"},
    {"tObject {} not in item list", "Das Objekt %1 ist nicht in der Liste.", "tObject Eintrag not in item list"},
    {"Index {n} is out of range", "Der Index %1 liegt außerhalb der Liste.", "Index 7 is out of range"},
};

// Text comes from an empty hole "{}" or any name other than n or r, Number from "{n}" and Reason
// from "{r}". Only Reason captures are turned into German when filled in, through
// GermanSystemReason.
enum class HoleKind { Text, Number, Reason };

// One filled hole: its kind and a view into the text being matched, so a capture is valid only
// while that text lives. fillIn uses the captures in order, the first one as %1.
struct Capture {
    HoleKind kind;
    std::string_view text;
};

// Matches text against pattern from the given positions on, filling
// captures; the holes take as much as they can (the last occurrence of the
// literal text after them), as a name may itself contain that text.
bool matchFrom(std::string_view pattern, std::string_view text, std::vector<Capture>& captures)
{
    // Only the first hole is handled at this level; the pattern after it is matched by the
    // recursive call, one hole per level. A pattern without a hole must equal the remaining text
    // exactly, and that test ends every successful match.
    const std::size_t hole = pattern.find('{');
    if (hole == std::string_view::npos) {
        return pattern == text;
    }
    // The literal text before the hole must be a prefix of the text. If the text is shorter,
    // substr returns less and the comparison fails, so text.substr(hole) below never starts past
    // the end.
    if (text.substr(0, hole) != pattern.substr(0, hole)) {
        return false;
    }
    const std::size_t close = pattern.find('}', hole);
    // The name is what lies between the braces, so "{}" gives an empty name and therefore a Text
    // hole.
    const std::string_view name = pattern.substr(hole + 1, close - hole - 1);
    const HoleKind kind = name == "n" ? HoleKind::Number : name == "r" ? HoleKind::Reason : HoleKind::Text;
    const std::string_view restPattern = pattern.substr(close + 1);
    const std::string_view rest = text.substr(hole);
    if (kind == HoleKind::Number) {
        // A number is an optional minus sign followed by digits, taken greedily: every digit is
        // captured and no shorter number is tried. E.g. the pattern "Index {n} is out of range" on
        // "Index -3 is out of range" captures "-3", then matches " is out of range" against the
        // rest.
        std::size_t digits = !rest.empty() && rest.front() == '-' ? 1 : 0;
        const std::size_t first = digits;
        while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits])) != 0) {
            ++digits;
        }
        // A lone minus sign, or no digit at all, is not a number.
        if (digits == first) {
            return false;
        }
        captures.push_back({kind, rest.substr(0, digits)});
        if (matchFrom(restPattern, rest.substr(digits), captures)) {
            return true;
        }
        // Popping on failure leaves captures as they were before this hole, so an outer level can
        // try its next split with a clean list.
        captures.pop_back();
        return false;
    }
    // The literal text up to the next hole (or the end) anchors this hole.
    const std::string_view literal = restPattern.substr(0, restPattern.find('{'));
    // last means no hole follows, so the literal must end the text. The hole then takes everything
    // except the literal's length at the end, and only that one split is tried. E.g. "Replace
    // existing file {}?" on "Replace existing file a?b?" captures "a?b" and keeps the name's own
    // question mark.
    const bool last = literal.size() == restPattern.size();
    // When more holes follow, the hole first ends at the last occurrence of the literal, then at
    // each earlier one, walking back with rfind. The walk stops after position 0, where end - 1
    // would wrap. E.g. "Cannot create the folder {} on disk {n}" on "Cannot create the folder /x
    // on disk 2" finds " on disk " at 2 and captures "/x".
    for (std::size_t end = last ? rest.size() - std::min(rest.size(), literal.size()) : rest.rfind(literal);
         end != std::string_view::npos; end = end == 0 ? std::string_view::npos : rest.rfind(literal, end - 1)) {
        // The capture is pushed before recursing, so later holes append after it and the list
        // order follows %1, %2 in the German text.
        captures.push_back({kind, rest.substr(0, end)});
        if (matchFrom(restPattern, rest.substr(end), captures)) {
            return true;
        }
        captures.pop_back();
        // With the anchor fixed at the end of the text there is no other split to try.
        if (last) {
            break;
        }
    }
    return false;
}

// german with %1.. replaced by the captures, system reasons in German.
std::string fillIn(std::string_view german, const std::vector<Capture>& captures)
{
    std::string result;
    for (std::size_t i = 0; i < german.size(); ++i) {
        // A hole is a percent sign followed by one digit, so only %1 to %9 can be filled. A
        // percent sign at the end, or before a non-digit, is copied as it is.
        const bool hole =
            german[i] == '%' && i + 1 < german.size() && std::isdigit(static_cast<unsigned char>(german[i + 1])) != 0;
        // %1 maps to captures[0]. For "%0" the index wraps to a huge value, and a digit beyond the
        // number of captures also fails the test below. In both cases the percent sign is copied
        // here and the digit on the next pass.
        const std::size_t index = hole ? static_cast<std::size_t>(german[i + 1] - '1') : 0;
        if (hole && index < captures.size()) {
            const Capture& capture = captures[index];
            // Text and Number captures are copied unchanged and a Reason is translated. E.g. "Der
            // Index %1 liegt außerhalb der Liste." with the capture "7" gives "Der Index 7 liegt
            // außerhalb der Liste."; ++i then skips the digit.
            result += capture.kind == HoleKind::Reason ? GermanSystemReason(capture.text) : std::string(capture.text);
            ++i;
        } else {
            result += german[i];
        }
    }
    return result;
}

// Whether a text is German already (the platform layer and the engine have a
// few German texts of their own): a German letter, or one of the short
// words no English text of the engine has.
bool looksGerman(std::string_view text)
{
    // The letters are UTF-8 strings searched as substrings, so they are found regardless of the
    // locale.
    for (const char* letter : {"ä", "ö", "ü", "Ä", "Ö", "Ü", "ß"}) {
        if (text.find(letter) != std::string_view::npos) {
            return true;
        }
    }
    // Every word is lower case because each word of the text is lowered before the lookup.
    static constexpr std::array<std::string_view, 15> words = {"der",  "die", "das",  "nicht", "wurde",
                                                               "kann", "ist", "kein", "keine", "ein",
                                                               "eine", "und", "bei",  "beim",  "fehlt"};
    std::size_t at = 0;
    while (at < text.size()) {
        // Words are runs of bytes that std::isalpha accepts; everything else separates them. In
        // the default C locale this includes the bytes of non-ASCII letters.
        while (at < text.size() && std::isalpha(static_cast<unsigned char>(text[at])) == 0) {
            ++at;
        }
        std::string word;
        while (at < text.size() && std::isalpha(static_cast<unsigned char>(text[at])) != 0) {
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(text[at++])));
        }
        // Only a whole word counts, so "Dieser" or "indeed" do not match. The empty word left by
        // trailing separators is not in the list.
        if (std::find(words.begin(), words.end(), word) != words.end()) {
            return true;
        }
    }
    return false;
}

std::string_view trimmed(std::string_view text)
{
    // Whitespace is dropped at both ends so that a text such as "\nSeek error" still matches its
    // row. The unsigned char cast keeps bytes above 127 from reaching std::isspace as negative
    // values.
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// What an engine exception's kind says, for a text the table does not
// know; "" for kinds that say nothing more than their text.
std::string kindText(const std::exception& error)
{
    // The checks run through the engine kinds one by one. A not-a-zip exception and a bad-zip
    // exception share one sentence.
    if (dynamic_cast<const ENotAZipFile*>(&error) != nullptr || dynamic_cast<const EBadZipFile*>(&error) != nullptr) {
        return "Die Datei ist kein gültiges ZIP-Archiv oder ist beschädigt.";
    }
    if (dynamic_cast<const EIncompleteZip*>(&error) != nullptr) {
        return "Das Archiv ist unvollständig; der letzte Teil fehlt.";
    }
    if (dynamic_cast<const EUserCanceled*>(&error) != nullptr) {
        return "Der Vorgang wurde abgebrochen.";
    }
    if (dynamic_cast<const EFatalUnzipError*>(&error) != nullptr) {
        return "Das Archiv ist beschädigt oder abgeschnitten.";
    }
    if (dynamic_cast<const ECantWriteUCF*>(&error) != nullptr) {
        return "Eine entpackte Datei kann nicht geschrieben werden.";
    }
    if (dynamic_cast<const ENotEnoughRoom*>(&error) != nullptr) {
        return "Nicht genug Platz für das Archiv.";
    }
    // A stream error says more only when it carries an errno, whose German text comes from the
    // platform layer. Any other kind, and a stream error with errno 0, gets "".
    if (const auto* stream = dynamic_cast<const platform::EStreamError*>(&error);
        stream != nullptr && stream->errnoValue() != 0) {
        return "Lese- oder Schreibfehler: " + platform::errnoTextGerman(stream->errnoValue()) + ".";
    }
    return {};
}

// Each row starts with an empty capture list, so %1 in its German text always refers to that row's
// first hole.
bool matchRow(const GermanMessage& row, std::string_view text, std::vector<Capture>& captures)
{
    captures.clear();
    return matchFrom(row.pattern, text, captures);
}

} // namespace

// The table is a namespace-scope object, so the returned reference stays valid for the whole
// program. Its order is the search order used below.
const std::vector<GermanMessage>& GermanMessages()
{
    return messageTable;
}

std::string GermanUnknownMessageText(std::string_view text)
{
    // The English text is kept, trimmed, inside the German sentence so the engine's own message is
    // not lost.
    return "Ein unerwarteter Fehler ist aufgetreten (Meldung des Archivmoduls: " + std::string(trimmed(text)) + ").";
}

std::string GermanSystemReason(std::string_view reason)
{
    // platform::errnoOfText maps a system text back to its errno value. When it yields 0, the text
    // is quoted as it came instead of translated.
    const int errnoValue = platform::errnoOfText(std::string(reason));
    if (errnoValue != 0) {
        return platform::errnoTextGerman(errnoValue);
    }
    return "Systemmeldung „" + std::string(reason) + "“";
}

std::string GermanMessageText(std::string_view text)
{
    // Rows are tried in table order and the first match wins, so a particular pattern must come
    // before a general one. For example, the row ending "It is a folder." stands before the one
    // ending "{r}", which would otherwise take that sentence as a system reason.
    const std::string_view english = trimmed(text);
    std::vector<Capture> captures;
    for (const GermanMessage& row : messageTable) {
        if (matchRow(row, english, captures)) {
            return fillIn(row.german, captures);
        }
    }
    // An empty or all-blank text matches no row and is reported as an unexpected error without
    // text.
    if (english.empty()) {
        return GermanUnknownMessageText("ohne Text");
    }
    // A German text is returned untouched, including its original surrounding whitespace. Anything
    // else is wrapped as an unexpected error with the trimmed English kept.
    return looksGerman(english) ? std::string(text) : GermanUnknownMessageText(english);
}

std::string GermanErrorText(const std::exception& error)
{
    // Out of memory is reported before what() is looked at, because the standard leaves the text
    // of std::bad_alloc to the library.
    if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) {
        return "Nicht genügend Arbeitsspeicher.";
    }
    // An EZCompressionError's text is always "error", which says nothing, so the zlib return code
    // is shown instead.
    if (const auto* compression = dynamic_cast<const EZCompressionError*>(&error)) {
        return "Fehler beim Komprimieren oder Entpacken der Daten (zlib-Code " +
               std::to_string(compression->zlibCode()) + ").";
    }
    // The table is tried first, so a known text gets its own German sentence whatever the
    // exception's class. The class decides only when no row matches.
    const std::string_view english = trimmed(error.what());
    std::vector<Capture> captures;
    for (const GermanMessage& row : messageTable) {
        if (matchRow(row, english, captures)) {
            return fillIn(row.german, captures);
        }
    }
    // An empty text is never passed through as German.
    if (!english.empty() && looksGerman(english)) {
        return error.what();
    }
    // E.g. an ENotAZipFile whose text matches no row gets the general not-a-zip sentence. A class
    // with no kind text falls to GermanMessageText, which tries the table and the German check
    // again and so ends in the unexpected-error sentence.
    std::string kind = kindText(error);
    return kind.empty() ? GermanMessageText(english) : kind;
}

} // namespace archive
