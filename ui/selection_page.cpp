// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/selection_page.h"

#include "ui/control_factory.h"

#include <QAction>
#include <QDir>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QSplitter>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace ui {

namespace {

// Rows compare their texts in the sorted column without regard to case.
class SelectionItem final : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem& other) const override
    {
        const int column = treeWidget() != nullptr ? treeWidget()->sortColumn() : 0;
        return text(column).compare(other.text(column), Qt::CaseInsensitive) < 0;
    }
};

QLabel* captionStrip(const QString& caption)
{
    auto* strip = new QLabel(caption);
    strip->setProperty("captionStrip", true);
    return strip;
}

QToolBar* toolBar(const char* name, const QList<QAction*>& actions)
{
    auto* bar = new QToolBar(QString::fromLatin1(name));
    bar->setObjectName(QString::fromLatin1(name));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    bar->setIconSize(QSize(16, 16));
    for (QAction* action : actions) {
        if (action == nullptr) {
            bar->addSeparator();
        } else {
            bar->addAction(action);
        }
    }
    return bar;
}

QWidget* pane(const char* name)
{
    auto* widget = new QWidget;
    widget->setObjectName(QString::fromLatin1(name));
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    return widget;
}

} // namespace

SelectionPage::SelectionPage(const QList<QAction*>& explorerActions, const QList<QAction*>& toolbarActions,
                             const QList<QAction*>& popupActions, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("TabDirList"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setObjectName(QStringLiteral("SplitterDirList"));
    m_splitter->setChildrenCollapsible(false);
    layout->addWidget(m_splitter);

    QWidget* left = pane("PnlLeft");
    left->setMinimumWidth(100);
    left->layout()->addWidget(toolBar("Left", explorerActions));
    left->layout()->addWidget(captionStrip(QStringLiteral("Datei-Explorer")));
    m_path = namedLabel("LblPath", QString());
    m_path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    left->layout()->addWidget(m_path);
    m_model = new QFileSystemModel(this);
    m_model->setFilter(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDot);
    m_model->setReadOnly(true);
    m_shellList = new QListView;
    m_shellList->setObjectName(QStringLiteral("ShellList"));
    m_shellList->setModel(m_model);
    m_shellList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_shellList->setSelectionBehavior(QAbstractItemView::SelectRows);
    connect(m_shellList, &QListView::activated, this, [this](const QModelIndex& index) {
        if (m_model->isDir(index)) {
            showFolder(QDir::cleanPath(m_model->filePath(index)));
        }
    });
    left->layout()->addWidget(m_shellList);
    m_splitter->addWidget(left);

    QWidget* right = pane("PnlRight");
    right->setMinimumWidth(25);
    QToolBar* toolbar = toolBar("Right", toolbarActions);
    right->layout()->addWidget(toolbar);
    right->layout()->addWidget(captionStrip(QStringLiteral("Zu sichernde Daten")));
    m_list = new QTreeWidget;
    m_list->setObjectName(QStringLiteral("ListView"));
    m_list->setHeaderLabels({QStringLiteral("Pfad"), QStringLiteral("Auswahl"), QStringLiteral("Bemerkung")});
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setUniformRowHeights(true);
    setHint(m_list, QStringLiteral("Rechte Maustaste: Kontextmenü"));
    m_list->header()->setSectionsClickable(true);
    m_list->header()->setSortIndicatorShown(true);
    m_list->header()->setStretchLastSection(true);
    setColumnWidths({180, 60, 100});
    connect(m_list->header(), &QHeaderView::sectionClicked, this, &SelectionPage::headerClicked);
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, &SelectionPage::selectionChanged);
    auto* popup = new QMenu(m_list);
    popup->setObjectName(QStringLiteral("MnuPopup"));
    for (QAction* action : popupActions) {
        if (action == nullptr) {
            popup->addSeparator();
        } else {
            popup->addAction(action);
        }
    }
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QWidget::customContextMenuRequested, this,
            [this, popup](const QPoint& at) { popup->popup(m_list->viewport()->mapToGlobal(at)); });
    right->layout()->addWidget(m_list);
    m_splitter->addWidget(right);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    setPnlLeftWidth(366);
    showFolder(QDir::homePath());
}

void SelectionPage::showEntries(const QList<app::SelectionEntry>& entries)
{
    if (entries == m_shownEntries && m_list->topLevelItemCount() == entries.size()) {
        return; // keeps the selection
    }
    m_shownEntries = entries;
    m_list->setUpdatesEnabled(false);
    m_list->clear();
    for (const app::SelectionEntry& entry : entries) {
        auto* item = new SelectionItem(m_list);
        item->setText(0, entry.Pfad);
        item->setText(1, entry.Auswahl.value_or(QString()));
        item->setText(2, entry.Bemerkung.value_or(QString()));
    }
    sortList();
    m_list->setUpdatesEnabled(true);
}

bool SelectionPage::rowSelected() const
{
    return !m_list->selectedItems().isEmpty();
}

void SelectionPage::setSort(int column, int direction)
{
    m_sortColumn = column >= 0 && column < 3 ? column : 0;
    m_sortDirection = direction == 1 ? 1 : 0;
    sortList();
}

void SelectionPage::headerClicked(int column)
{
    if (column == m_sortColumn) {
        m_sortDirection = 1 - m_sortDirection;
    } else {
        m_sortColumn = column;
    }
    sortList();
}

void SelectionPage::sortList()
{
    const Qt::SortOrder order = m_sortDirection == 1 ? Qt::AscendingOrder : Qt::DescendingOrder;
    m_list->sortItems(m_sortColumn, order);
    m_list->header()->setSortIndicator(m_sortColumn, order);
}

std::array<int, 3> SelectionPage::columnWidths() const
{
    return {m_list->columnWidth(0), m_list->columnWidth(1), m_list->columnWidth(2)};
}

void SelectionPage::setColumnWidths(const std::array<int, 3>& widths)
{
    for (int column = 0; column < 3; ++column) {
        if (widths[static_cast<std::size_t>(column)] > 0) {
            m_list->setColumnWidth(column, widths[static_cast<std::size_t>(column)]);
        }
    }
}

int SelectionPage::pnlLeftWidth() const
{
    return m_splitter->sizes().value(0);
}

void SelectionPage::setPnlLeftWidth(int width)
{
    const int total = std::max(m_splitter->width(), width + 200);
    m_splitter->setSizes({width, total - width});
}

void SelectionPage::showFolder(const QString& folder)
{
    if (folder.isEmpty() || !QDir(folder).exists()) {
        return;
    }
    const QString clean = QDir::cleanPath(folder);
    m_shellList->setRootIndex(m_model->setRootPath(clean));
    m_path->setText(clean);
    Q_EMIT folderChanged(clean);
}

QString SelectionPage::currentFolder() const
{
    return m_path->text();
}

void SelectionPage::goUp()
{
    QDir folder(currentFolder());
    if (folder.cdUp()) {
        showFolder(folder.absolutePath());
    }
}

void SelectionPage::focusShellList()
{
    m_shellList->setFocus(Qt::OtherFocusReason);
}

} // namespace ui
