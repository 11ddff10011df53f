// SPDX-License-Identifier: GPL-3.0-or-later
// Page 0 "Verzeichnis-/Dateiauswahl" (TabDirList): on the left the explorer
// pane PnlLeft (the toolbar "Left", the caption strip "Datei-Explorer", the
// path label LblPath and the folder list ShellList), on the right, behind a splitter, the list
// toolbar "Right", the caption strip "Zu sichernde Daten" and the selection
// list ListView with the columns "Pfad", "Auswahl" and "Bemerkung".
//
// The list shows the profile's rows in the chosen sort order; the order of
// the rows in the profile (which is what the backup uses) is not changed.
#pragma once

#include "app/selection_entry.h"

#include <QList>
#include <QWidget>

#include <array>
#include <functional>

class QAction;
class QFileSystemModel;
class QLabel;
class QListView;
class QSplitter;
class QTreeWidget;

namespace ui {

class SelectionPage final : public QWidget {
    Q_OBJECT
public:
    // The actions of the explorer's toolbar "Left", of the list's toolbar
    // "Right" and of the list's pop-up menu, in order (nullptr = separator).
    SelectionPage(const QList<QAction*>& explorerActions, const QList<QAction*>& toolbarActions,
                  const QList<QAction*>& popupActions, QWidget* parent = nullptr);

    void showEntries(const QList<app::SelectionEntry>& entries);
    [[nodiscard]] bool rowSelected() const;

    // Sort state: column 0..2; direction 1 ascending, 0 descending.
    void setSort(int column, int direction);
    [[nodiscard]] int sortColumn() const { return m_sortColumn; }
    [[nodiscard]] int sortDirection() const { return m_sortDirection; }

    [[nodiscard]] std::array<int, 3> columnWidths() const;
    void setColumnWidths(const std::array<int, 3>& widths);
    [[nodiscard]] int pnlLeftWidth() const;
    void setPnlLeftWidth(int width);

    // The folder the explorer shows ("" keeps the current one).
    void showFolder(const QString& folder);
    [[nodiscard]] QString currentFolder() const;
    void goUp();

    // Puts the keyboard focus into the explorer's folder list.
    void focusShellList();

Q_SIGNALS:
    void selectionChanged();
    void folderChanged(const QString& folder);

private:
    void headerClicked(int column);
    void sortList();

    QSplitter* m_splitter;
    QLabel* m_path;
    QListView* m_shellList;
    QFileSystemModel* m_model;
    QTreeWidget* m_list;
    QList<app::SelectionEntry> m_shownEntries;
    int m_sortColumn = 0;
    int m_sortDirection = 0;
};

} // namespace ui
