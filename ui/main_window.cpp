// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main_window.h"

#include "app/app_error.h"
#include "app/engine_strings.h"
#include "app/message_service.h"
#include "app/run/backup_run.h"
#include "app/run/backup_target.h"
#include "app/run/remote_upload_step.h"
#include "app/version.h"
#include "ui/base_form.h"
#include "ui/control_factory.h"
#include "ui/elided_label.h"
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
#include "ui/system_clipboard.h"
#include "ui/window_backup.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QProcessEnvironment>
#include <QSessionManager>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace ui {

namespace {

// Minimum width of the status bar's hint panel; createStatusBar sets it, and the panel grows past
// it only with a longer hint.
constexpr int HintPanelWidth = 250;

// Items of the navigation bar, each selecting the page of its index.
const char* const NavigationItems[] = {"Verz.-/Dateiauswahl", "Profileinstellungen", "Erw. Einstellungen", "Protokoll",
                                       "Wiederherstellen"};

// The section (anchor) of the help file that describes each page.
const char* const PageHelpSections[] = {"auswahl", "profil", "erweitert", "protokoll", "wiederherstellen"};
// The section of the settings dialog.
const char* const SettingsHelpSection = "einstellungen";

} // namespace

// The page stack is filled in a fixed order: selection, profile, advanced, report, restore. Each
// page's index is the app::MainPage value that currentPage and setCurrentPage cast to and from,
// and also the index into NavigationItems and PageHelpSections. Adding or moving a page shifts all
// four at once. m_schedule is built on *m_taskInstaller, and m_openUrl starts with the desktop's
// opener until setDesktopOpener replaces it.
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
    // Actions must exist before the pages, because the pages below take their actions by name
    // through action().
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
    // Index 0: the selection page.
    m_pages->addWidget(m_selection);
    m_pages->addWidget(createProfilePage(m_profileControls));
    m_pages->addWidget(createAdvancedPage(m_profileControls));
    m_report = new ReportView(actions({"ActSaveBericht", "ActCopyBericht"}));
    m_pages->addWidget(m_report);
    m_restore = new RestorePage(messages, dialogs);
    m_pages->addWidget(m_restore);
    // A new archive changes the caption, which on the restore page starts with the archive's file
    // name, so the whole editor view is shown again.
    connect(m_restore, &RestorePage::archiveChanged, this, [this] { showEditor(); });
    m_report->setHistoryHandler([this](const QString& file) { showHistoryEntry(file); });
    connect(m_restore, &RestorePage::reportReady, this, [this](const app::ReportPage& page) {
        // The report now comes from the restore page, not from a history file, so no history entry
        // is marked as shown.
        m_shownHistoryFile.clear();
        m_reports.showOther(page);
        m_report->showReport(m_reports.page());
    });
    // The pages use a smaller type than menus and bars, so that page 1
    // shows all its groups at the default size.
    QFont pageFont = m_pages->font();
    // One point smaller but never below 8: 10 pt becomes 9, and 8.5 pt becomes 8, not 7.5.
    pageFont.setPointSizeF(std::max(8.0, pageFont.pointSizeF() - 1.0));
    m_pageFont = pageFont;
    setFontOfTree(*m_pages, m_pageFont);
    showDatesIn(*m_pages, m_controller.editor().locale());

    m_navSplitter = new QSplitter(Qt::Horizontal);
    m_navSplitter->setObjectName(QStringLiteral("SplitterNavBar"));
    // Neither pane can be dragged to nothing; the navigation pane also keeps its own minimum width
    // of 25.
    m_navSplitter->setChildrenCollapsible(false);
    m_navSplitter->addWidget(createNavigation());
    m_navBar->setFont(pageFont);
    m_outcome = new RunOutcomeLine;
    m_outcome->addStatusTo(*statusBar());
    connect(m_outcome, &RunOutcomeLine::reportRequested, this, [this] { showPage(app::MainPage::Protokoll); });
    // The outcome line sits above the page stack, and both together form the splitter's second
    // pane.
    m_navSplitter->addWidget(m_outcome->above(m_pages));
    // When the window is resized, only the pages grow or shrink; the navigation bar keeps its
    // width.
    m_navSplitter->setStretchFactor(0, 0);
    m_navSplitter->setStretchFactor(1, 1);
    // The navigation bar starts wide enough for its captions (at least 133),
    // measured in bold so that the current item's frame never elides one.
    QFont boldFont = m_navBar->font();
    boldFont.setBold(true);
    const QFontMetrics boldMetrics(boldFont);
    // Worked example: a widest bold caption of 140 px gives 164. If every caption measures under
    // 109 px, the width stays 133. The 24 leaves room for the item's frame.
    int navBarWidth = 133;
    for (int row = 0; row < m_navBar->count(); ++row) {
        navBarWidth = std::max(navBarWidth, boldMetrics.horizontalAdvance(m_navBar->item(row)->text()) + 24);
    }
    // The starting width is recorded in the settings' NavBar.
    m_controller.settings().NavBar = navBarWidth;
    m_navSplitter->setSizes({navBarWidth, DefaultWidth - navBarWidth});
    setCentralWidget(m_navSplitter);
    createStatusBar();
    // Connected only after all pages exist, so pageChanged can reach every page it touches.
    connect(m_pages, &QStackedWidget::currentChanged, this, &MainWindow::pageChanged);

    resize(DefaultWidth, DefaultHeight);
    setMinimumSize(671, 400);

    m_backup = std::make_unique<WindowBackup>(this, messages, dialogs, *this);
    // The runner clears the outcome line before the run. It fills the line again only when the
    // backup runner reports a last run; otherwise the line stays empty.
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
    // Binds the profile controls to the editor's fields, with updateActions as its callback.
    m_binding = std::make_unique<ProfileBinding>(m_profileControls, m_controller.editor(), [this] { updateActions(); });

    // The selection list works on the editor's rows. The page's selection and current row are
    // copied into it on every change, before the actions are updated.
    m_list = std::make_unique<app::SelectionList>(m_controller.editor());
    connect(m_selection, &SelectionPage::selectionChanged, this, [this] {
        m_list->setSelection(m_selection->selectedRows(), m_selection->currentRow());
        updateActions();
    });
    connect(m_selection, &SelectionPage::headerClicked, this, [this](int column) {
        m_list->columnClick(column); // sorts by that column
        showSelectionList();
    });
    // The list commands run through guarded, so an exception becomes the error message and the
    // editor view is shown again either way.
    connect(m_selection, &SelectionPage::addRequested, this,
            [this](app::AddButton button) { guarded([this, button] { addFromExplorer(button); }); });
    connect(m_selection, &SelectionPage::deleteRequested, this, [this] { guarded([this] { deleteEntries(); }); });
    connect(m_selection, &SelectionPage::editRequested, this, [this] { guarded([this] { editEntry(); }); });
    connect(m_selection, &SelectionPage::folderError, this, [this](const QString& text) {
        m_messages.TaskMessageDlg(QStringLiteral("Ordner nicht lesbar"), text, app::MessageKind::Error, 0,
                                  app::MessageButton::Ok);
    });
    // Only the field is stored here; nothing is redrawn.
    connect(m_selection, &SelectionPage::folderChanged, this,
            [this](const QString& folder) { m_controller.editor().fields().LastVisibleFolder = folder; });
    const ProfileControls& controls = m_profileControls;
    connect(controls.BtnZiel, &QAbstractButton::clicked, this, [this] { guarded([this] { chooseTarget(); }); });
    connect(controls.BtnPlanen, &QAbstractButton::clicked, this, [this] { planScheduledRun(); });
    connect(controls.BtnProtPath, &QAbstractButton::clicked, this, [this] { chooseReportFolder(); });
    connect(controls.BtnRemoteTest, &QAbstractButton::clicked, this, [this] {
        guarded([this] { (void)app::TestRemoteConnection(m_controller.editor().fields(), m_messages); });
    });
    // The cast fails under a plain QCoreApplication, and then there is no session hook at all.
    if (auto* session = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // The session manager's quit is refused while a run is in progress.
        connect(session, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
            // The quit may go on whenever the controller agrees.
            if (m_controller.queryEndSession()) {
                return;
            }
            // Cancelling is asked only when the session manager allows interaction; without that
            // permission the quit goes on.
            if (manager.allowsInteraction()) {
                manager.cancel();
            }
        });
    }
    // The dialog is created once, owned by the window, and reused each time it opens.
    m_info = new SettingsDialog(messages, dialogs, this);
    connect(m_info, &SettingsDialog::helpRequested, this,
            [this] { guarded([this] { openHelp(QString::fromLatin1(SettingsHelpSection)); }); });
    // The look follows the dialog each time it closes.
    connect(m_info, &SettingsDialog::lookChosen, this, [this](bool native) {
        m_controller.settings().RadNative = native;
        showLook();
    });
    // Shows the profile once all controls, the binding and the list exist, so every part of the
    // view is filled from the start.
    showPasswordPlace();
    showEditor();
}

