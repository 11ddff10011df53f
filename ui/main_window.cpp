// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main_window.h"

#include "app/app_error.h"
#include "app/backup_run.h"
#include "app/backup_target.h"
#include "app/engine_strings.h"
#include "app/keyring.h"
#include "app/message_service.h"
#include "app/remote_upload_step.h"
#include "app/secrets.h"
#include "app/split_parts.h"
#include "app/version.h"
#include "ui/base_form.h"
#include "ui/control_factory.h"
#include "ui/elided_label.h"
#include "ui/entry_dialogs.h"
#include "ui/help_window.h"
#include "ui/profile_binding.h"
#include "ui/profile_pages.h"
#include "ui/progress_dialog.h"
#include "ui/report_view.h"
#include "ui/restore_page.h"
#include "ui/run_outcome_line.h"
#include "ui/scheduler_dialog.h"
#include "ui/selection_page.h"
#include "ui/settings_dialog.h"
#include "ui/shutdown_dialog.h"
#include "ui/window_backup.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPainter>
#include <QProcessEnvironment>
#include <QScreen>
#include <QScrollArea>
#include <QSessionManager>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace ui {

namespace {

constexpr int HintPanelWidth = 250;
constexpr int DefaultWidth = 841;
constexpr int DefaultHeight = 586;

struct ActionInfo {
    const char* name;
    const char* caption;
    const char* hint;
    QKeySequence shortcut;
};

// Every command of the window: one action shared by menus, toolbars and
// pop-up menus.
const ActionInfo Actions[] = {
    {"ActFileNew", "Neu", "Neues Sicherungsprofil erstellen", {}},
    {"ActFileLoad", "Öffnen", "Sicherungsprofil öffnen", QKeySequence(Qt::CTRL | Qt::Key_O)},
    {"ActFileSave", "Profil speichern", "Sicherungsprofil speichern", QKeySequence(Qt::CTRL | Qt::Key_S)},
    {"ActFileSaveAs", "Speichern unter", "Sicherungsprofil speichern unter", {}},
    {"ActFileClose", "Schließen", "Programm beenden", {}},
    {"ActFileRestore", "Wiederherstellen", "Dateien aus einer Sicherung wiederherstellen",
     QKeySequence(Qt::CTRL | Qt::Key_R)},
    {"ActEditExecute", "Sicherung starten", "Sicherung starten", QKeySequence(Qt::CTRL | Qt::Key_B)},
    {"ActExtrasOptions", "Einstellungen...", "Einstellungen...", {}},
    {"ActExtrasScheduler", "&Zeitgesteuerte Sicherung...", "Zeitgesteuerte Sicherung planen", {}},
    {"ActHelpHelp", "&Hilfe", "Hilfe", QKeySequence(Qt::Key_F1)},
    {"ActHelpHomepage", "&Kastello-Homepage", "Kastello-Homepage", {}},
    {"ActHelpPdf", "&PDF-Handbuch", "PDF-Handbuch anzeigen", {}},
    {"ActInsert", "Eintrag hinzufügen", "Eintrag hinzufügen", QKeySequence(Qt::Key_Insert)},
    {"ActDuplicate", "Eintrag duplizieren", "Eintrag duplizieren", QKeySequence(Qt::CTRL | Qt::Key_D)},
    {"ActDelete", "Eintrag entfernen", "Eintrag entfernen", QKeySequence(Qt::CTRL | Qt::Key_Delete)},
    {"ActEditItem", "Eintrag bearbeiten", "Eintrag bearbeiten", QKeySequence(Qt::Key_F2)},
    {"ActCheck", "Verzeichnisse überprüfen", "Verzeichnisse überprüfen", QKeySequence(Qt::CTRL | Qt::Key_U)},
    {"ActGoUp", "Aufwärts", "Aufwärts", {}},
    {"ActDisplayLargeIcons", "Große Symbole", "Große Symbole", {}},
    {"ActDisplaySmallIcons", "Kleine Symbole", "Kleine Symbole", {}},
    {"ActDisplayListe", "Liste", "Liste", {}},
    {"ActDisplayDetails", "Details", "Details", {}},
    {"ActSaveBericht", "Protokoll speichern", "Protokoll als Datei speichern", {}},
    {"ActCopyBericht", "Kopieren", "Protokoll in die Zwischenlage kopieren", {}},
    {"ActCopyFileList", "", "Liste in Zwischenablage kopieren", {}},
    {"MnuSearch", "Eintrag suchen", "Eintrag suchen", QKeySequence(Qt::CTRL | Qt::Key_F)},
};

// Items of the navigation bar, each selecting the page of its index.
const char* const NavigationItems[] = {"Verz.-/Dateiauswahl", "Profileinstellungen", "Erw. Einstellungen", "Protokoll",
                                       "Wiederherstellen"};

// The section (anchor) of the help file that describes each page.
const char* const PageHelpSections[] = {"auswahl", "profil", "erweitert", "protokoll", "wiederherstellen"};
// The section of the settings dialog.
const char* const SettingsHelpSection = "einstellungen";

class SystemClipboard final : public app::ClipboardService {
public:
    void setText(const QString& text) override { QGuiApplication::clipboard()->setText(text); }
};

QIcon standardIcon(QStyle::StandardPixmap pixmap)
{
    return QApplication::style()->standardIcon(pixmap);
}

// The glyphs of the explorer's four views (0 large icons, 1 small icons,
// 2 list, 3 details), drawn so that each view has its own picture.
QIcon viewIcon(int view)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    const QColor ink(40, 70, 130);
    switch (view) {
    case 0:
        for (const QPoint at : {QPoint(1, 1), QPoint(9, 1), QPoint(1, 9), QPoint(9, 9)}) {
            painter.fillRect(QRect(at, QSize(6, 6)), ink);
        }
        break;
    case 1:
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 2; ++column) {
                painter.fillRect(QRect(1 + column * 8, 2 + row * 5, 3, 3), ink);
                painter.fillRect(QRect(5 + column * 8, 3 + row * 5, 2, 1), ink);
            }
        }
        break;
    case 2:
        for (int row = 0; row < 4; ++row) {
            painter.fillRect(QRect(1, 1 + row * 4, 2, 2), ink);
            painter.fillRect(QRect(4, 2 + row * 4, 10, 1), ink);
        }
        break;
    default:
        painter.fillRect(QRect(0, 1, 16, 2), ink);
        for (int row = 1; row < 4; ++row) {
            painter.fillRect(QRect(1, 1 + row * 4, 2, 2), ink);
            painter.fillRect(QRect(4, 2 + row * 4, 5, 1), ink);
            painter.fillRect(QRect(11, 2 + row * 4, 4, 1), ink);
        }
        break;
    }
    return QIcon(pixmap);
}

