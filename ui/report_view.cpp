// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/report_view.h"

#include "ui/control_factory.h"

#include <QAction>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace ui {

namespace {

// Minimum height of each report list and of the history tree; setPnlFilesOKHeight also reserves
// room for both lists with it.
constexpr int MinimumListHeight = 35;
// Height that setPnlFilesOKHeight gives the history pane.
constexpr int HistoryHeight = 90;
// Data role in column 0 of each history row holding the file of that run; the row handlers pass it
// on.
constexpr int FileRole = Qt::UserRole;

QPlainTextEdit* reportList(const char* name)
{
    auto* list = new QPlainTextEdit;
    list->setObjectName(QString::fromLatin1(name));
    list->setReadOnly(true);
    list->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Both scroll bars stay visible, so the viewport does not change size as the text changes.
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list->setMinimumHeight(MinimumListHeight);
    return list;
}

// The pane, not the list, becomes a splitter child, so hiding it also hides the caption; zero
// margins line the panes up.
QWidget* listPane(const char* name, const QString& caption, QPlainTextEdit* list)
{
    auto* pane = new QWidget;
    pane->setObjectName(QString::fromLatin1(name));
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(new QLabel(caption));
    layout->addWidget(list);
    return pane;
}

} // namespace

ReportView::ReportView(const QList<QAction*>& toolbarActions, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TabProtokoll"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* toolbar = new QToolBar(QStringLiteral("Prot"));
    toolbar->setObjectName(QStringLiteral("Prot"));
    // Neither movable nor floatable, so the toolbar stays above the report.
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolbar->addActions(toolbarActions);
    layout->addWidget(toolbar);

    m_status = new QLabel;
    m_status->setObjectName(QStringLiteral("LblStatus"));
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont bold = m_status->font();
    bold.setBold(true);
    m_status->setFont(bold);
    m_status->setContentsMargins(4, 4, 4, 0);
    // Hidden until showReport receives a non-empty status text.
    m_status->hide();
    layout->addWidget(m_status);

    m_summary = new QWidget;
    QWidget* summary = m_summary;
    summary->setObjectName(QStringLiteral("PnlSummary"));
    auto* grid = new QGridLayout(summary);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(2);
    // Puts the caption in the given column and the value one column to the right; it returns the
    // value label so the caller can hint or hide it.
    const auto add = [&](int row, int column, const QString& caption, const char* name) {
        grid->addWidget(new QLabel(caption), row, column);
        QLabel* label = value(name);
        grid->addWidget(label, row, column + 1);
        return label;
    };
    add(0, 0, QStringLiteral("Start:"), "LblStart");
    add(1, 0, QStringLiteral("Ende:"), "LblEnde");
    add(2, 0, QStringLiteral("Dauer:"), "LblDauer");
    add(3, 0, QStringLiteral("Geschwindigkeit:"), "LblSpeed");
    add(4, 0, QStringLiteral("Archivgröße:"), "LblZipSize");
    setHint(add(5, 0, QStringLiteral("Komprimierung:"), "LblKompFaktor"), QStringLiteral("Komprimierungs-Faktor"));
    add(6, 0, QStringLiteral("Davon Selbstentpacker:"), "LblStubSize")->hide();
    // add returns only the value label, so the stub caption is taken from its grid cell;
    // showReport shows and hides both together.
    m_stubCaption = qobject_cast<QLabel*>(grid->itemAtPosition(6, 0)->widget());
    m_stubCaption->hide();
    add(0, 3, QStringLiteral("Hinzugefügt:"), "LblFileNew");
    // Sizes go in column 5 beside the counts in column 4; the failure row has no size.
    grid->addWidget(value("LblSizeNew"), 0, 5);
    add(1, 3, QStringLiteral("Aktualisiert:"), "LblFileUpdated");
    grid->addWidget(value("LblSizeUpdated"), 1, 5);
    add(2, 3, QStringLiteral("Summe:"), "LblFileAll");
    grid->addWidget(value("LblSizeAll"), 2, 5);
    add(3, 3, QStringLiteral("Fehler:"), "LblFileFail");
    // Column 2 stays empty as a gap of at least 24 pixels between the two groups; column 6 takes
    // spare width so the figures stay at the left.
    grid->setColumnMinimumWidth(2, 24);
    grid->setColumnStretch(6, 1);
    layout->addWidget(summary);

    m_errors = reportList("EdtFilesError");
    QPalette red = m_errors->palette();
    red.setColor(QPalette::Text, Qt::red);
    m_errors->setPalette(red);
    m_errors->setStyleSheet(QStringLiteral("QPlainTextEdit { color: red; }"));
    m_saved = reportList("EdtFilesOK");
    m_splitter = new QSplitter(Qt::Vertical);
    m_splitter->setObjectName(QStringLiteral("SplitterProtokoll"));
    // No pane can be dragged down to nothing.
    m_splitter->setChildrenCollapsible(false);
    m_history = new QTreeWidget;
    m_history->setObjectName(QStringLiteral("LvwVerlauf"));
    m_history->setRootIsDecorated(false);
    m_history->setMinimumHeight(MinimumListHeight);
    m_history->setHeaderLabels({QStringLiteral("Datum"), QStringLiteral("Ergebnis"), QStringLiteral("Hinzugefügt"),
                                QStringLiteral("Aktualisiert"), QStringLiteral("Fehler")});
    m_history->header()->setStretchLastSection(false);
    m_history->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Activation and a single click both pass the file of the row to the handler, if one is set.
    connect(m_history, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
        if (m_historyHandler && item != nullptr) {
            m_historyHandler(item->data(0, FileRole).toString());
        }
    });
    connect(m_history, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        if (m_historyHandler && item != nullptr) {
            m_historyHandler(item->data(0, FileRole).toString());
        }
    });
    auto* historyPane = new QWidget;
    historyPane->setObjectName(QStringLiteral("PnlVerlauf"));
    auto* historyLayout = new QVBoxLayout(historyPane);
    historyLayout->setContentsMargins(0, 0, 0, 0);
    historyLayout->setSpacing(2);
    historyLayout->addWidget(new QLabel(QStringLiteral("Verlauf:")));
    historyLayout->addWidget(m_history);
    historyPane->hide(); // until there are kept runs
    m_splitter->addWidget(historyPane);
    m_splitter->addWidget(listPane("PnlFilesError", QStringLiteral("Fehler:"), m_errors));
    m_splitter->addWidget(listPane("PnlFilesOK", QStringLiteral("Gesichert:"), m_saved));
    // Only the error pane (index 1) grows or shrinks when the splitter changes height; the history
    // and saved panes keep their sizes.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setStretchFactor(2, 0);
    layout->addWidget(m_splitter, 1);
    layout->addStretch(); // takes the room of the lists while they are hidden
    setPnlFilesOKHeight(200);
}