MainWindow::~MainWindow() = default;

// Builds the "Bereich" caption above a list whose row n selects page n. The list starts on row 0,
// matching the stack's first page.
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
        // Row -1 (no current item) leaves the page as it is.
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
    // The hint panel gets no stretch; the profile panel (stretch 1) takes the remaining width.
    bar->addWidget(m_hintPanel);
    bar->addWidget(m_profilePanel, 1);
}

app::MainPage MainWindow::currentPage() const
{
    // Valid only because the pages were added in app::MainPage order.
    return static_cast<app::MainPage>(m_pages->currentIndex());
}

void MainWindow::setCurrentPage(app::MainPage page)
{
    m_pages->setCurrentIndex(static_cast<int>(page));
}

// Runs for every page change, whether it came from the navigation bar, showPage or focusControl.
void MainWindow::pageChanged(int index)
{
    // PCChange: the navigation bar follows the page; page 0 takes the focus
    // into the explorer's list.
    const QSignalBlocker blocker(m_navBar);
    m_navBar->setCurrentRow(index);
    // Focus moves only in a shown window; changing pages while the window is hidden moves no
    // focus.
    if (isVisible() && index == static_cast<int>(app::MainPage::Auswahl)) {
        m_selection->focusShellList();
    }
    // Each visit to the restore page reads the profile's backups again, taken from the current
    // target and rows.
    if (index == static_cast<int>(app::MainPage::Wiederherstellen)) {
        showProfileBackups();
    }
    setWindowTitle(windowCaption());
}