// A magnifying glass for "Eintrag suchen" where the desktop has no icon theme.
QIcon searchIcon()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(40, 70, 130), 2));
    painter.drawEllipse(QRectF(2, 2, 8, 8));
    painter.setPen(QPen(QColor(40, 70, 130), 3, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(10, 10), QPointF(14, 14));
    return QIcon(pixmap);
}

} // namespace

MainWindow::MainWindow(app::MessageService& messages, app::FileDialogService& dialogs, app::SecretStore& secrets,
                       app::StartupEnvironment environment, QWidget* parent)
    : QMainWindow(parent), m_messages(messages), m_dialogs(dialogs), m_secrets(secrets),
      m_controller(messages, dialogs, secrets, std::move(environment)),
      m_taskInstaller(std::make_unique<app::scheduler::TaskInstaller>(
          app::scheduler::UserSchedulerConfig(QProcessEnvironment::systemEnvironment()), m_schedulerRunner)),
      m_schedule(std::make_unique<app::scheduler::ProfileSchedule>(*m_taskInstaller)),
      m_openUrl([](const QUrl& address) { return QDesktopServices::openUrl(address); })
{
    setObjectName(QStringLiteral("FrmMain"));
    setWindowTitle(app::ProductName());
    createActions();
    createMenus();
    createToolBar();

    m_pages = new QStackedWidget;
    m_pages->setObjectName(QStringLiteral("PC"));
    // Names of actions, "" for a separator.
    const auto actions = [this](std::initializer_list<const char*> names) {
        QList<QAction*> list;
        for (const char* name : names) {
            list.append(*name == '\0' ? nullptr : action(QString::fromLatin1(name)));
        }
        return list;
    };
    m_selection = new SelectionPage(
        actions(
            {"ActGoUp", "", "ActDisplayLargeIcons", "ActDisplaySmallIcons", "ActDisplayListe", "ActDisplayDetails"}),
        actions({"ActInsert", "ActDelete", "ActDuplicate", "ActEditItem", "", "ActCheck", "ActCopyFileList"}),
        actions({"ActInsert", "ActDuplicate", "ActDelete", "ActEditItem", "MnuSearch", "", "ActCheck"}),
        action(QStringLiteral("MnuSearch")));
    m_pages->addWidget(m_selection);
    m_pages->addWidget(createProfilePage());
    m_pages->addWidget(createAdvancedPage());
    m_report = new ReportView(actions({"ActSaveBericht", "ActCopyBericht"}));
    m_pages->addWidget(m_report);
    m_restore = new RestorePage(messages, dialogs);
    m_pages->addWidget(m_restore);
    connect(m_restore, &RestorePage::archiveChanged, this, [this] { showEditor(); });
    m_report->setHistoryHandler([this](const QString& file) { showHistoryEntry(file); });
    connect(m_restore, &RestorePage::reportReady, this, [this](const app::ReportPage& page) {
        m_shownHistoryFile.clear();
        m_reports.showOther(page);
        m_report->showReport(m_reports.page());
    });
    // The pages use a smaller type than menus and bars, so that page 1
    // shows all its groups at the default size.
    QFont pageFont = m_pages->font();
    pageFont.setPointSizeF(std::max(8.0, pageFont.pointSizeF() - 1.0));
    m_pageFont = pageFont;
    setFontOfTree(*m_pages, m_pageFont);
    showDatesIn(*m_pages, m_controller.editor().locale());

    m_navSplitter = new QSplitter(Qt::Horizontal);
    m_navSplitter->setObjectName(QStringLiteral("SplitterNavBar"));
    m_navSplitter->setChildrenCollapsible(false);
    m_navSplitter->addWidget(createNavigation());
    m_navBar->setFont(pageFont);
    m_outcome = new RunOutcomeLine;
    m_outcome->addStatusTo(*statusBar());
    connect(m_outcome, &RunOutcomeLine::reportRequested, this, [this] { showPage(app::MainPage::Protokoll); });
    m_navSplitter->addWidget(m_outcome->above(m_pages));
    m_navSplitter->setStretchFactor(0, 0);
    m_navSplitter->setStretchFactor(1, 1);
    // The navigation bar starts wide enough for its captions (at least 133),
    // measured in bold so that the current item's frame never elides one.
    QFont boldFont = m_navBar->font();
    boldFont.setBold(true);
    const QFontMetrics boldMetrics(boldFont);
    int navBarWidth = 133;
    for (int row = 0; row < m_navBar->count(); ++row) {
        navBarWidth = std::max(navBarWidth, boldMetrics.horizontalAdvance(m_navBar->item(row)->text()) + 24);
    }
    m_controller.settings().NavBar = navBarWidth;
    m_navSplitter->setSizes({navBarWidth, DefaultWidth - navBarWidth});
    setCentralWidget(m_navSplitter);
    createStatusBar();
    connect(m_pages, &QStackedWidget::currentChanged, this, &MainWindow::pageChanged);

    resize(DefaultWidth, DefaultHeight);
    setMinimumSize(671, 400);

    m_backup = std::make_unique<WindowBackup>(this, messages, dialogs, *this);
    m_controller.setBackupRunner([this](app::MainController& controller) {
        // The automatic backup of start-up runs after the settings and the
        // profile are read: the window shows both before the run.
        applyStartupSettings();
        showEditor();
        m_outcome->clear();
        const app::RunOutcome outcome = m_backup->run(controller);
        if (const auto& result = m_backup->backupRunner().lastRun()) {
            m_outcome->showResult(*result);
        }
        return outcome;
    });
    m_binding = std::make_unique<ProfileBinding>(*m_pages, m_controller.editor(), [this] { updateActions(); });

    m_list = std::make_unique<app::SelectionList>(m_controller.editor());
    connect(m_selection, &SelectionPage::selectionChanged, this, [this] {
        m_list->setSelection(m_selection->selectedRows(), m_selection->currentRow());
        updateActions();
    });
    connect(m_selection, &SelectionPage::headerClicked, this, [this](int column) {
        m_list->columnClick(column); // sorts by that column
        showSelectionList();
    });
    connect(m_selection, &SelectionPage::addRequested, this,
            [this](app::AddButton button) { guarded([this, button] { addFromExplorer(button); }); });
    connect(m_selection, &SelectionPage::deleteRequested, this, [this] { guarded([this] { deleteEntries(); }); });
    connect(m_selection, &SelectionPage::editRequested, this, [this] { guarded([this] { editEntry(); }); });
    connect(m_selection, &SelectionPage::folderError, this, [this](const QString& text) {
        m_messages.TaskMessageDlg(QStringLiteral("Ordner nicht lesbar"), text, app::MessageKind::Error, 0,
                                  app::MessageButton::Ok);
    });
    connect(m_selection, &SelectionPage::folderChanged, this,
            [this](const QString& folder) { m_controller.editor().fields().LastVisibleFolder = folder; });
    if (auto* button = m_pages->findChild<QAbstractButton*>(QStringLiteral("BtnZiel"))) {
        connect(button, &QAbstractButton::clicked, this, [this] { guarded([this] { chooseTarget(); }); });
    }
    if (auto* button = m_pages->findChild<QAbstractButton*>(QStringLiteral("BtnPlanen"))) {
        connect(button, &QAbstractButton::clicked, this, [this] { planScheduledRun(); });
    }
    if (auto* button = m_pages->findChild<QAbstractButton*>(QStringLiteral("BtnProtPath"))) {
        connect(button, &QAbstractButton::clicked, this, [this] { chooseReportFolder(); });
    }
    if (auto* button = m_pages->findChild<QAbstractButton*>(QStringLiteral("BtnRemoteTest"))) {
        connect(button, &QAbstractButton::clicked, this, [this] {
            guarded([this] { (void)app::TestRemoteConnection(m_controller.editor().fields(), m_messages); });
        });
    }
    if (auto* session = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // The session manager's quit is refused while a run is in progress.
        connect(session, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
            if (m_controller.queryEndSession()) {
                return;
            }
            if (manager.allowsInteraction()) {
                manager.cancel();
            }
        });
    }
    m_info = new SettingsDialog(messages, dialogs, this);
    connect(m_info, &SettingsDialog::helpRequested, this,
            [this] { guarded([this] { openHelp(QString::fromLatin1(SettingsHelpSection)); }); });
    // The look follows the dialog each time it closes.
    connect(m_info, &SettingsDialog::lookChosen, this, [this](bool native) {
        m_controller.settings().RadNative = native;
        showLook();
    });
    showPasswordPlace();
    showEditor();
}

