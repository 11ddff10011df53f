// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/run/archive_check.h"

#include "app/engine_strings.h"
#include "archive/format/name_encoding.h"
#include "archive/reader/fault_texts.h"
#include "platform/terminal.h"

namespace app {

QString TestWrittenArchive(archive::writer::TDADEve& zip)
{
    // A missing end record means a damaged archive here: the reader then
    // finds the entries from their local headers, and the test says so.
    const archive::reader::TIncompleteZipMode oldMode = zip.IncompleteZipMode;
    // Inside the try block, the mode is put back on both the throwing path and the normal path, so
    // the caller's reader setting never stays changed after the test.
    zip.IncompleteZipMode = archive::reader::izAssumeBad;
    bool good = false;
    try {
        good = zip.CheckArchive();
    } catch (...) {
        zip.IncompleteZipMode = oldMode;
        throw;
    }
    zip.IncompleteZipMode = oldMode;
    const QString failed =
        QStringLiteral("Die Integritätsprüfung hat einen Fehler in der Sicherungsdatei festgestellt!");
    // Checked after the test and regardless of its result: entries recovered from local headers
    // still make this a failure, with the reader's explanation appended.
    if (zip.ImproperZip()) {
        return failed + QLatin1Char(' ') + fromBytes(archive::reader::recoveredDirectoryText()) + QLatin1Char('.');
    }
    return good ? QString() : failed;
}

QStringList ControlCharacterNameLines(const archive::reader::TZEZIrUzo& zip)
{
    QStringList lines;
    // Walks every directory entry by index; each name is escaped before it goes into the report,
    // so the line itself holds no control characters.
    for (int i = 0; i < zip.Count(); ++i) {
        const std::string name = zip.FullName(i);
        if (archive::format::HasControlChars(name)) {
            lines.append(QStringLiteral("Name enthält Steuerzeichen: %1 wird beim Wiederherstellen ersetzt")
                             .arg(fromBytes(platform::escapeControlChars(name))));
        }
    }
    return lines;
}

} // namespace app
