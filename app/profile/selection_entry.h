// SPDX-License-Identifier: GPL-3.0-or-later
// One row of the selection list and its form in the profile's "Backup"
// section.
//
// A row has up to three columns: Pfad (a folder ending in "/"), Auswahl (file
// masks or names separated by ";") and Bemerkung (a remark, not used by the
// backup). A row may lack the Auswahl column (it then counts as "*.*") or the
// remark column; rows read from a profile always have both.
//
// Stored form: Pfad and Auswahl run together, then "|" and the remark for a
// row with a remark column:  /home/anna/Daten/*.doc;*.xls|Briefe
// Reading takes the text before the first "|": its part up to and including
// the last "/" is Pfad, the rest is Auswahl; the remark is the text after the
// first "|" up to the next one, so a remark ends at its first "|".
#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace app {

struct SelectionEntry {
    QString Pfad;
    std::optional<QString> Auswahl;   // nullopt: the row has no Auswahl column
    std::optional<QString> Bemerkung; // nullopt: the row has no remark column

    // The masks the backup uses: Auswahl, or "*.*" for a row without it.
    [[nodiscard]] QString effectiveAuswahl() const;

    friend bool operator==(const SelectionEntry&, const SelectionEntry&) = default;
};

// The value of a row in the "Backup" section.
[[nodiscard]] QString WriteSelectionEntry(const SelectionEntry& entry);
// A row from its stored value.
[[nodiscard]] SelectionEntry ReadSelectionEntry(const QString& value);

} // namespace app