MainWindow::~MainWindow() = default;

void MainWindow::createActions()
{
    for (const ActionInfo& info : Actions) {
        auto* act = new QAction(QString::fromUtf8(info.caption), this);
        act->setObjectName(QString::fromLatin1(info.name));
        act->setStatusTip(QString::fromUtf8(info.hint));
        act->setToolTip(QString::fromUtf8(info.hint));
        act->setShortcut(info.shortcut);
        addAction(act); // shortcuts work wherever the focus is in the window
    }
    action(QStringLiteral("ActFileNew"))->setIcon(standardIcon(QStyle::SP_FileIcon));
    action(QStringLiteral("ActFileLoad"))->setIcon(standardIcon(QStyle::SP_DialogOpenButton));
    action(QStringLiteral("ActFileSave"))->setIcon(standardIcon(QStyle::SP_DialogSaveButton));
    action(QStringLiteral("ActEditExecute"))->setIcon(standardIcon(QStyle::SP_MediaPlay));
    action(QStringLiteral("ActSaveBericht"))->setIcon(standardIcon(QStyle::SP_DialogSaveButton));
    action(QStringLiteral("ActCopyBericht"))->setIcon(standardIcon(QStyle::SP_FileDialogContentsView));
    action(QStringLiteral("ActGoUp"))->setIcon(standardIcon(QStyle::SP_FileDialogToParent));
    const std::pair<const char*, QStyle::StandardPixmap> icons[] = {
        {"ActCopyFileList", QStyle::SP_FileDialogContentsView},
        {"ActInsert", QStyle::SP_FileDialogNewFolder},
        {"ActDelete", QStyle::SP_TrashIcon},
        {"ActDuplicate", QStyle::SP_FileLinkIcon},
        {"ActEditItem", QStyle::SP_FileDialogInfoView},
        {"ActCheck", QStyle::SP_DialogApplyButton},
    };
    for (const auto& [name, pixmap] : icons) {
        action(QString::fromLatin1(name))->setIcon(standardIcon(pixmap));
    }

    auto* display = new QActionGroup(this);
    display->setExclusive(true);
    const char* const displayActions[] = {"ActDisplayLargeIcons", "ActDisplaySmallIcons", "ActDisplayListe",
                                          "ActDisplayDetails"};
    for (int tag = 0; tag < 4; ++tag) {
        QAction* act = action(QString::fromLatin1(displayActions[tag]));
        act->setCheckable(true);
        act->setData(tag);
        display->addAction(act);
    }
    action(QStringLiteral("ActDisplayDetails"))->setChecked(true);
    for (int tag = 0; tag < 4; ++tag) {
        action(QString::fromLatin1(displayActions[tag]))->setIcon(viewIcon(tag));
    }
    action(QStringLiteral("MnuSearch"))->setIcon(QIcon::fromTheme(QStringLiteral("edit-find"), searchIcon()));

    const auto on = [this](const char* name, auto handler) {
        connect(action(QString::fromLatin1(name)), &QAction::triggered, this, [this, handler] { guarded(handler); });
    };
    on("ActFileNew", [this] { newProfile(); });
    on("ActFileLoad", [this] { openProfile(); });
    on("ActFileSave", [this] { saveProfile(false); });
    on("ActFileSaveAs", [this] { saveProfile(true); });
    on("ActFileRestore", [this] { setCurrentPage(app::MainPage::Wiederherstellen); });
    on("ActEditExecute", [this] { startBackup(); });
    on("ActSaveBericht", [this] { saveReport(); });
    on("ActCopyBericht", [this] { copyReport(); });
    on("ActHelpHelp", [this] { openHelp(pageHelpSection()); });
    on("ActHelpHomepage", [this] { openHomepage(); });
    on("ActHelpPdf", [this] { openPdfManual(); });
    on("ActGoUp", [this] { m_selection->goUp(); });
    on("ActExtrasOptions", [this] { showSettingsDialog(SettingsDialog::Page::Allgemein); });
    on("ActExtrasScheduler", [this] { planScheduledRun(); });
    on("ActInsert", [this] { insertEntry(); });
    on("ActDuplicate", [this] { duplicateEntry(); });
    on("ActEditItem", [this] { editEntry(); });
    on("ActDelete", [this] { deleteEntries(); });
    on("MnuSearch", [this] { searchEntry(); });
    on("ActCheck", [this] { checkEntries(); });
    on("ActCopyFileList", [this] { copyFileList(); });
    for (const char* name : displayActions) {
        QAction* act = action(QString::fromLatin1(name));
        connect(act, &QAction::triggered, this, [this, act] { m_selection->setViewStyle(act->data().toInt()); });
    }
    connect(action(QStringLiteral("ActFileClose")), &QAction::triggered, this, &QWidget::close);
}

