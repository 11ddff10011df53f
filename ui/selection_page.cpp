// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/selection_page.h"

#include "app/text_helpers.h"
#include "app/user_locale.h"
#include "ui/control_factory.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMimeDatabase>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace ui {

namespace {

// The file system with German column captions, the desktop's descriptions
// of the file types and sizes in KB.
class ExplorerModel final : public QFileSystemModel {
public:
    using QFileSystemModel::QFileSystemModel;

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        // Only the four horizontal display captions are replaced; every other role and orientation
        // is left to QFileSystemModel.
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
            switch (section) {
            case 0:
                return QStringLiteral("Name");
            case 1:
                return QStringLiteral("Größe");
            case 2:
                return QStringLiteral("Typ");
            case 3:
                return QStringLiteral("Geändert am");
            default:
                break;
            }
        }
        return QFileSystemModel::headerData(section, orientation, role);
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role == Qt::DisplayRole && index.isValid()) {
            if (index.column() == 1) {
                // Folders show no size, unlike the base model.
                if (isDir(index)) {
                    return QString();
                }
                // Like a file manager: every started kilobyte counts.
                const qint64 kilobytes = (size(index) + 1023) / 1024;
                return app::FormatThousands(kilobytes) + QStringLiteral(" KB");
            }
            if (index.column() == 2) {
                // By the name only: reading a file's content could stall on
                // a slow medium.
                const QMimeType type = m_types.mimeTypeForFile(fileInfo(index), QMimeDatabase::MatchExtension);
                // The description follows the default locale; where the
                // system has none (C), the program's German one.
                const QLocale wanted = app::UserLocale();
                // When the default locale is already the wanted one, the comment is read without
                // switching.
                if (QLocale() == wanted) {
                    return type.comment();
                }
                const QLocale previous;
                // The process-wide default locale is switched only for the comment lookup and
                // restored right after, so any other code that reads the default locale meanwhile
                // sees it.
                QLocale::setDefault(wanted);
                const QString comment = type.comment();
                QLocale::setDefault(previous);
                return comment;
            }
            if (index.column() == 3) {
                // Dates use the default locale's short format.
                return QLocale().toString(lastModified(index), QLocale::ShortFormat);
            }
        }
        return QFileSystemModel::data(index, role);
    }

private:
    QMimeDatabase m_types;
};

// The system's file icons, or the style's folder and file icons where the
// desktop offers no icon theme.
class ExplorerIcons final : public QFileIconProvider {
public:
    QIcon icon(const QFileInfo& info) const override
    {
        const QIcon themed = QFileIconProvider::icon(info);
        // A theme can hand back an icon with no pixmaps at any size; only an icon with at least
        // one size counts as themed.
        if (!themed.isNull() && !themed.availableSizes().isEmpty()) {
            return themed;
        }
        return QApplication::style()->standardIcon(info.isDir() ? QStyle::SP_DirIcon : QStyle::SP_FileIcon);
    }
};

// Takes a drag only when accepts(source) says so and hands a drop to
// dropped(source). A drop is always a copy: the view the drag came from
// never removes its items because of it (the commands do that).
template <typename View> class DropTarget final : public View {
public:
    // Left empty, accepts makes the view refuse every drag; dropped may be empty, and the drop is
    // then still accepted but nothing is reported.
    std::function<bool(const QObject*)> accepts;
    std::function<void(const QObject*)> dropped;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override { take(*event); }
    void dragMoveEvent(QDragMoveEvent* event) override { take(*event); }
    void dropEvent(QDropEvent* event) override
    {
        // dropped is only told about drops that take() accepted, so the source has passed
        // accepts().
        if (take(*event) && dropped) {
            dropped(event->source());
        }
    }

private:
    bool take(QDropEvent& event)
    {
        // The source must offer a copy; the action is then forced to a copy even if the user chose
        // a move, so the dragging view's default handling removes nothing.
        if (accepts && accepts(event.source()) && (event.possibleActions() & Qt::CopyAction)) {
            event.setDropAction(Qt::CopyAction);
            event.accept();
            return true;
        }
        event.ignore();
        return false;
    }
};

