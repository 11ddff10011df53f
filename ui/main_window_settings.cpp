// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's start-up and stored settings: placement and state of the
// window, the widths of its panes, the page shown, the list's sort and
// columns, the look, and the settings dialog "Info/Einstellungen".
#include "ui/main_window.h"

#include "app/profile/keyring.h"
#include "app/profile/secrets.h"
#include "ui/base_form.h"
#include "ui/report_view.h"
#include "ui/restore_page.h"
#include "ui/selection_page.h"

#include <QAbstractButton>
#include <QApplication>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>

#include <algorithm>

namespace ui {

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
    m_profileControls.ChkDate->setText(m_controller.chkDateCaption());
    m_profileControls.ChkDateTime->setText(m_controller.chkDateTimeCaption());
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

void MainWindow::showPasswordPlace()
{
    app::Keyring* keyring = m_secrets.keyring();
    m_info->setPasswordPlace(app::PasswordPlaceText(keyring != nullptr && keyring->available()));
}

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

} // namespace ui