void MainWindow::createMenus()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("Menu"));
    const auto entry = [this](QMenu* menu, const char* name, const char* caption) {
        QAction* act = action(QString::fromLatin1(name));
        QAction* item = menu->addAction(act->icon(), QString::fromUtf8(caption));
        item->setObjectName(QStringLiteral("Mnu") + QString::fromLatin1(name).mid(3));
        item->setStatusTip(act->statusTip());
        item->setShortcut(act->shortcut());
        item->setShortcutContext(Qt::WidgetShortcut); // the window's action handles the key
        item->setEnabled(act->isEnabled());
        connect(act, &QAction::changed, item, [item, act] {
            item->setEnabled(act->isEnabled());
            item->setVisible(act->isVisible());
        });
        connect(item, &QAction::triggered, act, &QAction::trigger);
        return item;
    };

    m_fileMenu = bar->addMenu(QStringLiteral("&Datei"));
    m_fileMenu->setObjectName(QStringLiteral("MnuDatei"));
    entry(m_fileMenu, "ActFileNew", "&Neues Sicherungsprofil");
    entry(m_fileMenu, "ActFileLoad", "Sicherungsprofil ö&ffnen...");
    entry(m_fileMenu, "ActFileSave", "Sicherungsprofil &speichern");
    entry(m_fileMenu, "ActFileSaveAs", "Sicherungsprofil speichern &unter...");
    m_fileMenu->addSeparator();
    entry(m_fileMenu, "ActFileRestore", "Sicherung &wiederherstellen...");
    m_fileMenu->addSeparator();
    m_recentFilesEnd = m_fileMenu->addSeparator();
    entry(m_fileMenu, "ActFileClose", "S&chließen");

    QMenu* edit = bar->addMenu(QStringLiteral("&Bearbeiten"));
    edit->setObjectName(QStringLiteral("MnuBearbeiten"));
    entry(edit, "ActEditExecute", "&Sicherung starten");

    QMenu* extras = bar->addMenu(QStringLiteral("&Extras"));
    extras->setObjectName(QStringLiteral("MnuExtras"));
    entry(extras, "ActExtrasOptions", "&Einstellungen...");
    extras->addSeparator();
    extras->addAction(action(QStringLiteral("ActExtrasScheduler")));

    QMenu* help = bar->addMenu(QStringLiteral("&Hilfe"));
    help->setObjectName(QStringLiteral("MnuHilfe"));
    help->addAction(action(QStringLiteral("ActHelpHelp")));
    help->addSeparator();
    help->addAction(action(QStringLiteral("ActHelpPdf")));
    help->addSeparator();
    help->addAction(action(QStringLiteral("ActHelpHomepage")));
    help->addSeparator();
    // The same dialog as "Einstellungen...", opened on its page "Info".
    QAction* info = entry(help, "ActExtrasOptions", "&Info über...");
    info->setObjectName(QStringLiteral("MnuInfo"));
    info->setStatusTip(QStringLiteral("Version und Adressen von Kastello"));
    disconnect(info, &QAction::triggered, nullptr, nullptr);
    connect(info, &QAction::triggered, this,
            [this] { guarded([this] { showSettingsDialog(SettingsDialog::Page::Info); }); });
}