// The places drop-down reads the mounted volumes anew each time it opens.
class PlacesBox final : public QComboBox {
public:
    std::function<void()> beforePopup;
    void showPopup() override
    {
        // The items are rebuilt before the base class opens the list, so the pop-up shows the
        // volumes mounted at this moment.
        if (beforePopup) {
            beforePopup();
        }
        QComboBox::showPopup();
    }
};

QLabel* captionStrip(const QString& caption)
{
    auto* strip = new QLabel(caption);
    // The dynamic property marks the label as a caption strip, so that style sheets or other code
    // can select it.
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
    // A null entry in actions becomes a separator.
    for (QAction* action : actions) {
        if (action == nullptr) {
            bar->addSeparator();
        } else {
            bar->addAction(action);
        }
    }
    return bar;
}

// The pane's layout is always a QVBoxLayout; createExplorerPane casts it back to pass a stretch
// factor.
QWidget* pane(const char* name)
{
    auto* widget = new QWidget;
    widget->setObjectName(QString::fromLatin1(name));
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    return widget;
}

// Without text the button shows only its icon; with text the caption sits beside the icon.
QToolButton* addButton(const char* name, const QString& hint, const QIcon& icon, const QString& text = {})
{
    auto* button = new QToolButton;
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(icon);
    if (!text.isEmpty()) {
        button->setText(text);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    button->setIconSize(QSize(16, 16));
    button->setMinimumSize(QSize(28, 28));
    setHint(button, hint);
    return button;
}

} // namespace

