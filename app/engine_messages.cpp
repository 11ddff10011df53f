// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/engine_messages.h"

#include "app/app_error.h"
#include "archive/format/errors.h"
#include "platform/errors.h"

#include <QRegularExpression>

#include <cerrno>

#include <new>
#include <utility>

namespace app {

namespace {

// "Not a valid zip file!" and its kin, in the order they are searched: the
// more particular pattern of a text before the general one.
const std::vector<EngineMessage> messageTable = {
    // Cancels.
    {R"~(User Aborted Operation)~", "Der Vorgang wurde abgebrochen.", "User Aborted Operation"},
    {R"~(User canceled Zip operation)~", "Der Vorgang wurde abgebrochen.", "User canceled Zip operation"},
    {R"~(User canceled loading new disk\.)~",
     "Der Vorgang wurde abgebrochen: es wurde kein weiterer Datenträger eingelegt.", "User canceled loading new disk."},
    {R"~(User canceled Buffered Memory UnZip)~", "Das Entpacken in den Arbeitsspeicher wurde abgebrochen.",
     "User canceled Buffered Memory UnZip"},
    // Reading an archive.
    {R"~(Not a valid zip file!)~", "Die Datei ist kein gültiges ZIP-Archiv.", "Not a valid zip file!"},
    {R"~(Incomplete Zip File)~", "Das ZIP-Archiv ist unvollständig: Teile eines mehrteiligen Archivs fehlen.",
     "Incomplete Zip File"},
    {R"~(Premature end of file reached)~", "Das Archiv endet vorzeitig.", "Premature end of file reached"},
    {R"~(Cant write uncompressed file)~", "Die entpackte Datei kann nicht geschrieben werden.",
     "Cant write uncompressed file"},
    {R"~(File is larger than uncompressed size!)~", "Die Datei ist größer als ihre im Archiv angegebene Größe.",
     "File is larger than uncompressed size!"},
    {R"~(Entry (.*) is too large for memory extraction \((\d+) bytes\))~",
     "Der Eintrag %1 ist zu groß, um ihn im Arbeitsspeicher zu entpacken (%2 Bytes).",
     "Entry daten/film.mkv is too large for memory extraction (5000000000 bytes)"},
    {R"~(Extraction stopped: the output exceeds (\d+) times the archive's size)~",
     "Das Entpacken wurde angehalten: die entpackten Daten übersteigen das %1-Fache der Archivgröße.",
     "Extraction stopped: the output exceeds 1000 times the archive's size"},
    {R"~(Unknown Compression Method)~", "Unbekannte Kompressionsmethode.", "Unknown Compression Method"},
    {R"~(\*\*\* inflate out of memory \*\*\*)~", "Nicht genügend Arbeitsspeicher zum Entpacken.",
     "*** inflate out of memory ***"},
    {R"~(Please insert disk (\d+) of the multi-disk set\.)~",
     "Bitte legen Sie den Datenträger %1 des mehrteiligen Archivs ein.", "Please insert disk 2 of the multi-disk set."},
    {R"~(Replace existing file (.*)\?)~", "Soll die vorhandene Datei %1 ersetzt werden?",
     "Replace existing file daten/brief.txt?"},
    {R"~(File Exists Alert)~", "Datei bereits vorhanden", "File Exists Alert"},
    {R"~(Zip Error)~", "ZIP-Fehler", "Zip Error"},
    {R"~(Error)~", "Fehler", "Error"},
    // Writing an archive.
    {R"~(The file became shorter while it was read; the entry holds the bytes that were read\.)~",
     "Die Datei wurde beim Lesen kürzer; gesichert ist der gelesene Teil.",
     "The file became shorter while it was read; the entry holds the bytes that were read."},
    {R"~(The file grew past the size its header allows while it was written into a stream: (.*))~",
     "Die Datei %1 wuchs beim Schreiben in den Datenstrom über die Größe hinaus, die ihr Kopf zulässt.",
     "The file grew past the size its header allows while it was written into a stream: /daten/log.txt"},
    {R"~(Not enough room to write archive)~", "Nicht genug Platz, um das Archiv zu schreiben.",
     "Not enough room to write archive"},
    {R"~(Entry name too long: (.*))~", "Der Name des Eintrags ist zu lang: %1", "Entry name too long: a/b/c.txt"},
    {R"~(AES password of (\d+) bytes \(at most (\d+) allowed\))~",
     "Das Passwort ist mit %1 Bytes zu lang für die AES-Verschlüsselung (höchstens %2 Bytes).",
     "AES password of 200 bytes (at most 128 allowed)"},
    {R"~(AES password of (\d+) bytes; at most (\d+) bytes can be used)~",
     "Das Passwort ist mit %1 Bytes zu lang für die AES-Verschlüsselung (höchstens %2 Bytes).",
     "AES password of 200 bytes; at most 128 bytes can be used"},
    {R"~(Entropy source delivered (\d+) of (\d+) bytes asked for the AES salt)~",
     "Die Zufallsquelle des Systems lieferte nur %1 von %2 Bytes für die AES-Verschlüsselung.",
     "Entropy source delivered 4 of 16 bytes asked for the AES salt"},
    {R"~(The repaired archive must not replace the damaged one: (.*))~",
     "Das reparierte Archiv darf das beschädigte nicht ersetzen: %1",
     "The repaired archive must not replace the damaged one: /daten/a.zip"},
    {R"~(Cannot create the folder (.*) for the split parts)~",
     "Der Ordner %1 für die Teildateien kann nicht erstellt werden.",
     "Cannot create the folder /daten/teile for the split parts"},
    {R"~(The last split part would replace the archive (.*); split into another folder \(DestDir\) or delete the original)~",
     "Die letzte Teildatei würde das Archiv %1 ersetzen; teilen Sie es in einen anderen Ordner auf oder löschen Sie "
     "das Original.",
     "The last split part would replace the archive /daten/a.zip; split into another folder (DestDir) or delete the "
     "original"},
    {R"~(A self-extracting archive cannot be written as a multi-part archive)~",
     "Ein selbstentpackendes Archiv kann nicht als mehrteiliges Archiv geschrieben werden.",
     "A self-extracting archive cannot be written as a multi-part archive"},
    {R"~(Updating a multi-part archive is not supported: (.*))~",
     "Ein mehrteiliges Archiv kann nicht aktualisiert werden: %1",
     "Updating a multi-part archive is not supported: /daten/a.zip"},
    {R"~(A multi-part archive cannot be written into a stream)~",
     "Ein mehrteiliges Archiv kann nicht in einen Datenstrom geschrieben werden.",
     "A multi-part archive cannot be written into a stream"},
    {R"~(Split parts need a positive size \(first part (-?\d+), further parts (-?\d+) bytes\))~",
     "Teildateien brauchen eine Größe über 0 (erster Teil %1, weitere Teile %2 Bytes).",
     "Split parts need a positive size (first part 0, further parts 0 bytes)"},
    {R"~(Split parts of (\d+) bytes cannot hold a record of (\d+) bytes)~",
     "Teildateien von %1 Bytes können einen Datensatz von %2 Bytes nicht aufnehmen.",
     "Split parts of 100 bytes cannot hold a record of 300 bytes"},
    {R"~(The parts of a multi-part archive are only written)~",
     "Die Teile eines mehrteiligen Archivs können beim Schreiben nicht gelesen werden.",
     "The parts of a multi-part archive are only written"},
    {R"~(Cannot create the folder (.*) on disk (\d+))~",
     "Der Ordner %1 kann auf dem Datenträger %2 nicht erstellt werden.",
     "Cannot create the folder /media/stick/sicherung on disk 2"},
    {R"~(The free space of disk (\d+) \((.*)\) cannot be read)~",
     "Der freie Platz auf dem Datenträger %1 (%2) kann nicht ermittelt werden.",
     "The free space of disk 2 (/media/stick/a.z02) cannot be read"},
    {R"~(No local header for (.*) at offset (\d+))~",
     "Im bisherigen Archiv fehlen die lokalen Kopfdaten von %1 (Position %2).",
     "No local header for daten/a.txt at offset 1234"},
    {R"~(Local header of (.*) is cut short)~", "Die lokalen Kopfdaten von %1 im bisherigen Archiv sind abgeschnitten.",
     "Local header of daten/a.txt is cut short"},
    {R"~(Data of (.*) ends early \((\d+) of (\d+) bytes\))~",
     "Die Daten von %1 im bisherigen Archiv enden vorzeitig (%2 von %3 Bytes).",
     "Data of daten/a.txt ends early (10 of 20 bytes)"},
    {R"~(The stub before the first entry ends early \((\d+) of (\d+) bytes\))~",
     "Der Selbstentpacker vor dem ersten Eintrag endet vorzeitig (%1 von %2 Bytes).",
     "The stub before the first entry ends early (10 of 20 bytes)"},
    {R"~(The archive being written cannot be read)~",
     "Das Archiv, das gerade geschrieben wird, kann nicht gelesen werden.", "The archive being written cannot be read"},
    {R"~(The old archive is only read)~", "Das bisherige Archiv wird nur gelesen, nicht geschrieben.",
     "The old archive is only read"},
    {R"~(Seek before the start of the archive)~", "Positionierung vor den Anfang des Archivs.",
     "Seek before the start of the archive"},
    {R"~(The temporary entry file ends after (\d+) of (\d+) bytes)~",
     "Die temporäre Datei des Eintrags endet nach %1 von %2 Bytes.",
     "The temporary entry file ends after 10 of 20 bytes"},
    {R"~(Error: Could not copy the new archive to (.*))~", "Das neue Archiv konnte nicht nach %1 kopiert werden.",
     "Error: Could not copy the new archive to /daten/a.zip"},
    {R"~(Error: Could not put the new archive in the place of (.*))~",
     "Das neue Archiv konnte nicht an die Stelle von %1 gesetzt werden.",
     "Error: Could not put the new archive in the place of /daten/a.zip"},
    // Files and streams of the platform layer (the reason comes last).
    {R"~(Cannot create a temporary file in the folder "(.*)"\. (.*))~",
     "Im Ordner „%1“ kann keine temporäre Datei erstellt werden: %E2",
     "Cannot create a temporary file in the folder \"/tmp\". No space left on device"},
    {R"~(Cannot create file "(.*)"\. It is a folder\.)~",
     "Die Datei „%1“ kann nicht erstellt werden: es ist ein Ordner.",
     "Cannot create file \"/daten/a.zip\". It is a folder."},
    {R"~(Cannot create file "(.*)"\. (.*))~", "Die Datei „%1“ kann nicht erstellt werden: %E2",
     "Cannot create file \"/daten/a.zip\". No space left on device"},
    {R"~(Cannot open file "(.*)"\. (.*))~", "Die Datei „%1“ kann nicht geöffnet werden: %E2",
     "Cannot open file \"/daten/a.zip\". Permission denied"},
    {R"~(Cannot open file (.*))~", "Die Datei %1 kann nicht geöffnet werden.", "Cannot open file /daten/a.zip"},
    {R"~(Cannot open folder "(.*)"\. (.*))~", "Der Ordner „%1“ kann nicht geöffnet werden: %E2",
     "Cannot open folder \"/daten/ziel\". No such file or directory"},
    {R"~(Read error in "(.*)"\. (.*))~", "Fehler beim Lesen von „%1“: %E2",
     "Read error in \"/daten/a.txt\". Input/output error"},
    {R"~(Write error in "(.*)"\. (.*))~", "Fehler beim Schreiben von „%1“: %E2",
     "Write error in \"/daten/a.zip\". No space left on device"},
    {R"~(Seek error in "(.*)"\. (.*))~", "Fehler beim Positionieren in „%1“: %E2",
     "Seek error in \"/daten/a.zip\". Illegal seek"},
    {R"~(Cannot set the size of "(.*)"\. (.*))~", "Die Größe von „%1“ kann nicht gesetzt werden: %E2",
     "Cannot set the size of \"/daten/a.zip\". File too large"},
    {R"~(Cannot flush "(.*)" to disk\. (.*))~", "„%1“ kann nicht auf den Datenträger geschrieben werden: %E2",
     "Cannot flush \"/daten/a.zip\" to disk. Input/output error"},
    {R"~(Cannot determine the program folder\. (.*))~", "Der Programmordner kann nicht ermittelt werden: %E1",
     "Cannot determine the program folder. No such file or directory"},
    {R"~(Cannot determine the current folder\. (.*))~", "Der aktuelle Ordner kann nicht ermittelt werden: %E1",
     "Cannot determine the current folder. No such file or directory"},
    {R"~(Cannot read the system's random generator: (.*))~",
     "Der Zufallsgenerator des Systems kann nicht gelesen werden: %E1",
     "Cannot read the system's random generator: Function not implemented"},
    {R"~(Stream read error)~", "Fehler beim Lesen des Datenstroms.", "Stream read error"},
    {R"~(Stream write error)~", "Fehler beim Schreiben des Datenstroms.", "Stream write error"},
    {R"~(Stream size cannot be changed)~", "Die Größe des Datenstroms kann nicht geändert werden.",
     "Stream size cannot be changed"},
    {R"~(The parts of a split archive are read only)~",
     "Die Teile einer geteilten Sicherung werden nur gelesen, nicht geschrieben.",
     "The parts of a split archive are read only"},
    {R"~(Invalid seek origin \((-?\d+)\))~", "Ungültiger Bezugspunkt beim Positionieren (%1).",
     "Invalid seek origin (7)"},
    {R"~(\s*Seek error)~", "Fehler beim Positionieren.", "\nSeek error"},
    {R"~(Putback overflow)~", "Zu viele zurückgelegte Bytes im Datenstrom.", "Putback overflow"},
    {R"~(Seek before the start of a memory stream)~", "Positionierung vor den Anfang eines Speicherstroms.",
     "Seek before the start of a memory stream"},
    {R"~(Negative stream size)~", "Negative Größe eines Datenstroms.", "Negative stream size"},
    // Misuse of the engine's lists.
    {R"~(Duplicate Object index)~", "Doppelter Objektindex in einer Liste.", "Duplicate Object index"},
    {R"~(Cannot <Put> an Object in a sorted list!)~", "In eine sortierte Liste kann kein Objekt gesetzt werden.",
     "Cannot <Put> an Object in a sorted list!"},
    {R"~(tObject (.*) not in item list)~", "Das Objekt %1 ist nicht in der Liste.", "tObject Eintrag not in item list"},
    {R"~(Index (-?\d+) is out of range)~", "Der Index %1 liegt außerhalb der Liste.", "Index 7 is out of range"},
};

QString fromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

const std::vector<QRegularExpression>& compiledPatterns()
{
    static const std::vector<QRegularExpression> patterns = [] {
        std::vector<QRegularExpression> compiled;
        compiled.reserve(messageTable.size());
        for (const EngineMessage& row : messageTable) {
            compiled.emplace_back(QRegularExpression::anchoredPattern(QString::fromUtf8(row.pattern)),
                                  QRegularExpression::DotMatchesEverythingOption);
        }
        return compiled;
    }();
    return patterns;
}

// german with %1.. replaced by the captures of match, %E1.. by their
// German system reasons.
QString fillIn(const char* german, const QRegularExpressionMatch& match)
{
    const QString text = QString::fromUtf8(german);
    QString result;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool reason = text[i] == QLatin1Char('%') && i + 2 < text.size() && text[i + 1] == QLatin1Char('E') &&
                            text[i + 2].isDigit();
        const bool capture = text[i] == QLatin1Char('%') && i + 1 < text.size() && text[i + 1].isDigit();
        if (reason) {
            result += SystemReasonText(match.captured(text[i + 2].digitValue()));
            i += 2;
        } else if (capture) {
            result += match.captured(text[i + 1].digitValue());
            i += 1;
        } else {
            result += text[i];
        }
    }
    return result;
}

// Whether a text is German already (the platform layer and the engine have a
// few German texts of their own).
bool looksGerman(const QString& text)
{
    static const QRegularExpression german(QStringLiteral("[äöüÄÖÜß]|\\b(der|die|das|nicht|wurde|kann|ist|kein|keine|"
                                                          "eine?|und|für|beim?|fehlt)\\b"),
                                           QRegularExpression::CaseInsensitiveOption);
    return german.match(text).hasMatch();
}

} // namespace