QLabel* ReportView::value(const char* name)
{
    // showReport finds value labels again by this object name, so each name must match one in its
    // table.
    QLabel* label = namedLabel(name, QString());
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

void ReportView::showReport(const app::ReportPage& page)
{
    const std::pair<const char*, const QString*> values[] = {
        {"LblStart", &page.start},
        {"LblEnde", &page.end},
        {"LblDauer", &page.LblDauer},
        {"LblSpeed", &page.LblSpeed},
        {"LblZipSize", &page.LblZipSize},
        {"LblKompFaktor", &page.LblKompFaktor},
        {"LblStubSize", &page.LblStubSize},
        {"LblFileNew", &page.LblFileNew},
        {"LblSizeNew", &page.LblSizeNew},
        {"LblFileUpdated", &page.LblFileUpdated},
        {"LblSizeUpdated", &page.LblSizeUpdated},
        {"LblFileAll", &page.LblFileAll},
        {"LblSizeAll", &page.LblSizeAll},
        {"LblFileFail", &page.LblFileFail},
    };
    // Labels are looked up by object name among all children; a name without a label is skipped.
    for (const auto& [name, text] : values) {
        if (auto* label = findChild<QLabel*>(QString::fromLatin1(name))) {
            label->setText(*text);
        }
    }
    // Each list is replaced as a whole, one entry per line.
    m_errors->setPlainText(page.EdtFilesError.join(QLatin1Char('\n')));
    m_saved->setPlainText(page.EdtFilesOK.join(QLatin1Char('\n')));
    m_status->setText(page.LblStatus);
    // The status line takes room only when there is a status.
    m_status->setVisible(!page.LblStatus.isEmpty());
    // The stub size row appears only for a page with a stub size.
    const bool stub = !page.LblStubSize.isEmpty();
    m_stubCaption->setVisible(stub);
    findChild<QLabel*>(QStringLiteral("LblStubSize"))->setVisible(stub);
    // A page without a run has no figures to show.
    const bool run = !page.start.isEmpty();
    m_summary->setVisible(run);
    m_splitter->widget(1)->setVisible(run);
    m_splitter->widget(2)->setVisible(run);
    // The splitter stays visible for the history even when there is no run.
    m_splitter->setVisible(run || m_history->topLevelItemCount() > 0);
}

void ReportView::showHistory(const QList<app::HistoryEntry>& entries, const QString& shownFile, const QLocale& locale)
{
    // The list is rebuilt on each call, not merged.
    m_history->clear();
    for (const app::HistoryEntry& entry : entries) {
        auto* item = new QTreeWidgetItem(app::HistoryColumns(entry, locale));
        item->setData(0, FileRole, entry.file);
        // Columns 2 to 4 hold the added, updated and failed counts, right-aligned so their digits
        // line up.
        for (int column = 2; column <= 4; ++column) {
            item->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
        }
        // For a run whose report cannot be read, the tooltip shows its file.
        if (!entry.readable) {
            item->setToolTip(0, entry.file);
        }
        m_history->addTopLevelItem(item);
        // Marks the row of the report being shown; an empty shownFile marks none.
        if (!shownFile.isEmpty() && entry.file == shownFile) {
            m_history->setCurrentItem(item);
        }
    }
    // Without kept runs the list takes no room from the report's lists.
    m_splitter->widget(0)->setVisible(!entries.isEmpty());
    // This only shows the splitter; hiding it is left to showReport, which also takes the run's
    // lists into account.
    if (!entries.isEmpty()) {
        m_splitter->setVisible(true);
    }
}

int ReportView::pnlFilesOKHeight() const
{
    // Index 2 is the saved pane; QList::value gives 0 if the splitter has fewer sizes.
    return m_splitter->sizes().value(2);
}

void ReportView::setPnlFilesOKHeight(int height)
{
    // Enough total height that the error pane gets at least 2 × 35 + 40 = 110: for 200, the total
    // is at least 400, and a 300-pixel splitter gives sizes 90, 110 and 200.
    const int total = std::max(m_splitter->height(), HistoryHeight + height + 2 * MinimumListHeight + 40);
    m_splitter->setSizes({HistoryHeight, total - HistoryHeight - height, height});
}

} // namespace ui