// Passes the profile's target (from EdtZiel, the profile name and the program folder), its fields,
// and the Pfad of every selection row in list order.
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

// Example: on the restore page with archive "/b/x.zip", the caption becomes "x.zip – " followed by
// the editor's title. On any other page, or with no archive, it is the editor's title alone.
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
    // The event is consumed, so QMainWindow does not also show the tip as a status bar message
    // over the panels.
    if (event->type() == QEvent::StatusTip) {
        m_hintPanel->setText(static_cast<QStatusTipEvent*>(event)->tip());
        return true;
    }
    // This branch does not consume the event; it still goes on to the base class below.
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

// Only std::exception is caught, and its text goes to the controller's error handler. showEditor
// runs after the command whether it threw or not, so the view shows any change made before the
// failure.
void MainWindow::guarded(const std::function<void()>& command)
{
    try {
        command();
    } catch (const std::exception& error) {
        m_controller.ApplicationEvents1Exception(app::errorText(error));
    }
    showEditor();
}

// Redraws everything from the editor: fields, list, caption, status panel, report and recent
// files. The schedule is read only when the profile name differs from the one last shown.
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

void MainWindow::showSchedule()
{
    // The name is recorded first, so showEditor does not query the scheduler again for the same
    // profile.
    m_scheduleShownFor = m_controller.editor().FProfName();
    m_profileControls.LblZeitplan->setText(m_schedule->line(m_scheduleShownFor, m_controller.environment().clock()));
}