SelectionPage::SelectionPage(const QList<QAction*>& explorerActions, const QList<QAction*>& toolbarActions,
                             const QList<QAction*>& popupActions, QAction* search, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("TabDirList"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setObjectName(QStringLiteral("SplitterDirList"));
    // Neither pane can be collapsed to zero; each keeps the minimum width set in its create
    // function.
    m_splitter->setChildrenCollapsible(false);
    layout->addWidget(m_splitter);
    m_splitter->addWidget(createExplorerPane(explorerActions, search));
    m_splitter->addWidget(createListPane(toolbarActions, popupActions));
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    // The splitter has no real width yet, so setPnlLeftWidth uses 366 + 200 as the total.
    setPnlLeftWidth(366);
    // The volumes must be read before showFolder, because showFolder rebuilds the places from
    // m_volumes.
    m_volumes = app::MountedVolumes();
    showFolder(QDir::homePath());
}

QWidget* SelectionPage::createExplorerPane(const QList<QAction*>& explorerActions, QAction* search)
{
    QWidget* left = pane("PnlLeft");
    left->setMinimumWidth(100);
    QToolBar* bar = toolBar("Left", explorerActions);
    auto* places = new PlacesBox;
    places->setObjectName(QStringLiteral("CbxShell"));
    places->setMaxVisibleItems(15);
    places->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    places->setMinimumContentsLength(14);
    // The drop-down takes the bar's free width, so that a place's caption
    // ("Persönlicher Ordner (/home/anna)") shows whole where it can.
    places->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The lambda keeps this, so the combo box must not outlive the page; as a child of the page it
    // does not.
    places->beforePopup = [this] {
        m_volumes = app::MountedVolumes();
        rebuildPlaces();
    };
    setHint(places, QStringLiteral("Ordner wählen"));
    // activated is only sent for a choice by the user; rebuildPlaces blocks the box's signals
    // while refilling.
    connect(places, &QComboBox::activated, this, [this](int index) {
        const QString folder = m_placesBox->itemData(index).toString();
        showFolder(folder);
    });
    m_placesBox = places;
    // The places box goes before the first action, so it leads the bar; an empty bar simply gets
    // it.
    if (!bar->actions().isEmpty()) {
        bar->insertWidget(bar->actions().first(), places);
    } else {
        bar->addWidget(places);
    }
    left->layout()->addWidget(bar);
    left->layout()->addWidget(captionStrip(QStringLiteral("Datei-Explorer")));
    m_path = namedLabel("LblPath", QString());
    m_path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_path->setMinimumWidth(20);
    left->layout()->addWidget(m_path);

    m_model = new ExplorerModel(this);
    // One static icon provider serves every model and outlives them all.
    static ExplorerIcons icons;
    m_model->setIconProvider(&icons);
    // NoDot removes "." but keeps "..", so activating ".." goes up one folder; openItem cleans the
    // path.
    m_model->setFilter(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDot);
    m_model->setReadOnly(true);
    // The model loads folders asynchronously, so a pending search is tried again whenever loading
    // ends or rows arrive.
    connect(m_model, &QFileSystemModel::directoryLoaded, this, [this] { trySearch(); });
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this] { trySearch(); });

    // Activating a file does nothing; only folders are entered.
    const auto openItem = [this](const QModelIndex& index) {
        if (m_model->isDir(index)) {
            showFolder(QDir::cleanPath(m_model->filePath(index)));
        }
    };
    const auto acceptsRows = [this](const QObject* source) { return explorerAcceptsDragFrom(source); };
    const auto rowsDropped = [this](const QObject* source) { dropOnExplorer(source); };

    auto* iconView = new DropTarget<QListView>;
    iconView->setObjectName(QStringLiteral("ShellListIcons"));
    iconView->accepts = acceptsRows;
    iconView->dropped = rowsDropped;
    iconView->setModel(m_model);
    iconView->setResizeMode(QListView::Adjust);
    iconView->setWrapping(true);
    m_iconView = iconView;
    auto* details = new DropTarget<QTreeView>;
    details->setObjectName(QStringLiteral("ShellListDetails"));
    details->accepts = acceptsRows;
    details->dropped = rowsDropped;
    details->setModel(m_model);
    details->setRootIsDecorated(false);
    details->setItemsExpandable(false);
    details->setUniformRowHeights(true);
    details->setSortingEnabled(true);
    details->sortByColumn(0, Qt::AscendingOrder);
    details->header()->setStretchLastSection(false);
    details->setColumnWidth(0, 150);
    details->setColumnWidth(1, 60);
    details->setColumnWidth(2, 130);
    details->setColumnWidth(3, 110);
    m_detailView = details;
    // Both views share the details view's selection model, so switching the view style keeps the
    // selection.
    m_iconView->setSelectionModel(m_detailView->selectionModel());
    for (QAbstractItemView* view :
         {static_cast<QAbstractItemView*>(m_iconView), static_cast<QAbstractItemView*>(m_detailView)}) {
        // Both views get the same settings: read-only, multi-row selection, copy drags both ways
        // and no drop indicator.
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->setDragEnabled(true);
        view->setAcceptDrops(true);
        view->setDropIndicatorShown(false);
        view->setDragDropMode(QAbstractItemView::DragDrop);
        view->setDefaultDropAction(Qt::CopyAction);
        connect(view, &QAbstractItemView::activated, this, openItem);
    }
    m_shellList = new QStackedWidget;
    m_shellList->setObjectName(QStringLiteral("ShellList"));
    m_shellList->addWidget(m_iconView);
    m_shellList->addWidget(m_detailView);
    // The page starts in details view (style 3).
    setViewStyle(3);

    auto* buttons = new QVBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    QStyle* style = QApplication::style();
    QToolButton* addDir = addButton("BtnAddDir", QStringLiteral("Komplettes Verzeichnis oder Laufwerk hinzufügen"),
                                    style->standardIcon(QStyle::SP_DirIcon));
    QToolButton* addFile =
        addButton("BtnAddFile", QStringLiteral("Einzelne Datei hinzufügen"), style->standardIcon(QStyle::SP_FileIcon));
    QToolButton* addWildcards = addButton("BtnAddWildcards", QStringLiteral("Dateityp der markierten Datei hinzufügen"),
                                          QIcon(), QStringLiteral("*.?"));
    auto* searchButton = new QToolButton;
    searchButton->setObjectName(QStringLiteral("BtnSearch"));
    searchButton->setDefaultAction(search);
    searchButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    searchButton->setIconSize(QSize(16, 16));
    searchButton->setMinimumSize(QSize(28, 28));
    searchButton->setToolTip(QStringLiteral("Eintrag suchen (Strg+F)"));
    searchButton->setStatusTip(QStringLiteral("Eintrag suchen (Strg+F)"));
    // setDefaultAction copies the action's tooltip to the button, and so does every later change
    // of the action; this handler puts the button's own text back each time.
    connect(search, &QAction::changed, searchButton, [searchButton] {
        searchButton->setToolTip(QStringLiteral("Eintrag suchen (Strg+F)"));
        searchButton->setStatusTip(QStringLiteral("Eintrag suchen (Strg+F)"));
    });
    connect(addDir, &QToolButton::clicked, this, [this] { Q_EMIT addRequested(app::AddButton::Dir); });
    connect(addFile, &QToolButton::clicked, this, [this] { Q_EMIT addRequested(app::AddButton::File); });
    connect(addWildcards, &QToolButton::clicked, this, [this] { Q_EMIT addRequested(app::AddButton::Wildcards); });
    buttons->addStretch(1);
    for (QToolButton* button : {addDir, addFile, addWildcards, searchButton}) {
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // All four buttons take the width of the "*.?" button, but at least 32 pixels, so they
        // line up in one column.
        button->setFixedWidth(std::max(32, addWildcards->sizeHint().width()));
        buttons->addWidget(button);
    }
    buttons->addStretch(1);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(3);
    row->addWidget(m_shellList, 1);
    row->addLayout(buttons);
    // The cast relies on pane() having made a QVBoxLayout, because only that can take the stretch
    // of 1 for this row.
    static_cast<QVBoxLayout*>(left->layout())->addLayout(row, 1);
    return left;
}

