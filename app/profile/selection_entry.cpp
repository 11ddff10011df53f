// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/profile/selection_entry.h"

#include "app/text_helpers.h"

namespace app {

namespace {

const QString AllFiles = QStringLiteral("*.*");
constexpr QChar ColumnSeparator = QLatin1Char('|');

} // namespace

QString SelectionEntry::effectiveAuswahl() const
{
    // A row without an Auswahl column yields "*.*".
    return Auswahl.value_or(AllFiles);
}

QString WriteSelectionEntry(const SelectionEntry& entry)
{
    // The two parts run together with no separator, so reading can only split them at the last
    // "/".
    QString value = entry.Pfad + entry.effectiveAuswahl();
    if (entry.Bemerkung) {
        value += ColumnSeparator;
        value += *entry.Bemerkung;
    }
    return value;
}

SelectionEntry ReadSelectionEntry(const QString& value)
{
    const QString first = FieldOf(value, ColumnSeparator, 1);
    const qsizetype split = first.lastIndexOf(QLatin1Char('/')) + 1;
    SelectionEntry entry;
    entry.Pfad = first.left(split);
    entry.Auswahl = first.mid(split);
    entry.Bemerkung = FieldOf(value, ColumnSeparator, 2);
    return entry;
}

} // namespace app
