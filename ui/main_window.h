// SPDX-License-Identifier: GPL-3.0-or-later
// The main window TFrmMain: menu bar, toolbar "Main", the navigation bar
// "Bereich" beside the page stack PC, the status bar with the hint panel and
// the profile panel, and the four pages. Activated while a run is in
// progress, it brings the run's progress dialog to the front. It owns the MainController (start-up,
// settings, the profile editor, closing) and the WindowBackup that runs a
// backup from the window, and it is the run's view (RunView).
//
// Object names: window "FrmMain"; pages "TabDirList", "TabOptions",
// "cxTabSheet2", "TabProtokoll" in the stack "PC"; navigation list "NavBar";
// toolbars "Main", "Left", "Right", "Prot"; every action by its Act... name;
// profile controls by their control names.
//
// Its code sits in four files: main_window.cpp (building the window, the
// pages, the profile and report commands, help, the run's view),
// main_window_actions.cpp (the action table, menus, toolbar, enabling),
// main_window_selection.cpp (the commands of the page "Verzeichnis-/
// Dateiauswahl") and main_window_settings.cpp (start-up and stored settings).
#pragma once

#include "app/profile/selection_list.h"
#include "app/run/main_controller.h"
#include "app/run/run_history.h"
#include "app/run/run_outcome.h"
#include "app/run/run_services.h"
#include "app/scheduler/profile_schedule.h"
#include "ui/profile_pages.h"
#include "ui/settings_dialog.h"
#include "ui/shutdown_dialog.h"

#include <QFont>
#include <QMainWindow>

#include <chrono>
#include <functional>
#include <memory>

class QAction;
class QLabel;
class QListWidget;
class QMenu;
class QSplitter;
class QStackedWidget;
class QToolButton;
class QUrl;

namespace app {
class FileDialogService;
class MessageService;
class SecretStore;
} // namespace app

namespace ui {

class ElidedLabel;
class HelpWindow;
class ProfileBinding;
class ReportView;
class RestorePage;
class RunOutcomeLine;
class SelectionPage;
class WindowBackup;

class MainWindow final : public QMainWindow, public app::RunView {
    Q_OBJECT
public:
    MainWindow(app::MessageService& messages, app::FileDialogService& dialogs, app::SecretStore& secrets,
               app::StartupEnvironment environment, QWidget* parent = nullptr);
    ~MainWindow() override;

    [[nodiscard]] app::MainController& controller() { return m_controller; }
    [[nodiscard]] WindowBackup& backup() { return *m_backup; }
    [[nodiscard]] app::SelectionList& selectionList() { return *m_list; }
    [[nodiscard]] SelectionPage& selectionPage() { return *m_selection; }
    [[nodiscard]] RestorePage& restorePage() { return *m_restore; }
    // The settings dialog "Info/Einstellungen", which lives as long as the
    // window.
    [[nodiscard]] SettingsDialog& settingsDialog() { return *m_info; }

    // Start-up before the window is shown: the controller's FormCreate
    // (settings, command line, profile, automatic backup), then the
    // settings applied to the window (placement, panes, page, list sort,
    // look) and the profile shown. False when start-up ended with an error
    // (it was shown; the window opens normally).
    bool FormCreate(const QStringList& arguments);
    // Shows the window in its restored state, then FormShow: true when the
    // window closed at once (/S with /X).
    bool showAtStart();

    [[nodiscard]] app::MainPage currentPage() const;
    void setCurrentPage(app::MainPage page);
    // An action by its name ("ActFileSave"); nullptr when unknown.
    [[nodiscard]] QAction* action(const QString& name) const;
    // Grows the shown window, within the screen, until every page shows all
    // its controls without scrolling: a look with wider frames than the
    // gradient look needs more room than the default size. Never shrinks it.
    void fitToPages();

    // Opens an address with the desktop's program for it; false when none
    // could be started. QDesktopServices::openUrl unless replaced (tests).
    using DesktopOpener = std::function<bool(const QUrl&)>;
    void setDesktopOpener(DesktopOpener opener);
    // Opens the help at the topic of a help context (a message box's
    // "Hilfe"): the settings dialog's section, else the current page's.
    void openHelpContext(int helpContext);
    // Where the profile page reads the planned runs from (the user's crontab
    // and systemd unit folder unless replaced, as in tests); reads them anew.
    void setSchedulerConfig(const app::scheduler::SchedulerConfig& config);

    // The program's help window, once the help was shown there.
    [[nodiscard]] HelpWindow* helpWindow() const { return m_helpWindow; }