QWidget* SelectionPage::createListPane(const QList<QAction*>& toolbarActions, const QList<QAction*>& popupActions)
{
    QWidget* right = pane("PnlRight");
    right->setMinimumWidth(25);
    right->layout()->addWidget(toolBar("Right", toolbarActions));
    right->layout()->addWidget(captionStrip(QStringLiteral("Zu sichernde Daten")));
    auto* list = new DropTarget<QTreeWidget>;
    // The list only takes drags from the two explorer views, and the explorer only takes drags
    // from the list.
    list->accepts = [this](const QObject* source) { return listAcceptsDragFrom(source); };
    list->dropped = [this](const QObject* source) { dropOnList(source); };
    m_list = list;
    m_list->setObjectName(QStringLiteral("ListView"));
    m_list->setHeaderLabels({QStringLiteral("Pfad"), QStringLiteral("Auswahl"), QStringLiteral("Bemerkung")});
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setUniformRowHeights(true);
    m_list->setDragEnabled(true);
    m_list->setAcceptDrops(true);
    m_list->setDropIndicatorShown(false);
    m_list->setDragDropMode(QAbstractItemView::DragDrop);
    m_list->setDefaultDropAction(Qt::CopyAction);
    setHint(m_list, QStringLiteral("Rechte Maustaste: Kontextmenü"));
    m_list->header()->setSectionsClickable(true);
    m_list->header()->setSortIndicatorShown(true);
    m_list->header()->setStretchLastSection(true);
    setColumnWidths({180, 60, 100});
    // The viewport is watched for resizes, so the columns are fitted into the visible width again
    // each time.
    m_list->viewport()->installEventFilter(this);
    m_list->setTextElideMode(Qt::ElideMiddle); // a long path keeps its start and its last folders
    connect(m_list->header(), &QHeaderView::sectionClicked, this, &SelectionPage::headerClicked);
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, &SelectionPage::selectionChanged);
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { Q_EMIT editRequested(); });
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
    // The menu opens at the click point mapped from viewport coordinates to screen coordinates.
    connect(m_list, &QWidget::customContextMenuRequested, this,
            [this, popup](const QPoint& at) { popup->popup(m_list->viewport()->mapToGlobal(at)); });
    // What a new user sees in the empty list: how it gets its first rows.
    m_emptyHint = new QLabel(QStringLiteral("Noch keine Daten ausgewählt.\n\nMarkieren Sie links im Datei-Explorer "
                                            "einen Ordner und klicken Sie auf \u201eKomplettes Verzeichnis oder "
                                            "Laufwerk hinzufügen\u201c, oder ziehen Sie ihn hierher."),
                             m_list->viewport());
    m_emptyHint->setObjectName(QStringLiteral("LblListEmpty"));
    m_emptyHint->setWordWrap(true);
    m_emptyHint->setAlignment(Qt::AlignCenter);
    m_emptyHint->setForegroundRole(QPalette::PlaceholderText);
    // Clicks, the pop-up menu and drops go to the list.
    m_emptyHint->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The viewport's own layout keeps the hint centred with 16 pixels of margin as the list is
    // resized.
    auto* hintLayout = new QVBoxLayout(m_list->viewport());
    hintLayout->setContentsMargins(16, 16, 16, 16);
    hintLayout->addWidget(m_emptyHint);
    right->layout()->addWidget(m_list);
    return right;
}

