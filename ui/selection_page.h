// SPDX-License-Identifier: GPL-3.0-or-later
// Page 0 "Verzeichnis-/Dateiauswahl" (TabDirList): on the left the explorer
// pane PnlLeft (the toolbar "Left" with the places drop-down CbxShell, the
// caption strip "Datei-Explorer", the path label LblPath, the explorer
// ShellList and beside it the buttons BtnAddDir, BtnAddFile,
// BtnAddWildcards and BtnSearch), on the right, behind a splitter, the list
// toolbar "Right", the caption strip "Zu sichernde Daten" and the selection
// list ListView with the columns "Pfad", "Auswahl" and "Bemerkung".
//
// The page only shows: the rows, their order and the selection come from
// app::SelectionList through the main window, which also runs the commands
// the page's signals ask for.
#pragma once

#include "app/profile/explorer_places.h"
#include "app/profile/selection_list.h"

#include <QList>
#include <QWidget>

#include <array>

class QAction;
class QAbstractItemView;
class QComboBox;
class QFileSystemModel;
class QItemSelectionModel;
class QLabel;
class QListView;
class QSplitter;
class QStackedWidget;
class QToolButton;
class QTreeView;
class QTreeWidget;

namespace ui {

class SelectionPage final : public QWidget {
    Q_OBJECT
public:
    // The actions of the explorer's toolbar "Left", of the list's toolbar
    // "Right" and of the list's pop-up menu, in order (nullptr = separator);
    // search is the action behind BtnSearch.
    SelectionPage(const QList<QAction*>& explorerActions, const QList<QAction*>& toolbarActions,
                  const QList<QAction*>& popupActions, QAction* search, QWidget* parent = nullptr);

    // Shows the rows in the given order with the given selection and focused
    // row; the header's arrow shows sort.
    void showRows(const QList<app::SelectionEntry>& rows, const QList<int>& selected, int current, app::ListSort sort);
    // The list's selected rows (ascending) and its focused row (-1: none).
    [[nodiscard]] QList<int> selectedRows() const;
    [[nodiscard]] int currentRow() const;

    [[nodiscard]] std::array<int, 3> columnWidths() const;
    void setColumnWidths(const std::array<int, 3>& widths);
    [[nodiscard]] int pnlLeftWidth() const;
    void setPnlLeftWidth(int width);

    // The folder the explorer shows ("" or a missing folder keeps the
    // current one).
    void showFolder(const QString& folder);
    [[nodiscard]] QString currentFolder() const;
    void goUp();
    // The explorer's view: 0 large icons, 1 small icons, 2 list, 3 details.
    void setViewStyle(int style);
    [[nodiscard]] int viewStyle() const { return m_viewStyle; }
    // The explorer's selected items in its order.
    [[nodiscard]] QList<app::ExplorerItem> selectedExplorerItems() const;
    // Selects the explorer items whose file names are given (in the folder
    // shown); for tests and for the search.
    bool selectExplorerItem(const QString& caption);
    // The search of the selection list's context menu: opens folder and selects the first item whose caption
    // equals caption without regard to case (once the folder is read).
    void searchEntry(const QString& folder, const QString& caption);
    // The places of the drop-down CbxShell, as shown.
    [[nodiscard]] QList<app::ExplorerPlace> places() const { return m_places; }

    // Drops inside the program: the list takes items only from the
    // explorer, the explorer takes rows only from the list.
    [[nodiscard]] bool listAcceptsDragFrom(const QObject* source) const;
    [[nodiscard]] bool explorerAcceptsDragFrom(const QObject* source) const;
    // A drop with its drag's source; false when it is refused.
    bool dropOnList(const QObject* source);
    bool dropOnExplorer(const QObject* source);

    // Puts the keyboard focus into the explorer.
    void focusShellList();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

Q_SIGNALS:
    void selectionChanged();
    void folderChanged(const QString& folder);
    void headerClicked(int column);
    // An add button was pressed, or (File) explorer items were dropped on the list.
    void addRequested(app::AddButton button);
    // List rows were dropped on the explorer.
    void deleteRequested();
    // A double-click on a row.
    void editRequested();
    // A folder that cannot be opened (the message to show).
    void folderError(const QString& text);

private:
    QWidget* createExplorerPane(const QList<QAction*>& explorerActions, QAction* search);
    QWidget* createListPane(const QList<QAction*>& toolbarActions, const QList<QAction*>& popupActions);
    [[nodiscard]] QAbstractItemView* activeView() const;
    void rebuildPlaces();
    void trySearch();
    void fitColumnsIntoList();

    QSplitter* m_splitter = nullptr;
    QComboBox* m_placesBox = nullptr;
    QLabel* m_path = nullptr;
    QStackedWidget* m_shellList = nullptr;
    QListView* m_iconView = nullptr;
    QTreeView* m_detailView = nullptr;
    QFileSystemModel* m_model = nullptr;
    QTreeWidget* m_list = nullptr;
    QLabel* m_emptyHint = nullptr; // shown while the list has no rows
    int m_viewStyle = 3;
    QString m_folder;
    app::RecentFolders m_recent;
    QList<app::MountedVolume> m_volumes;
    QList<app::ExplorerPlace> m_places;
    QString m_pendingSearch;
};

} // namespace ui
