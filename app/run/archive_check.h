// SPDX-License-Identifier: GPL-3.0-or-later
// What a backup run says about the archive it wrote: the integrity test of
// the file on the disk, and the names a restore will have to change.
#pragma once

#include "archive/writer/zip_writer.h"

#include <QString>
#include <QStringList>

namespace app {

// Tests the archive that zip names as it lies on the disk; "" when every
// entry tests good, else the report line. An archive whose central directory
// is missing counts as damaged even when the entries found in its local
// headers test good: other programs cannot open it at all.
[[nodiscard]] QString TestWrittenArchive(archive::writer::TDADEve& zip);

// One report warning per entry of zip's directory whose name holds control
// characters: restoring refuses such names unless it replaces the characters
// ("Name enthält Steuerzeichen: a\x0Ab.txt wird beim Wiederherstellen ersetzt").
[[nodiscard]] QStringList ControlCharacterNameLines(const archive::reader::TZEZIrUzo& zip);

} // namespace app
