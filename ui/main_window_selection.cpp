// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's commands of the page "Verzeichnis-/Dateiauswahl": the
// selection list's entries added, edited, checked, searched and copied. The
// commands that change the list act only while the page is shown.
#include "ui/main_window.h"

#include "app/profile/profile_editor.h"
#include "ui/entry_dialogs.h"
#include "ui/selection_page.h"
#include "ui/system_clipboard.h"

namespace ui {

bool MainWindow::selectionPageShown() const
{
    return currentPage() == app::MainPage::Auswahl;
}

// The editor recomputes the list commands' rules from the current selection before updateActions
// applies them; in the reverse order the actions would show the previous state.
void MainWindow::showSelectionList()
{
    m_selection->showRows(m_list->rows(), m_list->selectedRows(), m_list->currentRow(), m_list->sort());
    m_controller.editor().UpdateListActions(m_list->rowSelected());
    updateActions();
}

void MainWindow::addFromExplorer(app::AddButton button)
{
    m_list->addFromExplorer(m_selection->selectedExplorerItems(), button);
}

// The shortcuts work anywhere in the window, so each list-changing command first checks that the
// page is shown.
void MainWindow::insertEntry()
{
    if (selectionPageShown()) {
        EditDialog dialog(m_messages, m_dialogs, this);
        m_list->insert(dialog);
    }
}

void MainWindow::duplicateEntry()
{
    if (selectionPageShown() && m_list->rowSelected()) {
        EditDialog dialog(m_messages, m_dialogs, this);
        m_list->duplicate(dialog);
    }
}

void MainWindow::editEntry()
{
    if (selectionPageShown() && m_list->rowSelected()) {
        EditDialog dialog(m_messages, m_dialogs, this);
        m_list->edit(dialog);
    }
}

void MainWindow::deleteEntries()
{
    if (selectionPageShown()) {
        m_list->deleteSelected(m_messages);
    }
}

// Unlike the others, this needs no shown page. It searches for the first selected row, by its path
// and its column-1 text; rowSelected guards first() on an empty selection.
void MainWindow::searchEntry()
{
    if (m_list->rowSelected()) {
        const app::SelectionEntry& row = m_list->rows()[m_list->selectedRows().first()];
        m_selection->searchEntry(row.Pfad, app::ColumnText(row, 1));
    }
}

void MainWindow::checkEntries()
{
    if (selectionPageShown()) {
        CheckDialog dialog(m_messages, m_dialogs, this);
        m_list->check(dialog, m_messages);
    }
}

void MainWindow::copyFileList()
{
    SystemClipboard clipboard;
    m_list->copyList(clipboard, m_messages);
}

} // namespace ui