const std::vector<EngineMessage>& EngineMessages()
{
    return messageTable;
}

QString UnknownEngineMessageText(const QString& text)
{
    return QStringLiteral("Ein unerwarteter Fehler ist aufgetreten (Meldung des Archivmoduls: %1).")
        .arg(text.trimmed());
}

QString SystemReasonText(const QString& reason)
{
    const int errnoValue = platform::errnoOfText(reason.toStdString());
    if (errnoValue != 0) {
        return QString::fromStdString(platform::errnoTextGerman(errnoValue));
    }
    return QStringLiteral("Systemmeldung „%1“").arg(reason);
}

QString ErrnoReasonText(int errnoValue)
{
    return QString::fromStdString(platform::errnoTextGerman(errnoValue != 0 ? errnoValue : EIO));
}

QString EngineMessageText(const std::string& text)
{
    const QString english = fromUtf8(text);
    const std::vector<QRegularExpression>& patterns = compiledPatterns();
    for (std::size_t row = 0; row < patterns.size(); ++row) {
        const QRegularExpressionMatch match = patterns[row].match(english);
        if (match.hasMatch()) {
            return fillIn(messageTable[row].german, match);
        }
    }
    if (english.trimmed().isEmpty()) {
        return UnknownEngineMessageText(QStringLiteral("ohne Text"));
    }
    return looksGerman(english) ? english : UnknownEngineMessageText(english);
}

QString EngineErrorText(const std::exception& error)
{
    if (const auto* appError = dynamic_cast<const AppError*>(&error)) {
        return appError->text();
    }
    if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) {
        return QStringLiteral("Nicht genügend Arbeitsspeicher.");
    }
    if (const auto* compression = dynamic_cast<const archive::EZCompressionError*>(&error)) {
        return QStringLiteral("Fehler beim Komprimieren oder Entpacken der Daten (zlib-Code %1).")
            .arg(compression->zlibCode());
    }
    return EngineMessageText(error.what());
}

bool IsUserCancel(const std::exception& error)
{
    return dynamic_cast<const archive::EUserCanceled*>(&error) != nullptr;
}

QString BackupCancelledText()
{
    return QStringLiteral("Die Sicherung wurde abgebrochen.");
}

} // namespace app