void MainWindow::createToolBar()
{
    QToolBar* bar = addToolBar(QStringLiteral("Main"));
    bar->setObjectName(QStringLiteral("Main"));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    bar->setContextMenuPolicy(Qt::PreventContextMenu);
    bar->addAction(action(QStringLiteral("ActFileNew")));
    bar->addAction(action(QStringLiteral("ActFileLoad")));
    bar->addAction(action(QStringLiteral("ActFileSave")));
    bar->addSeparator();
    bar->addAction(action(QStringLiteral("ActEditExecute")));
    m_btnMru = new QMenu(this);
    m_btnMru->setObjectName(QStringLiteral("BtnMRU"));
    if (auto* open = qobject_cast<QToolButton*>(bar->widgetForAction(action(QStringLiteral("ActFileLoad"))))) {
        open->setObjectName(QStringLiteral("BtnLoadProf"));
        open->setMenu(m_btnMru);
        open->setPopupMode(QToolButton::MenuButtonPopup);
    }
}

QWidget* MainWindow::createNavigation()
{
    auto* pane = new QWidget;
    pane->setObjectName(QStringLiteral("NavBarPane"));
    pane->setMinimumWidth(25);
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* caption = new QLabel(QStringLiteral("Bereich"));
    caption->setObjectName(QStringLiteral("NavBarCaption"));
    layout->addWidget(caption);
    m_navBar = new QListWidget;
    m_navBar->setObjectName(QStringLiteral("NavBar"));
    for (const char* item : NavigationItems) {
        m_navBar->addItem(QString::fromUtf8(item));
    }
    m_navBar->setCurrentRow(0);
    m_navBar->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_navBar->setTextElideMode(Qt::ElideRight);
    connect(m_navBar, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0) {
            m_pages->setCurrentIndex(row); // the page of the navigation bar's link
        }
    });
    layout->addWidget(m_navBar);
    return pane;
}

void MainWindow::createStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar"));
    // The hint panel is at least HintPanelWidth wide and grows with a longer
    // hint while there is room; the profile panel takes the rest and
    // shortens a long path in its middle.
    m_hintPanel = new ElidedLabel(Qt::ElideRight);
    m_hintPanel->setObjectName(QStringLiteral("StatusHint"));
    m_hintPanel->setMinimumWidth(HintPanelWidth);
    m_profilePanel = new ElidedLabel(Qt::ElideMiddle);
    m_profilePanel->setObjectName(QStringLiteral("StatusProfile"));
    bar->addWidget(m_hintPanel);
    bar->addWidget(m_profilePanel, 1);
}

QAction* MainWindow::action(const QString& name) const
{
    return findChild<QAction*>(name, Qt::FindDirectChildrenOnly);
}

app::MainPage MainWindow::currentPage() const
{
    return static_cast<app::MainPage>(m_pages->currentIndex());
}

void MainWindow::setCurrentPage(app::MainPage page)
{
    m_pages->setCurrentIndex(static_cast<int>(page));
}

void MainWindow::pageChanged(int index)
{
    // PCChange: the navigation bar follows the page; page 0 takes the focus
    // into the explorer's list.
    const QSignalBlocker blocker(m_navBar);
    m_navBar->setCurrentRow(index);
    if (isVisible() && index == static_cast<int>(app::MainPage::Auswahl)) {
        m_selection->focusShellList();
    }
    if (index == static_cast<int>(app::MainPage::Wiederherstellen)) {
        showProfileBackups();
    }
    setWindowTitle(windowCaption());
}

void MainWindow::showProfileBackups()
{
    app::ProfileEditor& editor = m_controller.editor();
    QStringList folders;
    for (const app::SelectionEntry& row : editor.fields().ListView) {
        folders << row.Pfad;
    }
    m_restore->showProfileBackups(
        app::TargetOfProfile(editor.fields().EdtZiel, editor.FProfName(), m_controller.environment().programFolder),
        editor.fields(), folders);
}

QString MainWindow::windowCaption()
{
    const QString caption = m_controller.editor().windowTitle();
    if (currentPage() != app::MainPage::Wiederherstellen || m_restore->archivePath().isEmpty()) {
        return caption;
    }
    return QFileInfo(m_restore->archivePath()).fileName() + QStringLiteral(" – ") + caption;
}

bool MainWindow::event(QEvent* event)
{
    if (event->type() == QEvent::StatusTip) {
        m_hintPanel->setText(static_cast<QStatusTipEvent*>(event)->tip());
        return true;
    }
    if (event->type() == QEvent::WindowActivate && m_controller.FBackupInProgress) {
        // While a run writes, the window takes no input; activating it brings
        // the progress dialog to the front, also where the window manager
        // does not keep a dialog above its parent.
        ProgressDialog* dialog = m_backup->progressDialog();
        if (dialog != nullptr && dialog->isVisible()) {
            dialog->raise();
            dialog->activateWindow();
        }
    }
    return QMainWindow::event(event);
}

void MainWindow::guarded(const std::function<void()>& command)
{
    try {
        command();
    } catch (const std::exception& error) {
        m_controller.ApplicationEvents1Exception(app::errorText(error));
    }
    showEditor();
}

void MainWindow::showEditor()
{
    app::ProfileEditor& editor = m_controller.editor();
    m_binding->showFields();
    m_list->refresh();
    showSelectionList();
    setWindowTitle(windowCaption());
    m_profilePanel->setText(editor.statusText());
    showReportOfProfile();
    if (editor.FProfName() != m_scheduleShownFor) {
        showSchedule();
    }
    rebuildRecentFiles();
    updateActions();
}

void MainWindow::showPasswordPlace()
{
    app::Keyring* keyring = m_secrets.keyring();
    m_info->setPasswordPlace(app::PasswordPlaceText(keyring != nullptr && keyring->available()));
}

