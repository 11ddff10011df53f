// SPDX-License-Identifier: GPL-3.0-or-later
// German reasons for errno values and German forms of the layer's own
// exception texts.
#include "platform/errors.h"

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace platform {

namespace {

// Pairs one errno value with the German reason that errnoTextGerman returns for it.
struct Reason {
    int errnoValue;
    const char* german;
};

// The errors users meet when backing up and restoring files.
constexpr Reason Reasons[] = {
    {EPERM, "Keine Berechtigung"},
    {ENOENT, "Datei oder Ordner nicht vorhanden"},
    {EINTR, "Unterbrochen"},
    {EIO, "Ein-/Ausgabefehler"},
    {ENXIO, "Gerät oder Adresse nicht vorhanden"},
    {EBADF, "Ungültiger Dateizugriff"},
    {EAGAIN, "Vorübergehend nicht verfügbar"},
    {ENOMEM, "Nicht genügend Arbeitsspeicher"},
    {EACCES, "Zugriff verweigert"},
    {EBUSY, "Gerät oder Datei belegt"},
    {EEXIST, "Die Datei ist bereits vorhanden"},
    {EXDEV, "Verschieben über Dateisystemgrenzen nicht möglich"},
    {ENODEV, "Gerät nicht vorhanden"},
    {ENOTDIR, "Kein Ordner"},
    {EISDIR, "Ist ein Ordner"},
    {EINVAL, "Ungültiges Argument"},
    {ENFILE, "Zu viele offene Dateien im System"},
    {EMFILE, "Zu viele offene Dateien"},
    {ETXTBSY, "Programmdatei belegt"},
    {EFBIG, "Datei zu groß"},
    {ENOSPC, "Kein Platz mehr auf dem Datenträger"},
    {ESPIPE, "Positionieren nicht möglich"},
    {EROFS, "Dateisystem nur lesbar"},
    {EMLINK, "Zu viele Verknüpfungen"},
    {ENAMETOOLONG, "Dateiname zu lang"},
    {ENOSYS, "Funktion nicht verfügbar"},
    {ENOTEMPTY, "Ordner nicht leer"},
    {ELOOP, "Zu viele Ebenen symbolischer Verknüpfungen"},
    {EOVERFLOW, "Wert zu groß"},
    {EOPNOTSUPP, "Vorgang nicht unterstützt"},
    {ESTALE, "Veralteter Dateizugriff auf einem Netzlaufwerk"},
    {EDQUOT, "Speicherkontingent überschritten"},
    {ENOTCONN, "Keine Verbindung"},
    {ETIMEDOUT, "Zeitüberschreitung"},
    {ENOMEDIUM, "Kein Datenträger eingelegt"},
};

// Larger than every errno value the system defines.
constexpr int LargestErrno = 255;

// When text is shorter than head, compare takes only what text has, so the result is false rather
// than an out-of-range access.
bool startsWith(const std::string& text, const std::string& head)
{
    return text.compare(0, head.size(), head) == 0;
}

bool endsWith(const std::string& text, const std::string& tail)
{
    // The size check comes first, so that text.size() - tail.size() cannot wrap around for a text
    // shorter than tail.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The layer's exception texts: head "name" tail, then (with a reason) the
// C-locale reason. german holds %s for the name.
struct Frame {
    const char* head;
    const char* tail;
    const char* german;
    // True when the message ends with the C-locale reason of the error's errno; that reason is cut
    // off before matching, and ": " plus the German reason is appended to the result.
    bool reason;
};

// Tried in order and the first frame that matches wins; the first entry matches the message
// openReadableCopy throws when it cannot make its temporary file.
constexpr Frame Frames[] = {
    {"Cannot create a temporary file in the folder \"", "\". ",
     "Im Ordner „%s“ kann keine temporäre Datei erstellt werden", true},
    {"Cannot create file \"", "\". It is a folder.", "Die Datei „%s“ kann nicht erstellt werden: es ist ein Ordner.",
     false},
    {"Cannot create file \"", "\". ", "Die Datei „%s“ kann nicht erstellt werden", true},
    {"Cannot open file \"", "\". ", "Die Datei „%s“ kann nicht geöffnet werden", true},
    {"Cannot open folder \"", "\". ", "Der Ordner „%s“ kann nicht geöffnet werden", true},
    {"Read error in \"", "\". ", "Fehler beim Lesen von „%s“", true},
    {"Write error in \"", "\". ", "Fehler beim Schreiben von „%s“", true},
    {"Seek error in \"", "\". ", "Fehler beim Positionieren in „%s“", true},
    {"Cannot set the size of \"", "\". ", "Die Größe von „%s“ kann nicht gesetzt werden", true},
    {"Cannot flush \"", "\" to disk. ", "„%s“ kann nicht auf den Datenträger geschrieben werden", true},
};

} // namespace

// A linear search of the table; a value it does not list, say 200, gives "Systemfehler Nummer
// 200".
std::string errnoTextGerman(int errnoValue)
{
    for (const Reason& known : Reasons) {
        if (known.errnoValue == errnoValue) {
            return known.german;
        }
    }
    return "Systemfehler Nummer " + std::to_string(errnoValue);
}

// Reverses errnoText by trying every value from 1 to LargestErrno in turn, so if two values share
// a text, the lower one is returned.
int errnoOfText(const std::string& text)
{
    for (int value = 1; value <= LargestErrno; ++value) {
        if (text == errnoText(value)) {
            return value;
        }
    }
    return 0;
}

std::string germanErrorText(const EStreamError& error)
{
    const std::string text = error.what();
    const int err = error.errnoValue();
    // With errno 0 the reason stays empty, so only frames without a reason can match.
    const std::string reason = err != 0 ? errnoText(err) : std::string();
    for (const Frame& frame : Frames) {
        std::string rest = text;
        if (frame.reason) {
            // A frame that needs a reason is skipped unless the message really ends with it;
            // otherwise the rest of the message would still hold the English reason.
            if (reason.empty() || !endsWith(rest, reason)) {
                continue;
            }
            rest.resize(rest.size() - reason.size());
        }
        const std::string head = frame.head;
        const std::string tail = frame.tail;
        // The length check keeps head and tail from overlapping, so the substr below never gets a
        // negative length.
        if (rest.size() < head.size() + tail.size() || !startsWith(rest, head) || !endsWith(rest, tail)) {
            continue;
        }
        // Example: rest `Cannot open file "a.txt". ` gives head `Cannot open file "`, tail `". `
        // and name a.txt, and the result is "Die Datei „a.txt“ kann nicht geöffnet werden: "
        // followed by the German reason.
        const std::string name = rest.substr(head.size(), rest.size() - head.size() - tail.size());
        std::string german = frame.german;
        german.replace(german.find("%s"), 2, name);
        return frame.reason ? german + ": " + errnoTextGerman(err) : german;
    }
    // A message that fits no frame, such as an EConvertError-style text, is passed through
    // unchanged.
    return text;
}

} // namespace platform
