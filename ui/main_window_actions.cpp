// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's commands: the table of actions with their captions,
// hints, shortcuts and icons, the menu bar, the toolbar "Main" with its list
// of recent profiles, and which action is enabled in which state.
#include "ui/main_window.h"

#include "app/profile/profile_editor.h"
#include "ui/selection_page.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>

namespace ui {

namespace {

// One row of the command table: the name becomes the action's object name (read as Latin-1), the
// caption and the hint are UTF-8 because of the umlauts, and the hint serves both as status tip
// and tooltip. An empty shortcut means the action has no key.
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

// The icon comes from the application's style as it is at the moment of the call.
QIcon standardIcon(QStyle::StandardPixmap pixmap)
{
    return QApplication::style()->standardIcon(pixmap);
}

// The glyphs of the explorer's four views (0 large icons, 1 small icons,
// 2 list, 3 details), drawn so that each view has its own picture.
QIcon viewIcon(int view)
{
    // Each glyph is drawn on a transparent 16×16 pixmap in one ink, so the four views differ by
    // shape alone.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    const QColor ink(40, 70, 130);
    switch (view) {
    case 0:
        // Large icons: four 6×6 squares in a 2×2 grid with a 2-pixel gap, at x and y of 1 and 9.
        for (const QPoint at : {QPoint(1, 1), QPoint(9, 1), QPoint(1, 9), QPoint(9, 9)}) {
            painter.fillRect(QRect(at, QSize(6, 6)), ink);
        }
        break;
    case 1:
        // Small icons: three rows, 5 pixels apart (y 2, 7, 12), of two columns, each a 3×3 square
        // with a 2×1 dash beside it.
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 2; ++column) {
                painter.fillRect(QRect(1 + column * 8, 2 + row * 5, 3, 3), ink);
                painter.fillRect(QRect(5 + column * 8, 3 + row * 5, 2, 1), ink);
            }
        }
        break;
    case 2:
        // List: four rows, 4 pixels apart, each a 2×2 dot followed by a 10-pixel line.
        for (int row = 0; row < 4; ++row) {
            painter.fillRect(QRect(1, 1 + row * 4, 2, 2), ink);
            painter.fillRect(QRect(4, 2 + row * 4, 10, 1), ink);
        }
        break;
    // Details, and also any view number other than 0 to 2: a 16×2 header bar, then three rows of a
    // dot and two short lines that read as columns.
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
    // A ring 8 pixels wide at (2,2) drawn with a 2-pixel pen, and a 3-pixel round-capped handle
    // from (10,10) to (14,14), antialiased.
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

// One QAction is made per table row, parented to the window so that action() finds it as a direct
// child. createMenus, createToolBar and updateActions look actions up by name and use the result
// at once, so they can only run after this, and each name used below must be in the table.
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
    // The same icons as the lines above, set through a name table.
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

    // The group is exclusive, so checking one view unchecks the others. Each action's data holds
    // its tag 0 to 3, which matches viewIcon's numbering and is what setViewStyle receives.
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
    // setChecked does not emit triggered, so this only marks "Details" as checked; it does not
    // call setViewStyle.
    action(QStringLiteral("ActDisplayDetails"))->setChecked(true);
    for (int tag = 0; tag < 4; ++tag) {
        action(QString::fromLatin1(displayActions[tag]))->setIcon(viewIcon(tag));
    }
    action(QStringLiteral("MnuSearch"))->setIcon(QIcon::fromTheme(QStringLiteral("edit-find"), searchIcon()));