void SelectionPage::showRows(const QList<app::SelectionEntry>& rows, const QList<int>& selected, int current,
                             app::ListSort sort)
{
    // Signals are blocked during the refill, so clearing and reselecting do not send
    // selectionChanged for each row.
    const QSignalBlocker blocker(m_list);
    m_list->setUpdatesEnabled(false);
    m_list->clear();
    for (const app::SelectionEntry& entry : rows) {
        auto* item = new QTreeWidgetItem(m_list);
        for (int column = 0; column < 3; ++column) {
            item->setText(column, app::ColumnText(entry, column));
        }
        // The whole path and comment, however narrow their columns.
        item->setToolTip(0, item->text(0));
        item->setToolTip(2, item->text(2));
    }
    if (current >= 0 && current < m_list->topLevelItemCount()) {
        // The current row is set without changing the selection; the selection is then built only
        // from selected.
        m_list->setCurrentItem(m_list->topLevelItem(current), 0, QItemSelectionModel::NoUpdate);
    }
    for (const int row : selected) {
        // Row numbers outside the list give a null item and are skipped.
        if (QTreeWidgetItem* item = m_list->topLevelItem(row)) {
            item->setSelected(true);
        }
    }
    if (current >= 0 && current < m_list->topLevelItemCount()) {
        m_list->scrollToItem(m_list->topLevelItem(current));
    }
    // A direction of 1 means ascending, and any other value means descending.
    m_list->header()->setSortIndicator(sort.column, sort.direction == 1 ? Qt::AscendingOrder : Qt::DescendingOrder);
    // The hint is shown only when there are no rows.
    m_emptyHint->setVisible(rows.isEmpty());
    m_list->setUpdatesEnabled(true);
}

