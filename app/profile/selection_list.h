// SPDX-License-Identifier: GPL-3.0-or-later
// Editing the selection list "Zu sichernde Daten" without its widgets: the
// sort order, adding rows from the file explorer, Insert, Duplicate, Edit,
// Delete with its reselection, copying the list as text and the check of the
// list for duplicates and missing folders.
//
// The profile's rows (ProfileFields::ListView) are kept in the order the
// list shows them: sorted by the chosen column and direction. Positions
// ("rows") are positions in that order. Folder texts use "/" and end in "/".
#pragma once

#include "app/profile/selection_entry.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace app {

class ClipboardService;
class MessageService;
class ProfileEditor;

// The list's sort state: column 0 "Pfad", 1 "Auswahl", 2 "Bemerkung";
// direction 1 ascending (A to Z, up arrow), 0 descending (down arrow).
struct ListSort {
    int column = 0;
    int direction = 1;
    friend bool operator==(const ListSort&, const ListSort&) = default;
};

// A click on a column header: the sorted column flips its direction, another
// column becomes the sorted one and keeps the direction.
[[nodiscard]] ListSort ListViewColumnClick(ListSort sort, int column);

// Ordinal comparison that ignores the case of the letters A to Z only
// (an umlaut's case counts): <0, 0, >0.
[[nodiscard]] int CompareText(const QString& a, const QString& b);
[[nodiscard]] inline bool SameText(const QString& a, const QString& b)
{
    return CompareText(a, b) == 0;
}

// The text a row shows in a column (0 folder, 1 selection, 2 remark).
[[nodiscard]] QString ColumnText(const SelectionEntry& entry, int column);

// Compares two rows for the list's order (already turned for direction 0).
[[nodiscard]] int ListViewCompare(const SelectionEntry& a, const SelectionEntry& b, ListSort sort);

// The folder text with "/" appended when it does not end in one.
[[nodiscard]] QString WithTrailingSlash(const QString& folder);

// The three buttons that add explorer items to the list.
enum class AddButton {
    Dir,       // BtnAddDir "Komplettes Verzeichnis oder Laufwerk hinzufügen"
    File,      // BtnAddFile "Einzelne Datei hinzufügen"
    Wildcards, // BtnAddWildcards "Dateityp der markierten Datei hinzufügen"
};

// A selected item of the explorer: its full path (empty for an item that
// has none in the file system), the caption it shows and whether it is a
// folder.
struct ExplorerItem {
    QString path;
    QString caption;
    bool isFolder = false;
};

// The row an explorer item gives with a button; nullopt for an item without
// a file-system path.
[[nodiscard]] std::optional<SelectionEntry> EntryForExplorerItem(const ExplorerItem& item, AddButton button);

// The three fields of the dialog "Bearbeiten".
struct EditValues {
    QString Pfad;
    QString Auswahl;
    QString Bemerkung;
};

// "OK" needs a Pfad and an Auswahl.
[[nodiscard]] bool EditInputComplete(const EditValues& values);
[[nodiscard]] QString IncompleteInputCaption(); // "Eingabe unvollständig"
[[nodiscard]] QString IncompleteInputText();

// Shows "Bearbeiten" filled with values; true for OK (values then hold the
// input, which the dialog has found complete), false for "Abbrechen".
class EntryEditDialog {
public:
    virtual ~EntryEditDialog() = default;
    virtual bool edit(EditValues& values) = 0;
};

// The answers of "Verzeichnisse überprüfen".
enum class CheckAnswer { Loeschen, Beibehalten, Korrigieren, Abbrechen };

// Shows "Verzeichnisse überprüfen" with a prompt and a text; text holds the
// field's content when the dialog closes.
class CheckEntryDialog {
public:
    virtual ~CheckEntryDialog() = default;
    virtual CheckAnswer ask(const QString& prompt, QString& text) = 0;
};

// The folder part of a text: up to and including its last "/" ("" without).
[[nodiscard]] QString FolderPart(const QString& text);
// The question of "Korrigieren" for a folder that cannot be entered.
[[nodiscard]] QString InvalidPathCaption(); // "Ungültiger Pfad"
[[nodiscard]] QString InvalidPathText(const QString& text);

// True when a folder exists and may be entered (what changing into it
// needs), without changing the process's current folder.
[[nodiscard]] bool FolderCanBeEntered(const QString& folder);
using FolderTest = std::function<bool(const QString& folder)>;

// The list as text: a line of the column captions, then one line per row,
// columns separated by a tab, every line ended by CR LF.
[[nodiscard]] QString SelectionListText(const QList<SelectionEntry>& rows);

// The list editor on the profile editor's rows and the list's selection.
class SelectionList {
public:
    explicit SelectionList(ProfileEditor& editor);

    [[nodiscard]] const QList<SelectionEntry>& rows() const;
    [[nodiscard]] ListSort sort() const { return m_sort; }
    // Sets the sort state and sorts the rows.
    void setSort(ListSort sort);
    // A click on a column header (ListViewColumnClick), then sorted.
    void columnClick(int column);

    // Picks up rows the profile editor replaced (a profile opened or a new
    // one begun): they are sorted and the selection is cleared. Returns true
    // when the rows changed since the last call.
    bool refresh();

    // The selected rows (ascending) and the focused row (-1 for none).
    [[nodiscard]] const QList<int>& selectedRows() const { return m_selected; }
    [[nodiscard]] int currentRow() const { return m_current; }
    void setSelection(const QList<int>& rows, int current);
    [[nodiscard]] bool rowSelected() const { return !m_selected.isEmpty(); }

    // "Hinzufügen" and a drop of explorer items: one row per item with a
    // path, appended, sorted and selected along with rows already selected.
    void addFromExplorer(const QList<ExplorerItem>& items, AddButton button);
    // "Eintrag hinzufügen": a new row "*.*" opened with Edit; removed again when
    // the dialog is cancelled.
    void insert(EntryEditDialog& dialog);
    // "Eintrag duplizieren": a copy of the (first) selected row, opened with
    // Edit; removed again when the dialog is cancelled.
    void duplicate(EntryEditDialog& dialog);
    // "Eintrag bearbeiten": the (first) selected row, opened with Edit.
    void edit(EntryEditDialog& dialog);
    // "Eintrag entfernen": asks "Einträge löschen?", then deletes the selected
    // rows and selects the row at the lowest deleted position (or the last
    // row). True when rows were deleted.
    bool deleteSelected(MessageService& messages);
    // "Liste in Zwischenablage kopieren": the list's text to the clipboard, then the
    // message "Liste kopiert".
    void copyList(ClipboardService& clipboard, MessageService& messages) const;
    // "Verzeichnisse überprüfen": duplicates and folders that cannot be entered, asked
    // row by row; marked rows are deleted at the end.
    void check(CheckEntryDialog& dialog, MessageService& messages,
               const FolderTest& folderExists = &FolderCanBeEntered);

private:
    QList<SelectionEntry>& mutableRows();
    void sortRows();
    void editRow(EntryEditDialog& dialog, int row, bool newRow);
    void finish();

    ProfileEditor& m_editor;
    ListSort m_sort;
    QList<SelectionEntry> m_known; // the rows as last seen
    QList<int> m_selected;
    int m_current = -1;
};

} // namespace app