    // RunView
    void showPage(app::MainPage page) override;
    void focusControl(const QString& control) override;
    void setMainWindowEnabled(bool enabled) override;
    void reportChanged() override;
    // The page "Protokoll" shows the open profile's report (ReportBook).
    void showReportOfProfile();
    // Announces the shutdown after a run with the countdown dialog.
    [[nodiscard]] bool confirmShutdown() override;
    // Whether the program is the active application (a run ending now is
    // seen in the window; otherwise the desktop is notified).
    [[nodiscard]] bool inFrontOfUser() override;
    // The list "Verlauf" follows the run just kept.
    void historyChanged() override;
    // Brings the window to the front with the page "Protokoll" showing the
    // report kept in historyFile (a notification's action).
    void openReport(const QString& historyFile) override;
    // Shows the report kept in historyFile on the page "Protokoll"; an
    // entry that cannot be read is reported in a box.
    void showHistoryEntry(const QString& historyFile);
    // The length of that countdown (30 seconds unless changed).
    void setShutdownCountdown(std::chrono::milliseconds countdown) { m_shutdownCountdown = countdown; }

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The window's size before the user chose one.
    static constexpr int DefaultWidth = 841;
    static constexpr int DefaultHeight = 586;

    void createActions();
    void createMenus();
    void createToolBar();
    QWidget* createNavigation();
    void createStatusBar();
    void applyStartupSettings();
    void storeSettings();

    // Runs a command; an error goes to the application's error handler.
    void guarded(const std::function<void()>& command);
    // The editor's state shown: controls, list, title, status, actions.
    void showEditor();
    void updateActions();
    void rebuildRecentFiles();
    void pageChanged(int index);
    // The page "Wiederherstellen" lists the backups of the open profile.
    void showProfileBackups();
    // The list "Verlauf" of the open profile (also the page "Wiederherstellen"'s
    // tested states come from it); returns the entries, newest first.
    QList<app::HistoryEntry> showHistory();
    // The profile's caption; on the page "Wiederherstellen" led by the archive's name.
    [[nodiscard]] QString windowCaption();

    void newProfile();
    void openProfile();
    void saveProfile(bool saveAs);
    void openRecentFile(const QString& path);
    void startBackup();
    void chooseTarget();
    void chooseReportFolder();
    void saveReport();
    void copyReport();
    // Opens the help file at a section (an anchor, "" for the top): through
    // the desktop, or in the program's help window when the desktop cannot.
    void openHelp(const QString& section);
    // The help file's section of the current page.
    [[nodiscard]] QString pageHelpSection() const;
    void openHomepage();
    void openPdfManual();
    void showSettingsDialog(SettingsDialog::Page page);
    // Applies the look of the settings; the pages keep their smaller type.
    void showLook();
    void planScheduledRun();
    // Page 1's line of planned runs for the open profile, read anew.
    void showSchedule();
    // The settings dialog's line on where passwords are kept.
    void showPasswordPlace();

    // Page 0: the list's commands, each only while the page is shown.
    [[nodiscard]] bool selectionPageShown() const;
    void showSelectionList();
    void addFromExplorer(app::AddButton button);
    void insertEntry();
    void duplicateEntry();
    void editEntry();
    void deleteEntries();
    void searchEntry();
    void checkEntries();
    void copyFileList();

    [[nodiscard]] QString helpFile() const;
    [[nodiscard]] QString pdfManual() const;

    app::MessageService& m_messages;
    app::FileDialogService& m_dialogs;
    app::SecretStore& m_secrets;
    app::MainController m_controller;
    app::scheduler::QtProcessRunner m_schedulerRunner;
    std::unique_ptr<app::scheduler::TaskInstaller> m_taskInstaller;
    std::unique_ptr<app::scheduler::ProfileSchedule> m_schedule;
    QString m_scheduleShownFor; // the profile whose schedule line is shown
    std::unique_ptr<WindowBackup> m_backup;
    std::unique_ptr<ProfileBinding> m_binding;
    std::unique_ptr<app::SelectionList> m_list;
    DesktopOpener m_openUrl;
    SettingsDialog* m_info = nullptr;
    HelpWindow* m_helpWindow = nullptr;
    QFont m_pageFont; // the pages' type, a point smaller than the menus'

    QListWidget* m_navBar = nullptr;
    QSplitter* m_navSplitter = nullptr;
    QStackedWidget* m_pages = nullptr;
    ProfileControls m_profileControls; // the controls of pages 1 and 2
    SelectionPage* m_selection = nullptr;
    ReportView* m_report = nullptr;
    // Which report the page "Protokoll" shows, and the last run's outcome.
    app::ReportBook m_reports;
    QString m_shownHistoryFile; // the history entry the page shows ("" none)
    RunOutcomeLine* m_outcome = nullptr;
    RestorePage* m_restore = nullptr;
    ElidedLabel* m_hintPanel = nullptr;
    ElidedLabel* m_profilePanel = nullptr;
    QMenu* m_fileMenu = nullptr;
    QAction* m_recentFilesEnd = nullptr; // separator after the recent files
    QList<QAction*> m_recentFileActions;
    QMenu* m_btnMru = nullptr;

    std::chrono::milliseconds m_shutdownCountdown = ShutdownDialog::DefaultCountdown;
    bool m_startupApplied = false;
    bool m_windowEnabled = true;
};

} // namespace ui
