// SPDX-License-Identifier: GPL-3.0-or-later
// Page 3 "Protokoll" (TabProtokoll): the toolbar "Prot" with "Speichern" and
// "Kopieren", the summary labels, the error list EdtFilesError (red) and,
// behind a splitter, the list of saved files EdtFilesOK.
#pragma once

#include "app/backup_report.h"

#include <QList>
#include <QWidget>

class QAction;
class QLabel;
class QPlainTextEdit;
class QSplitter;

namespace ui {

class ReportView final : public QWidget {
public:
    ReportView(const QList<QAction*>& toolbarActions, QWidget* parent = nullptr);

    // Shows a report page: its status above (hidden when it has none), the
    // labels and both lists (hidden for a page without a run).
    void showReport(const app::ReportPage& page);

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
};

} // namespace ui