void MainWindow::showSchedule()
{
    m_scheduleShownFor = m_controller.editor().FProfName();
    if (auto* line = m_pages->findChild<QLabel*>(QStringLiteral("LblZeitplan"))) {
        line->setText(m_schedule->line(m_scheduleShownFor, m_controller.environment().clock()));
    }
}

void MainWindow::setSchedulerConfig(const app::scheduler::SchedulerConfig& config)
{
    m_schedule.reset();
    m_taskInstaller = std::make_unique<app::scheduler::TaskInstaller>(config, m_schedulerRunner);
    m_schedule = std::make_unique<app::scheduler::ProfileSchedule>(*m_taskInstaller);
    showSchedule();
}

void MainWindow::updateActions()
{
    const app::ProfileEditor& editor = m_controller.editor();
    const app::ListActions& list = editor.listActions();
    const std::pair<const char*, bool> rules[] = {
        {"ActFileSave", editor.actFileSaveEnabled()},
        {"ActEditExecute", list.ActEditExecute},
        {"ActDelete", list.ActDelete},
        {"ActEditItem", list.ActEditItem},
        {"ActDuplicate", list.ActDuplicate},
        {"MnuSearch", list.BtnSearch},
        {"ActCheck", list.ActCheck},
        {"ActCopyFileList", list.ActCopyFileList},
    };
    for (const auto& [name, enabled] : rules) {
        action(QString::fromLatin1(name))->setEnabled(enabled && m_windowEnabled);
    }
    const QList<QAction*> all = findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly);
    for (QAction* act : all) {
        const bool ruled = std::any_of(std::begin(rules), std::end(rules), [act](const auto& rule) {
            return act->objectName() == QLatin1String(rule.first);
        });
        if (!ruled) {
            act->setEnabled(m_windowEnabled);
        }
    }
    action(QStringLiteral("ActHelpPdf"))->setVisible(QFileInfo::exists(pdfManual()));
}

void MainWindow::rebuildRecentFiles()
{
    for (QAction* old : std::as_const(m_recentFileActions)) {
        m_fileMenu->removeAction(old);
        old->deleteLater();
    }
    m_recentFileActions.clear();
    app::ProfileEditor& editor = m_controller.editor();
    const QStringList& menuEntries = editor.MnuMRU().entries();
    for (qsizetype i = 0; i < menuEntries.size(); ++i) {
        const QString path = menuEntries[i];
        auto* item = new QAction(QStringLiteral("&%1 %2").arg(i + 1).arg(QDir::toNativeSeparators(path)), m_fileMenu);
        item->setObjectName(QStringLiteral("MnuMRU%1").arg(i));
        item->setStatusTip(path);
        connect(item, &QAction::triggered, this, [this, path] { guarded([this, path] { openRecentFile(path); }); });
        m_fileMenu->insertAction(m_recentFilesEnd, item);
        m_recentFileActions.append(item);
    }
    // An entry may be the one being clicked: old entries go later.
    const QList<QAction*> oldEntries = m_btnMru->actions();
    for (QAction* old : oldEntries) {
        m_btnMru->removeAction(old);
        old->deleteLater();
    }
    const QStringList& buttonEntries = editor.BtnMRU().entries();
    for (qsizetype i = 0; i < buttonEntries.size(); ++i) {
        const QString path = buttonEntries[i];
        QAction* item = m_btnMru->addAction(QDir::toNativeSeparators(path));
        item->setObjectName(QStringLiteral("BtnMRU%1").arg(i));
        connect(item, &QAction::triggered, this, [this, path] { guarded([this, path] { openRecentFile(path); }); });
    }
}

bool MainWindow::FormCreate(const QStringList& arguments)
{
    const bool started = m_controller.FormCreate(arguments);
    applyStartupSettings();
    showEditor();
    if (started && !m_controller.FRestoreArchive.isEmpty()) {
        setCurrentPage(app::MainPage::Wiederherstellen);
        (void)m_restore->openArchive(m_controller.FRestoreArchive);
    }
    return started;
}

void MainWindow::fitToPages()
{
    if (!isVisible() || isMaximized() || isFullScreen()) {
        return;
    }
    // A changed look reaches the layouts through posted events: let them
    // run, so that the sizes below are those of the look now shown.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QSize missing(0, 0);
    for (int index = 0; index < m_pages->count(); ++index) {
        auto* area = qobject_cast<QScrollArea*>(m_pages->widget(index));
        if (area != nullptr && area->widget() != nullptr) {
            missing = missing.expandedTo(area->widget()->minimumSizeHint() - m_pages->size());
        }
    }
    QSize wanted = size() + missing.expandedTo(QSize(0, 0));
    if (const QScreen* display = screen()) {
        // The frame (title bar, borders) must fit on the screen as well.
        wanted = wanted.boundedTo(display->availableGeometry().size() - (frameGeometry().size() - size()));
    }
    wanted = wanted.expandedTo(size());
    if (wanted != size()) {
        resize(wanted);
    }
}

