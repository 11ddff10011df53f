// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/profile/selection_list.h"

#include "app/clipboard_service.h"
#include "app/message_service.h"
#include "app/profile/profile_editor.h"

#include <QFileInfo>

#include <algorithm>
#include <numeric>

namespace app {

namespace {

char16_t foldAsciiCase(char16_t c)
{
    // Only a to z are folded, so "ä" and "Ä" still differ.
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

} // namespace

ListSort ListViewColumnClick(ListSort sort, int column)
{
    // From {column 0, direction 1}, a click on 0 gives direction 0, while a click on 2 gives {2,
    // 1}.
    if (column == sort.column) {
        sort.direction = 1 - sort.direction;
    } else {
        sort.column = column;
    }
    return sort;
}

int CompareText(const QString& a, const QString& b)
{
    const qsizetype length = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t x = foldAsciiCase(a[i].unicode());
        const char16_t y = foldAsciiCase(b[i].unicode());
        if (x != y) {
            // Characters are compared as folded UTF-16 code units, not by locale.
            return x < y ? -1 : 1;
        }
    }
    // When one text is a prefix of the other, the shorter sorts first, so "ab" comes before "abc".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

QString ColumnText(const SelectionEntry& entry, int column)
{
    switch (column) {
    case 1:
        // A missing optional column shows as empty text; any column number other than 1 or 2 shows
        // Pfad.
        return entry.Auswahl.value_or(QString());
    case 2:
        return entry.Bemerkung.value_or(QString());
    default:
        return entry.Pfad;
    }
}

int ListViewCompare(const SelectionEntry& a, const SelectionEntry& b, ListSort sort)
{
    const int result = CompareText(ColumnText(a, sort.column), ColumnText(b, sort.column));
    // Direction 0 negates the result, which puts the rows in descending order.
    return sort.direction == 0 ? -result : result;
}

QString WithTrailingSlash(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

std::optional<SelectionEntry> EntryForExplorerItem(const ExplorerItem& item, AddButton button)
{
    if (item.path.isEmpty()) {
        return std::nullopt;
    }
    SelectionEntry entry;
    // The remark column is present but empty, so the stored value ends in "|".
    entry.Bemerkung = QString();
    if (item.isFolder) {
        entry.Pfad = item.path;
        entry.Auswahl = QStringLiteral("*.*");
    } else {
        const qsizetype slash = item.path.lastIndexOf(QLatin1Char('/'));
        // A file's Pfad is its folder; a path without "/" gives "", which the trailing slash below
        // turns into "/".
        entry.Pfad = slash >= 0 ? item.path.left(slash + 1) : QString();
        switch (button) {
        case AddButton::Dir:
            entry.Auswahl = QStringLiteral("*.*");
            break;
        case AddButton::File:
            entry.Auswahl = item.caption;
            break;
        case AddButton::Wildcards: {
            const qsizetype dot = item.caption.lastIndexOf(QLatin1Char('.'));
            // The extension is taken from the caption's last dot, so "report.pdf" gives "*.pdf"
            // and a caption without a dot gives "*".
            entry.Auswahl = QLatin1Char('*') + (dot >= 0 ? item.caption.mid(dot) : QString());
            break;
        }
        }
    }
    entry.Pfad = WithTrailingSlash(entry.Pfad);
    return entry;
}

bool EditInputComplete(const EditValues& values)
{
    return !values.Pfad.isEmpty() && !values.Auswahl.isEmpty();
}

QString IncompleteInputCaption()
{
    return QStringLiteral("Eingabe unvollständig");
}

QString IncompleteInputText()
{
    return QStringLiteral("Es muss ein Pfad und eine Auswahl eingegeben werden.");
}

QString FolderPart(const QString& text)
{
    // Without a "/", lastIndexOf gives -1 and left(0) gives "".
    return text.left(text.lastIndexOf(QLatin1Char('/')) + 1);
}

QString InvalidPathCaption()
{
    return QStringLiteral("Ungültiger Pfad");
}

QString InvalidPathText(const QString& text)
{
    return QStringLiteral("Der Pfad \"%1\" ist ungültig.\r\rSoll er trotzdem übernommen werden?").arg(text);
}

bool FolderCanBeEntered(const QString& folder)
{
    const QFileInfo info(folder);
    // For a directory, the executable permission is what allows entering it.
    return !folder.isEmpty() && info.isDir() && info.isExecutable();
}

QString SelectionListText(const QList<SelectionEntry>& rows)
{
    const QString lineEnd = QStringLiteral("\r\n");
    const QChar tab(u'\t');
    QString text =
        QStringLiteral("Pfad") + tab + QStringLiteral("Auswahl") + tab + QStringLiteral("Bemerkung") + lineEnd;
    for (const SelectionEntry& row : rows) {
        // Missing columns become empty fields, so every line has three tab-separated columns.
        text += ColumnText(row, 0) + tab + ColumnText(row, 1) + tab + ColumnText(row, 2) + lineEnd;
    }
    return text;
}

SelectionList::SelectionList(ProfileEditor& editor) : m_editor(editor)
{
    // m_known starts empty, so any rows present at construction are sorted at once.
    refresh();
}

const QList<SelectionEntry>& SelectionList::rows() const
{
    return m_editor.fields().ListView;
}

QList<SelectionEntry>& SelectionList::mutableRows()
{
    return m_editor.fields().ListView;
}

void SelectionList::setSort(ListSort sort)
{
    // An out-of-range column is clamped to 0..2, and any direction other than 1 becomes 0.
    m_sort.column = std::clamp(sort.column, 0, 2);
    m_sort.direction = sort.direction == 1 ? 1 : 0;
    sortRows();
}

void SelectionList::columnClick(int column)
{
    setSort(ListViewColumnClick(m_sort, column));
}

bool SelectionList::refresh()
{
    // Every change made here ends in sortRows or finish, which update m_known, so only rows
    // replaced from outside differ.
    if (rows() == m_known) {
        return false;
    }
    m_selected.clear();
    m_current = -1;
    sortRows();
    m_editor.UpdateListActions(false);
    return true;
}

void SelectionList::setSelection(const QList<int>& rows, int current)
{
    m_selected.clear();
    for (const int row : rows) {
        // Out-of-range and repeated positions are dropped.
        if (row >= 0 && row < this->rows().size() && !m_selected.contains(row)) {
            m_selected.append(row);
        }
    }
    std::sort(m_selected.begin(), m_selected.end());
    m_current = current >= 0 && current < this->rows().size() ? current : -1;
    m_editor.UpdateListActions(rowSelected());
}

void SelectionList::sortRows()
{
    QList<SelectionEntry>& list = mutableRows();
    std::vector<int> order(static_cast<std::size_t>(list.size()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return ListViewCompare(list[a], list[b], m_sort) < 0; });
    QList<SelectionEntry> sorted;
    sorted.reserve(list.size());
    QList<int> newPosition(list.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        sorted.append(list[order[i]]);
        newPosition[order[i]] = static_cast<int>(i);
    }
    list = sorted;
    for (int& row : m_selected) {
        // The selection and the focus follow their rows to the new positions.
        row = newPosition.value(row, -1);
    }
    std::sort(m_selected.begin(), m_selected.end());
    m_current = m_current >= 0 ? newPosition.value(m_current, -1) : -1;
    // Recording the sorted rows keeps refresh from taking this sort for a replacement.
    m_known = list;
}

void SelectionList::finish()
{
    // Changes that skip sortRows, such as removing a cancelled row, still update m_known here.
    m_known = rows();
    m_editor.UpdateListActions(rowSelected());
}

void SelectionList::addFromExplorer(const QList<ExplorerItem>& items, AddButton button)
{
    if (items.isEmpty()) {
        return;
    }
    m_editor.SetModified(true);
    for (const ExplorerItem& item : items) {
        if (const std::optional<SelectionEntry> entry = EntryForExplorerItem(item, button)) {
            mutableRows().append(*entry);
            m_current = static_cast<int>(rows().size() - 1);
            // The positions recorded at the end of the list are remapped by the sortRows call
            // below.
            m_selected.append(m_current);
        }
    }
    sortRows();
    finish();
}

void SelectionList::insert(EntryEditDialog& dialog)
{
    m_selected.clear();
    mutableRows().append(SelectionEntry{QString(), QStringLiteral("*.*"), QString()});
    m_current = static_cast<int>(rows().size() - 1);
    m_selected = {m_current};
    editRow(dialog, m_current, true);
}

void SelectionList::duplicate(EntryEditDialog& dialog)
{
    if (!rowSelected()) {
        return;
    }
    // The row is copied by value because appending may move the list's elements.
    const SelectionEntry copy = rows()[m_selected.first()];
    m_selected.clear();
    mutableRows().append(copy);
    m_current = static_cast<int>(rows().size() - 1);
    m_selected = {m_current};
    editRow(dialog, m_current, true);
}

void SelectionList::edit(EntryEditDialog& dialog)
{
    if (!rowSelected()) {
        return;
    }
    editRow(dialog, m_selected.first(), false);
}

void SelectionList::editRow(EntryEditDialog& dialog, int row, bool newRow)
{
    const SelectionEntry& entry = rows()[row];
    EditValues values{entry.Pfad, ColumnText(entry, 1), ColumnText(entry, 2)};
    if (dialog.edit(values)) {
        SelectionEntry& changed = mutableRows()[row];
        changed.Pfad = WithTrailingSlash(values.Pfad);
        changed.Auswahl = values.Auswahl;
        // "|" separates the columns in the stored form and would cut the remark short, so it
        // becomes a space.
        changed.Bemerkung = QString(values.Bemerkung).replace(QLatin1Char('|'), QLatin1Char(' '));
        m_editor.SetModified(true);
        sortRows();
    } else if (newRow) {
        // The new row is still the last one, because nothing sorted it before the dialog.
        mutableRows().removeAt(row);
        m_selected.clear();
        m_current = -1;
    }
    finish();
}

bool SelectionList::deleteSelected(MessageService& messages)
{
    if (!rowSelected()) {
        return false;
    }
    if (messages.TaskMessageDlg(
            QStringLiteral("Einträge löschen?"),
            QStringLiteral("Sollen die markierten Zeilen aus der Liste entfernt werden? Es werden nur die Einträge "
                           "der Liste entfernt, keine Dateien oder Ordner."),
            MessageKind::Confirmation, 0, MessageButton::Yes | MessageButton::No) != MessageResult::Yes) {
        return false;
    }
    m_editor.SetModified(true);
    const int lowest = m_selected.first();
    // Removing from the highest position down keeps the lower positions valid.
    for (auto row = m_selected.crbegin(); row != m_selected.crend(); ++row) {
        mutableRows().removeAt(*row);
    }
    m_selected.clear();
    m_current = -1;
    const int count = static_cast<int>(rows().size());
    if (count > 0) {
        // For example, deleting rows 3 and 4 of 5 leaves 3 rows, so row 2 (the last) is selected.
        m_current = std::min(lowest, count - 1);
        m_selected = {m_current};
    }
    finish();
    return true;
}

void SelectionList::copyList(ClipboardService& clipboard, MessageService& messages) const
{
    clipboard.setText(SelectionListText(rows()));
    messages.TaskMessageDlg(QStringLiteral("Liste kopiert"),
                            QStringLiteral("Die Liste der zu sichernden Dateien wurde in die Zwischenablage kopiert "
                                           "und kann nun zum Ausdruck oder zur Weiterverarbeitung in eine andere "
                                           "Anwendung eingefügt werden."),
                            MessageKind::Information, 0, MessageButton::Ok);
}

void SelectionList::check(CheckEntryDialog& dialog, MessageService& messages, const FolderTest& folderExists)
{
    // Corrections do not re-sort the rows while the check walks them, so
    // the positions marked for deletion stay the rows that were meant.
    QList<SelectionEntry>& list = mutableRows();
    QList<int> marked;
    bool asked = false;
    bool stopped = false;
    // The lambda returns false only for Abbrechen, which stops both loops.
    const auto askCheckEntry = [&](const QString& prompt, int row, bool withSelection) {
        asked = true;
        SelectionEntry& entry = list[row];
        // For a missing folder only the path is shown, so a correction changes Pfad alone.
        QString text = entry.Pfad + (withSelection ? ColumnText(entry, 1) : QString());
        switch (dialog.ask(prompt, text)) {
        case CheckAnswer::Loeschen:
            marked.append(row);
            return true;
        case CheckAnswer::Beibehalten:
            return true;
        case CheckAnswer::Korrigieren:
            if (withSelection) {
                // The corrected text is split at its last "/" the same way a stored row is read.
                entry.Pfad = FolderPart(text);
                entry.Auswahl = text.mid(entry.Pfad.size());
            } else {
                entry.Pfad = WithTrailingSlash(text);
            }
            m_editor.SetModified(true);
            return true;
        case CheckAnswer::Abbrechen:
            break;
        }
        return false;
    };
    // No row is removed during the walk, so the count and positions stay fixed.
    const int count = static_cast<int>(list.size());
    for (int i = 0; i < count && !stopped; ++i) {
        for (int j = i + 1; j < count && !stopped; ++j) {
            // Rows are compared on Pfad plus Auswahl, ignoring ASCII case. Row i is asked again
            // for each later copy until it is marked; the later copy is checked when its own turn
            // comes.
            if (!marked.contains(i) &&
                SameText(list[j].Pfad + ColumnText(list[j], 1), list[i].Pfad + ColumnText(list[i], 1))) {
                stopped = !askCheckEntry(QStringLiteral("Der folgende Eintrag ist doppelt vorhanden:"), i, true);
            }
        }
        // A row already marked for deletion skips the folder test.
        if (!stopped && !marked.contains(i) && !folderExists(list[i].Pfad)) {
            stopped = !askCheckEntry(QStringLiteral("Das folgende Verzeichnis ist nicht vorhanden:"), i, false);
        }
    }
    // After any question, including a cancelled one, no "all correct" message is shown.
    if (!asked) {
        messages.TaskMessageDlg(QStringLiteral("Keine ungültigen Einträge"),
                                QStringLiteral("Alle Einträge wurden geprüft und sind korrekt."),
                                MessageKind::Information, 0, MessageButton::Ok);
    }
    std::sort(marked.begin(), marked.end());
    // Marked positions are removed from the highest down, so the earlier ones stay valid.
    for (auto row = marked.crbegin(); row != marked.crend(); ++row) {
        list.removeAt(*row);
        m_editor.SetModified(true);
    }
    if (!marked.isEmpty()) {
        // The old positions no longer name the same rows, so the selection is dropped.
        m_selected.clear();
        m_current = -1;
    }
    // Corrections may have changed the sort keys, so the rows are sorted again.
    sortRows();
    finish();
}

} // namespace app