    // Wraps each handler in guarded, so an error thrown by any of these commands goes to the
    // application's error handler rather than out of the slot.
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
    // The view actions pass their tag straight to the selection page, without guarded.
    for (const char* name : displayActions) {
        QAction* act = action(QString::fromLatin1(name));
        connect(act, &QAction::triggered, this, [this, act] { m_selection->setViewStyle(act->data().toInt()); });
    }
    // Closing goes through QWidget::close, and so through closeEvent.
    connect(action(QStringLiteral("ActFileClose")), &QAction::triggered, this, &QWidget::close);
}

// Most menu items are separate actions that mirror a window action (see entry). The scheduler and
// the first three help items are the window's actions themselves, with the table's captions.
void MainWindow::createMenus()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("Menu"));
    // The menu item gets its own caption and the object name "Mnu" plus the action's name without
    // its first three letters ("ActFileNew" gives "MnuFileNew"). Its enabled and visible state
    // follows the action's changed signal. Triggering the item triggers the action, so the command
    // runs once, through the action's own connection.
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
    // rebuildRecentFiles inserts the recent profiles before this separator, so they sit between it
    // and the separator above.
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
    // This drops the item-to-action link that entry made, so "Info über..." does not open the page
    // "Allgemein". The action-to-item link for enabling stays, so the item is still enabled
    // together with "Einstellungen...".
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
    // No pop-up menu appears on the toolbar, so it cannot be hidden through one.
    bar->setContextMenuPolicy(Qt::PreventContextMenu);
    bar->addAction(action(QStringLiteral("ActFileNew")));
    bar->addAction(action(QStringLiteral("ActFileLoad")));
    bar->addAction(action(QStringLiteral("ActFileSave")));
    bar->addSeparator();
    bar->addAction(action(QStringLiteral("ActEditExecute")));
    m_btnMru = new QMenu(this);
    m_btnMru->setObjectName(QStringLiteral("BtnMRU"));
    // widgetForAction returns the button Qt made for "Öffnen". In MenuButtonPopup mode a click
    // runs the open command, while the arrow pops up the recent profiles of m_btnMru.
    if (auto* open = qobject_cast<QToolButton*>(bar->widgetForAction(action(QStringLiteral("ActFileLoad"))))) {
        open->setObjectName(QStringLiteral("BtnLoadProf"));
        open->setMenu(m_btnMru);
        open->setPopupMode(QToolButton::MenuButtonPopup);
    }
}

// Only direct children are searched, so the window's actions are found but not the menu items,
// recent-file items or button-menu items, which belong to their menus.
QAction* MainWindow::action(const QString& name) const
{
    return findChild<QAction*>(name, Qt::FindDirectChildrenOnly);
}

// Eight actions are enabled only when the editor's rule allows it and the window is enabled. Every
// other action of the window follows the window's enabled state alone. For example, while the
// window is disabled "Eintrag entfernen" stays off even if a row is selected.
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
    // Includes the view actions and "Schließen", which have no rule of their own.
    const QList<QAction*> all = findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly);
    for (QAction* act : all) {
        const bool ruled = std::any_of(std::begin(rules), std::end(rules), [act](const auto& rule) {
            return act->objectName() == QLatin1String(rule.first);
        });
        if (!ruled) {
            act->setEnabled(m_windowEnabled);
        }
    }
    // The PDF manual's command is hidden, not just disabled, when its file does not exist.
    action(QStringLiteral("ActHelpPdf"))->setVisible(QFileInfo::exists(pdfManual()));
}

// The file menu and the toolbar button each get their own list from the editor (MnuMRU and
// BtnMRU), so the two lists can differ.
void MainWindow::rebuildRecentFiles()
{
    // The old file-menu entries are deleted later as well, because this rebuild can run from
    // inside one entry's own triggered handler.
    for (QAction* old : std::as_const(m_recentFileActions)) {
        m_fileMenu->removeAction(old);
        old->deleteLater();
    }
    m_recentFileActions.clear();
    app::ProfileEditor& editor = m_controller.editor();
    const QStringList& menuEntries = editor.MnuMRU().entries();
    for (qsizetype i = 0; i < menuEntries.size(); ++i) {
        const QString path = menuEntries[i];
        // The caption is numbered from 1 with an accelerator, while the object name counts from 0:
        // entry 0 reads "&1 " plus the path and is named "MnuMRU0". Separators are converted only
        // for display; the command gets the stored path, captured by value.
        auto* item = new QAction(QStringLiteral("&%1 %2").arg(i + 1).arg(QDir::toNativeSeparators(path)), m_fileMenu);
        item->setObjectName(QStringLiteral("MnuMRU%1").arg(i));
        item->setStatusTip(path);
        connect(item, &QAction::triggered, this, [this, path] { guarded([this, path] { openRecentFile(path); }); });
        // Each entry is inserted just before the end separator, so the menu keeps the list's
        // order.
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
        // The button's entries carry no number and no status tip.
        QAction* item = m_btnMru->addAction(QDir::toNativeSeparators(path));
        item->setObjectName(QStringLiteral("BtnMRU%1").arg(i));
        connect(item, &QAction::triggered, this, [this, path] { guarded([this, path] { openRecentFile(path); }); });
    }
}

} // namespace ui