void MainWindow::applyStartupSettings()
{
    if (m_startupApplied) {
        return;
    }
    m_startupApplied = true;
    const app::ProgramSettings& settings = m_controller.settings();
    move(settings.window.Left, settings.window.Top);
    resize(settings.window.Width, settings.window.Height);
    m_navSplitter->setSizes({settings.NavBar, std::max(width() - settings.NavBar, 1)});
    m_selection->setPnlLeftWidth(settings.PnlLeft);
    m_report->setPnlFilesOKHeight(settings.PnlFilesOK);
    m_selection->setColumnWidths(settings.ListViewColumns);
    m_list->setSort({settings.SortColumnIndex, settings.SortDirection});
    showSelectionList();
    m_info->setSettings(settings);
    setCurrentPage(
        static_cast<app::MainPage>(std::clamp(settings.PC, 0, static_cast<int>(app::MainPage::Wiederherstellen))));
    showLook();
    if (auto* date = m_pages->findChild<QAbstractButton*>(QStringLiteral("ChkDate"))) {
        date->setText(m_controller.chkDateCaption());
    }
    if (auto* dateTime = m_pages->findChild<QAbstractButton*>(QStringLiteral("ChkDateTime"))) {
        dateTime->setText(m_controller.chkDateTimeCaption());
    }
    m_selection->showFolder(m_controller.editor().fields().LastVisibleFolder);
    // Later changes of the panes go straight into the settings.
    connect(m_navSplitter, &QSplitter::splitterMoved, this,
            [this] { m_controller.settings().NavBar = m_navSplitter->sizes().value(0); });
    if (auto* splitter = m_selection->findChild<QSplitter*>(QStringLiteral("SplitterDirList"))) {
        connect(splitter, &QSplitter::splitterMoved, this,
                [this] { m_controller.settings().PnlLeft = m_selection->pnlLeftWidth(); });
    }
    if (auto* splitter = m_report->findChild<QSplitter*>(QStringLiteral("SplitterProtokoll"))) {
        connect(splitter, &QSplitter::splitterMoved, this,
                [this] { m_controller.settings().PnlFilesOK = m_report->pnlFilesOKHeight(); });
    }
}

bool MainWindow::showAtStart()
{
    if (m_controller.settings().window.WindowState == static_cast<int>(app::WindowState::Maximized)) {
        showMaximized();
    } else {
        show();
        const app::WindowPlacement& window = m_controller.settings().window;
        if (window.Width == DefaultWidth && window.Height == DefaultHeight) {
            fitToPages(); // a size the user chose stays as it is
        }
    }
    if (m_controller.FormShow()) {
        close();
        return true;
    }
    return false;
}

void MainWindow::storeSettings()
{
    app::ProgramSettings& settings = m_controller.settings();
    app::WindowPlacement& window = settings.window;
    if (isMinimized()) {
        window.WindowState = static_cast<int>(app::WindowState::Minimized);
    } else if (isMaximized()) {
        window.WindowState = static_cast<int>(app::WindowState::Maximized);
    } else {
        window.WindowState = static_cast<int>(app::WindowState::Normal);
        window.Left = x();
        window.Top = y();
        window.Width = width();
        window.Height = height();
    }
    settings.PC = m_pages->currentIndex();
    settings.ListViewColumns = m_selection->columnWidths();
    settings.SortColumnIndex = m_list->sort().column;
    settings.SortDirection = m_list->sort().direction;
    m_info->storeSettings(settings);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (m_controller.FBackupInProgress) {
        event->ignore(); // the run ends first
        return;
    }
    bool mayClose = false;
    guarded([&] { mayClose = m_controller.FormCloseQuery(); });
    if (!mayClose) {
        event->ignore();
        return;
    }
    storeSettings();
    try {
        m_controller.FormClose();
    } catch (const app::AppError& error) {
        m_controller.ApplicationEvents1Exception(error.text());
    }
    event->accept();
}

void MainWindow::showPage(app::MainPage page)
{
    setCurrentPage(page);
}

void MainWindow::focusControl(const QString& control)
{
    auto* widget = m_pages->findChild<QWidget*>(control);
    if (widget == nullptr) {
        return;
    }
    for (int index = 0; index < m_pages->count(); ++index) {
        if (m_pages->widget(index)->isAncestorOf(widget)) {
            m_pages->setCurrentIndex(index);
            break;
        }
    }
    widget->setFocus(Qt::OtherFocusReason);
}

void MainWindow::setMainWindowEnabled(bool enabled)
{
    m_windowEnabled = enabled;
    centralWidget()->setEnabled(enabled);
    menuBar()->setEnabled(enabled);
    const QList<QToolBar*> bars = findChildren<QToolBar*>();
    for (QToolBar* bar : bars) {
        bar->setEnabled(enabled);
    }
    updateActions();
}

void MainWindow::reportChanged()
{
    m_shownHistoryFile.clear();
    m_reports.runReported(m_backup->backupRunner().reportPage());
    m_report->showReport(m_reports.page());
}

void MainWindow::showReportOfProfile()
{
    const app::ProfileEditor& editor = m_controller.editor();
    if (m_reports.follow(editor.profileNumber(), editor.FProfName(), editor.fields().LblCount,
                         editor.fields().LblLastDate)) {
        m_shownHistoryFile.clear();
        const QList<app::HistoryEntry> entries = showHistory();
        // Without a run in this session the page shows the last one kept.
        if (!m_reports.hasRun() && !entries.isEmpty() && entries.first().readable) {
            m_shownHistoryFile = entries.first().file;
            m_reports.showOther(entries.first().page);
            showHistory();
        }
        m_report->showReport(m_reports.page());
        m_outcome->clear(); // it spoke of the profile before
    }
}

QList<app::HistoryEntry> MainWindow::showHistory()
{
    const QString folder = app::HistoryFolder(m_controller.environment().dataFolder, m_controller.editor().FProfName());
    const QList<app::HistoryEntry> entries =
        folder.isEmpty() ? QList<app::HistoryEntry>() : app::RunHistory(folder).entries();
    m_report->showHistory(entries, m_shownHistoryFile, m_controller.editor().locale());
    m_restore->setTestedArchives(app::TestedArchives(entries));
    return entries;
}

void MainWindow::historyChanged()
{
    m_shownHistoryFile = m_backup->backupRunner().historyFile();
    showHistory();
}

