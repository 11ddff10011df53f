// SPDX-License-Identifier: GPL-3.0-or-later
// Page 3 "Protokoll" (TabProtokoll): the toolbar "Prot" with "Speichern" and
// "Kopieren", the summary labels, the error list EdtFilesError (red) and,
// behind a splitter, the list of saved files EdtFilesOK. Above the lists, in
// the same splitter, the profile's history "Verlauf" (LvwVerlauf): one row
// per kept run, newest first; choosing a row shows that run's report. The
// list is hidden while the profile has no kept runs.
#pragma once

#include "app/run/backup_report.h"
#include "app/run/run_history.h"

#include <QList>
#include <QLocale>
#include <QString>

#include <QWidget>
#include <functional>

class QAction;
class QLabel;
class QPlainTextEdit;
class QSplitter;
class QTreeWidget;

namespace ui {

class ReportView final : public QWidget {
public:
    ReportView(const QList<QAction*>& toolbarActions, QWidget* parent = nullptr);

    // Shows a report page: its status above (hidden when it has none), the
    // labels and both lists (hidden for a page without a run).
    void showReport(const app::ReportPage& page);

    // The rows of the list "Verlauf" (dates in locale); the row of shownFile
    // is selected.
    void showHistory(const QList<app::HistoryEntry>& entries, const QString& shownFile, const QLocale& locale);
    // Called with the entry's file when the user chooses a row.
    void setHistoryHandler(std::function<void(const QString&)> handler) { m_historyHandler = std::move(handler); }

    // Height of the lower pane ("Gesichert:").
    [[nodiscard]] int pnlFilesOKHeight() const;
    void setPnlFilesOKHeight(int height);

private:
    QLabel* value(const char* name);

    QLabel* m_status;
    QWidget* m_summary;
    QLabel* m_stubCaption;
    QPlainTextEdit* m_errors;
    QPlainTextEdit* m_saved;
    QSplitter* m_splitter;
    QTreeWidget* m_history;
    std::function<void(const QString&)> m_historyHandler;
};

} // namespace ui