void MainWindow::setSchedulerConfig(const app::scheduler::SchedulerConfig& config)
{
    // The old schedule is dropped first because it refers to the installer that is about to be
    // replaced.
    m_schedule.reset();
    m_taskInstaller = std::make_unique<app::scheduler::TaskInstaller>(config, m_schedulerRunner);
    m_schedule = std::make_unique<app::scheduler::ProfileSchedule>(*m_taskInstaller);
    showSchedule();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // No close during a run; the user has to close the window again afterwards.
    if (m_controller.FBackupInProgress) {
        event->ignore(); // the run ends first
        return;
    }
    bool mayClose = false;
    // An exception from the query leaves mayClose false, so a failed query keeps the window open.
    guarded([&] { mayClose = m_controller.FormCloseQuery(); });
    if (!mayClose) {
        event->ignore();
        return;
    }
    // The settings are stored before FormClose. An AppError from FormClose is reported, but the
    // window still closes.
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

// An unknown control name does nothing. If no page contains the widget, the page stays and only
// the focus moves.
void MainWindow::focusControl(const QString& control)
{
    QWidget* widget = m_profileControls.byName.value(control);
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
    // The flag is recorded before updateActions runs, which is then called so the actions follow
    // the new state.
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
    // The report of the current run replaces any history entry shown, so no history entry stays
    // marked.
    m_shownHistoryFile.clear();
    m_reports.runReported(m_backup->backupRunner().reportPage());
    m_report->showReport(m_reports.page());
}

void MainWindow::showReportOfProfile()
{
    const app::ProfileEditor& editor = m_controller.editor();
    // The page changes only when follow returns true for this profile's number, name, count and
    // last date.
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

// An empty history folder gives an empty list. The entries also tell the restore page which
// archives were tested, and are returned for showReportOfProfile to pick from.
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
    // Marks the run's own history file as shown before the list is redrawn.
    m_shownHistoryFile = m_backup->backupRunner().historyFile();
    showHistory();
}

void MainWindow::showHistoryEntry(const QString& historyFile)
{
    const app::HistoryEntry entry = app::RunHistory::read(historyFile);
    // An unreadable file leaves the shown report and the marked entry unchanged.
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
    // True when any window of the application is active, not only this one.
    return QApplication::activeWindow() != nullptr;
}

// An empty historyFile only brings the window forward on the report page. Otherwise that entry is
// shown and the list is redrawn to mark it.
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
    // The dialog starts at the field's current text. Cancelling returns no value and leaves the
    // field unchanged.
    QLineEdit* edit = m_profileControls.CbxProtPath;
    const std::optional<QString> folder = m_dialogs.getExistingDirectory(
        app::FolderDialogOptions(QStringLiteral("Protokollverzeichnis wählen"), edit->text()));
    if (folder) {
        edit->setText(*folder); // through the control, so the change marks the profile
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

// The program folder is joined without a separator, so it must end in one: "/opt/k/" gives
// "/opt/k/kastello.html".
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
    // Keeps the index inside the table: -1 gives "auswahl", and an index past the end gives the
    // last section.
    const int page = std::clamp(m_pages->currentIndex(), 0, static_cast<int>(std::size(PageHelpSections)) - 1);
    return QString::fromLatin1(PageHelpSections[page]);
}

void MainWindow::openHelp(const QString& section)
{
    // A missing file throws; callers run this through guarded, which shows the text.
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
    // The settings dialog's context opens its own section. Any other context opens the section of
    // the page now shown.
    guarded([this, helpContext] {
        openHelp(helpContext == SettingsDialog::HelpContext ? QString::fromLatin1(SettingsHelpSection)
                                                            : pageHelpSection());
    });
}

void MainWindow::setDesktopOpener(DesktopOpener opener)
{
    // Replaces the opener used for the help file, the homepage and the PDF manual.
    m_openUrl = std::move(opener);
}

void MainWindow::openHomepage()
{
    // The opener's result is ignored; a failure here shows nothing.
    m_openUrl(QUrl(m_controller.settings().Homepage));
}

void MainWindow::openPdfManual()
{
    m_openUrl(QUrl::fromLocalFile(pdfManual()));
}

void MainWindow::planScheduledRun()
{
    ui::planScheduledRun(this, m_messages, *m_schedule, m_controller.editor().FProfName());
    // The schedule line is read again after the dialog, whatever was chosen in it.
    showSchedule();
}

} // namespace ui