void MainWindow::showHistoryEntry(const QString& historyFile)
{
    const app::HistoryEntry entry = app::RunHistory::read(historyFile);
    if (!entry.readable) {
        m_messages.TaskMessageDlg(
            QStringLiteral("Verlauf nicht lesbar"),
            QStringLiteral("Der Bericht \"%1\" aus dem Verlauf kann nicht gelesen werden.").arg(historyFile),
            app::MessageKind::Error, 0, app::MessageButton::Ok);
        return;
    }
    m_shownHistoryFile = historyFile;
    m_reports.showOther(entry.page);
    m_report->showReport(m_reports.page());
}

bool MainWindow::inFrontOfUser()
{
    return QApplication::activeWindow() != nullptr;
}

void MainWindow::openReport(const QString& historyFile)
{
    if (isHidden() || isMinimized()) {
        showNormal();
    }
    raise();
    activateWindow();
    setCurrentPage(app::MainPage::Protokoll);
    if (!historyFile.isEmpty()) {
        showHistoryEntry(historyFile);
        showHistory();
    }
}

bool MainWindow::confirmShutdown()
{
    return ShutdownDialog::announce(m_shutdownCountdown, this);
}

void MainWindow::newProfile()
{
    m_controller.editor().BtnNewProfClick();
}

void MainWindow::openProfile()
{
    m_controller.editor().BtnLoadProfClick();
}

void MainWindow::saveProfile(bool saveAs)
{
    m_controller.editor().BtnSaveProfClick(saveAs);
}

void MainWindow::openRecentFile(const QString& path)
{
    m_controller.editor().MnuMRUClick(path);
}

void MainWindow::startBackup()
{
    m_controller.BtnBackupClick();
}

void MainWindow::chooseTarget()
{
    m_backup->backupRunner().BtnZielClick(m_controller.editor());
}

void MainWindow::chooseReportFolder()
{
    auto* edit = m_pages->findChild<QLineEdit*>(QStringLiteral("CbxProtPath"));
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Protokollverzeichnis wählen"),
                                                             edit != nullptr ? edit->text() : QString());
    if (!folder.isEmpty() && edit != nullptr) {
        edit->setText(folder); // through the control, so the change marks the profile
    }
}

void MainWindow::saveReport()
{
    app::ActSaveBericht(m_reports.page(), m_backup->backupRunner().archivePath(), m_dialogs);
}

void MainWindow::copyReport()
{
    SystemClipboard clipboard;
    app::ActCopyBericht(m_reports.page(), clipboard, m_messages);
}

QString MainWindow::helpFile() const
{
    return m_controller.environment().programFolder + QStringLiteral("kastello.html");
}

QString MainWindow::pdfManual() const
{
    return m_controller.environment().programFolder + QStringLiteral("kastello.pdf");
}

QString MainWindow::pageHelpSection() const
{
    const int page = std::clamp(m_pages->currentIndex(), 0, static_cast<int>(std::size(PageHelpSections)) - 1);
    return QString::fromLatin1(PageHelpSections[page]);
}

void MainWindow::openHelp(const QString& section)
{
    if (!QFileInfo::exists(helpFile())) {
        throw app::AppError(
            QStringLiteral("Die Hilfedatei %1 wurde nicht gefunden.").arg(QDir::toNativeSeparators(helpFile())));
    }
    QUrl address = QUrl::fromLocalFile(helpFile());
    address.setFragment(section);
    if (m_openUrl(address)) {
        return;
    }
    // No program of the desktop opens the file (no browser installed):
    // the program's own help window shows it.
    if (m_helpWindow == nullptr) {
        m_helpWindow = new HelpWindow(this);
    }
    m_helpWindow->showSection(helpFile(), section);
}

void MainWindow::openHelpContext(int helpContext)
{
    guarded([this, helpContext] {
        openHelp(helpContext == SettingsDialog::HelpContext ? QString::fromLatin1(SettingsHelpSection)
                                                            : pageHelpSection());
    });
}

void MainWindow::setDesktopOpener(DesktopOpener opener)
{
    m_openUrl = std::move(opener);
}

void MainWindow::openHomepage()
{
    m_openUrl(QUrl(m_controller.settings().Homepage));
}

void MainWindow::openPdfManual()
{
    m_openUrl(QUrl::fromLocalFile(pdfManual()));
}

} // namespace ui

namespace ui {

void MainWindow::showSettingsDialog(SettingsDialog::Page page)
{
    // The dialog's values are the settings; the look has followed the dialog
    // when it closed (lookChosen).
    m_info->showPage(page);
    showPasswordPlace();
    m_info->exec();
    m_info->storeSettings(m_controller.settings());
    fitToPages();
}

void MainWindow::showLook()
{
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        applyLook(*application, lookOf(m_controller.settings().RadNative));
    }
    // A new style sheet gives the controls the application's type again.
    setFontOfTree(*m_pages, m_pageFont);
}

void MainWindow::planScheduledRun()
{
    ui::planScheduledRun(this, m_messages, *m_schedule, m_controller.editor().FProfName());
    showSchedule();
}

bool MainWindow::selectionPageShown() const
{
    return currentPage() == app::MainPage::Auswahl;
}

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

void MainWindow::insertEntry()
{
    if (selectionPageShown()) {
        EditDialog dialog(m_messages, this);
        m_list->insert(dialog);
    }
}

void MainWindow::duplicateEntry()
{
    if (selectionPageShown() && m_list->rowSelected()) {
        EditDialog dialog(m_messages, this);
        m_list->duplicate(dialog);
    }
}

void MainWindow::editEntry()
{
    if (selectionPageShown() && m_list->rowSelected()) {
        EditDialog dialog(m_messages, this);
        m_list->edit(dialog);
    }
}

void MainWindow::deleteEntries()
{
    if (selectionPageShown()) {
        m_list->deleteSelected(m_messages);
    }
}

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
        CheckDialog dialog(m_messages, this);
        m_list->check(dialog, m_messages);
    }
}

void MainWindow::copyFileList()
{
    SystemClipboard clipboard;
    m_list->copyList(clipboard, m_messages);
}

} // namespace ui