QList<int> SelectionPage::selectedRows() const
{
    QList<int> rows;
    const QList<QTreeWidgetItem*> items = m_list->selectedItems();
    for (QTreeWidgetItem* item : items) {
        // The rows come back in ascending order, whatever the order of selection.
        rows.append(m_list->indexOfTopLevelItem(item));
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

int SelectionPage::currentRow() const
{
    QTreeWidgetItem* item = m_list->currentItem();
    // Without a current item the result is -1.
    return item != nullptr ? m_list->indexOfTopLevelItem(item) : -1;
}

std::array<int, 3> SelectionPage::columnWidths() const
{
    return {m_list->columnWidth(0), m_list->columnWidth(1), m_list->columnWidth(2)};
}

void SelectionPage::setColumnWidths(const std::array<int, 3>& widths)
{
    for (int column = 0; column < 3; ++column) {
        // A width of 0 or less keeps the column's present width.
        if (widths[static_cast<std::size_t>(column)] > 0) {
            m_list->setColumnWidth(column, widths[static_cast<std::size_t>(column)]);
        }
    }
    fitColumnsIntoList();
}

// The comment column keeps some room inside the list's edge: the path column
// (elided in its middle, whole in its tool tip) gives way for it, so no
// column starts beyond what is seen.
void SelectionPage::fitColumnsIntoList()
{
    constexpr int kCommentRoom = 90;
    constexpr int kPathMinimum = 60;
    const int room = m_list->viewport()->width();
    const int path = m_list->columnWidth(0);
    const int selection = m_list->columnWidth(1);
    // Example: room 400, path 300 and selection 60 give 450 > 400, so the path shrinks to 400 - 60
    // - 90 = 250; with room 150 the path stays at the 60-pixel minimum.
    if (path + selection + kCommentRoom > room) {
        m_list->setColumnWidth(0, std::max(kPathMinimum, room - selection - kCommentRoom));
    }
}

bool SelectionPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list->viewport() && event->type() == QEvent::Resize) {
        fitColumnsIntoList();
    }
    // The filter never consumes an event, so the viewport still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

int SelectionPage::pnlLeftWidth() const
{
    // value(0) gives 0 when the splitter has no sizes.
    return m_splitter->sizes().value(0);
}

void SelectionPage::setPnlLeftWidth(int width)
{
    // The total is at least the left width plus 200, so the list pane keeps room: a splitter 300
    // wide with width 366 gives sizes 366 and 200.
    const int total = std::max(m_splitter->width(), width + 200);
    m_splitter->setSizes({width, total - width});
}

void SelectionPage::showFolder(const QString& folder)
{
    // Any pending search is dropped even when the folder is refused, so searchEntry sets it only
    // after this call.
    m_pendingSearch.clear();
    if (folder.isEmpty() || !QDir(folder).exists()) {
        return;
    }
    const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
    // Listing a folder needs it to be readable, and entering it needs it to be executable; without
    // either the folder is reported and the view stays where it was.
    if (!QFileInfo(clean).isReadable() || !QFileInfo(clean).isExecutable()) {
        Q_EMIT folderError(QStringLiteral("Auf den Ordner \"%1\" kann nicht zugegriffen werden.").arg(clean));
        return;
    }
    // setRootPath starts the asynchronous loading; the rows arrive later through directoryLoaded
    // and rowsInserted.
    const QModelIndex root = m_model->setRootPath(clean);
    m_iconView->setRootIndex(root);
    m_detailView->setRootIndex(root);
    m_detailView->selectionModel()->clear();
    m_folder = clean;
    // The label above the lists names the folder they show.
    m_path->setText(app::WithTrailingSlash(clean));
    m_path->setToolTip(m_path->text());
    // The folder enters the recent list before the places are rebuilt, so it can appear among them
    // at once.
    m_recent.add(clean);
    rebuildPlaces();
    Q_EMIT folderChanged(clean);
}

QString SelectionPage::currentFolder() const
{
    return m_folder;
}

void SelectionPage::goUp()
{
    QDir folder(currentFolder());
    // cdUp fails at the root, and the view then stays put.
    if (folder.cdUp()) {
        showFolder(folder.absolutePath());
    }
}

void SelectionPage::setViewStyle(int style)
{
    // Styles outside 0 to 3 are clamped: 0 shows large icons, 1 a list flowing left to right in a
    // 150 by 22 grid, 2 a list flowing top to bottom, and 3 the details view.
    m_viewStyle = std::clamp(style, 0, 3);
    if (m_viewStyle == 3) {
        m_shellList->setCurrentWidget(m_detailView);
    } else {
        if (m_viewStyle == 0) {
            m_iconView->setViewMode(QListView::IconMode);
            m_iconView->setFlow(QListView::LeftToRight);
            m_iconView->setIconSize(QSize(32, 32));
            m_iconView->setGridSize(QSize(96, 72));
            m_iconView->setWordWrap(true);
        } else {
            m_iconView->setViewMode(QListView::ListMode);
            m_iconView->setFlow(m_viewStyle == 1 ? QListView::LeftToRight : QListView::TopToBottom);
            m_iconView->setIconSize(QSize(16, 16));
            m_iconView->setGridSize(m_viewStyle == 1 ? QSize(150, 22) : QSize());
            m_iconView->setWordWrap(false);
        }
        m_iconView->setWrapping(true);
        m_iconView->setMovement(QListView::Static);
        m_iconView->setDragEnabled(true);
        m_shellList->setCurrentWidget(m_iconView);
    }
    // Focus given to the stack goes to the view that is showing.
    m_shellList->setFocusProxy(activeView());
}

QAbstractItemView* SelectionPage::activeView() const
{
    return m_viewStyle == 3 ? static_cast<QAbstractItemView*>(m_detailView) : m_iconView;
}

QList<app::ExplorerItem> SelectionPage::selectedExplorerItems() const
{
    // selectedRows(0) gives one index per fully selected row; they are ordered by model row, not
    // by the order of selection.
    QModelIndexList indexes = activeView()->selectionModel()->selectedRows(0);
    std::sort(indexes.begin(), indexes.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QList<app::ExplorerItem> items;
    for (const QModelIndex& index : std::as_const(indexes)) {
        items.append({QDir::cleanPath(m_model->filePath(index)), m_model->fileName(index), m_model->isDir(index)});
    }
    return items;
}

bool SelectionPage::selectExplorerItem(const QString& caption)
{
    // Only rows the model has loaded are searched, so the result is false until the folder is
    // read; trySearch repeats the search as rows arrive.
    const QModelIndex root = m_model->index(m_folder);
    for (int row = 0; row < m_model->rowCount(root); ++row) {
        const QModelIndex index = m_model->index(row, 0, root);
        // The name is compared case-insensitively, and the first match wins.
        if (m_model->fileName(index).compare(caption, Qt::CaseInsensitive) == 0) {
            QAbstractItemView* view = activeView();
            view->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
            view->scrollTo(index);
            return true;
        }
    }
    return false;
}

void SelectionPage::searchEntry(const QString& folder, const QString& caption)
{
    if (!QDir(folder).exists()) {
        return;
    }
    showFolder(folder);
    // showFolder may refuse the folder, and the caption must not then be searched in the folder
    // still shown.
    if (QDir::cleanPath(QDir(folder).absolutePath()) != m_folder) {
        return;
    }
    m_pendingSearch = caption;
    trySearch();
}

void SelectionPage::trySearch()
{
    // A found entry ends the search; otherwise the caption waits for the next load signal or the
    // next showFolder.
    if (!m_pendingSearch.isEmpty() && selectExplorerItem(m_pendingSearch)) {
        m_pendingSearch.clear();
    }
}

void SelectionPage::rebuildPlaces()
{
    m_places = app::ExplorerPlaces(QDir::homePath(), m_volumes, m_recent.entries());
    const QSignalBlocker blocker(m_placesBox);
    m_placesBox->clear();
    QStyle* style = QApplication::style();
    for (const app::ExplorerPlace& place : std::as_const(m_places)) {
        // The home folder and the root get their own icons, and every other place gets a plain
        // folder icon.
        const QIcon icon = place.folder == QDir::homePath()     ? style->standardIcon(QStyle::SP_DirHomeIcon)
                           : place.folder == QLatin1String("/") ? style->standardIcon(QStyle::SP_DriveHDIcon)
                                                                : style->standardIcon(QStyle::SP_DirIcon);
        m_placesBox->addItem(icon, place.caption, place.folder);
    }
    // A folder that is not among the places gives -1, which leaves the box with no current item.
    const int index = m_placesBox->findData(m_folder);
    m_placesBox->setCurrentIndex(index);
    m_placesBox->setToolTip(m_folder);
}

bool SelectionPage::listAcceptsDragFrom(const QObject* source) const
{
    return source != nullptr && (source == m_iconView || source == m_detailView);
}

bool SelectionPage::explorerAcceptsDragFrom(const QObject* source) const
{
    return source != nullptr && source == m_list;
}

bool SelectionPage::dropOnList(const QObject* source)
{
    if (!listAcceptsDragFrom(source)) {
        return false;
    }
    // A drop from the explorer asks for the same addition as the "Einzelne Datei hinzufügen"
    // button.
    Q_EMIT addRequested(app::AddButton::File);
    return true;
}

bool SelectionPage::dropOnExplorer(const QObject* source)
{
    if (!explorerAcceptsDragFrom(source)) {
        return false;
    }
    // A drop of list rows on the explorer asks for them to be deleted; the dragging view does not
    // remove them itself.
    Q_EMIT deleteRequested();
    return true;
}

void SelectionPage::focusShellList()
{
    // The places box gets focus first, and the visible view takes it right after.
    m_placesBox->setFocus(Qt::OtherFocusReason);
    activeView()->setFocus(Qt::OtherFocusReason);
}

} // namespace ui
