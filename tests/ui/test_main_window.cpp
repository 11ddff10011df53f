// SPDX-License-Identifier: GPL-3.0-or-later
// The main window itself: navigation bar and pages both ways, the focus on
// page 0, the commands' start states, the status bar, the placement and
// panes restored at start and written back on close.
#include "app/app_error.h"
#include "app/engine_strings.h"
#include "app/profile/ini_file.h"
#include "archive/format/errors.h"
#include "tests/ui/window_fixture.h"
#include "ui/application.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSessionManager>
#include <QSplitter>
#include <QStackedWidget>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace app_testing;
using namespace ui_testing;

class MainWindowTest : public WindowFixture {
protected:
    void showWindow()
    {
        // Activating the window and waiting for it matters for the tests that check focus or click
        // with the mouse. A failed ASSERT returns only from this helper, not from the calling
        // test.
        window().show();
        window().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    }
    // This is the ini file that a window close writes its placement into, and the last test reads
    // it back.
    QString settingsFile() { return window().controller().SettingsFileName(); }
};

TEST_F(MainWindowTest, NavigationBarAndPagesFollowEachOther)
{
    createWindow();
    showWindow();
    auto* navBar = control<QListWidget>(QStringLiteral("NavBar"));
    auto* pages = control<QStackedWidget>(QStringLiteral("PC"));
    struct Page {
        const char* item;
        const char* page;
    };
    // Rows of the bar and pages of the stack share indexes 0 to 4, so one table serves both loops.
    const Page expected[] = {{"Verz.-/Dateiauswahl", "TabDirList"},
                             {"Profileinstellungen", "TabOptions"},
                             {"Erw. Einstellungen", "cxTabSheet2"},
                             {"Protokoll", "TabProtokoll"},
                             {"Wiederherstellen", "TabRestore"}};
    ASSERT_EQ(navBar->count(), 5);
    // Each row in this order differs from the one before, so every click switches to another page.
    for (int index : {3, 1, 4, 2, 0}) {
        SCOPED_TRACE(expected[index].item);
        QListWidgetItem* item = navBar->item(index);
        EXPECT_EQ(item->text(), QString::fromUtf8(expected[index].item));
        // The click lands at the item's centre in viewport coordinates, which takes the same path
        // as a user's click.
        QTest::mouseClick(navBar->viewport(), Qt::LeftButton, {}, navBar->visualItemRect(item).center());
        EXPECT_EQ(pages->currentWidget()->objectName(), QString::fromLatin1(expected[index].page));
        EXPECT_EQ(navBar->currentRow(), index) << "the bar keeps its selection";
    }
    for (int index : {2, 4, 3, 0, 1}) {
        SCOPED_TRACE(expected[index].page);
        // The cast relies on MainPage values running in the same order as the rows.
        window().showPage(static_cast<app::MainPage>(index));
        EXPECT_EQ(pages->currentIndex(), index);
        EXPECT_EQ(navBar->currentRow(), index) << "the bar follows the page";
    }
}

TEST_F(MainWindowTest, ReturningToTheSelectionPagePutsTheFocusIntoTheExplorerList)
{
    createWindow();
    showWindow();
    // Leaving the page and putting the focus on the bar first shows that showPage itself moves the
    // focus back, not a focus left over from before.
    window().showPage(app::MainPage::Protokoll);
    control<QListWidget>(QStringLiteral("NavBar"))->setFocus();
    window().showPage(app::MainPage::Auswahl);
    // The focus widget is checked for null first, because the failure message below dereferences
    // it.
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    // The explorer shows its items in the view of the chosen style.
    EXPECT_TRUE(control(QStringLiteral("ShellList"))->isAncestorOf(QApplication::focusWidget()))
        << QApplication::focusWidget()->objectName().toStdString();
}

TEST_F(MainWindowTest, CommandsStartWithTheirInitialState)
{
    createWindow();
    EXPECT_EQ(window().windowTitle(), QStringLiteral("Kastello"));
    EXPECT_EQ(window().minimumSize(), QSize(671, 400));
    for (const char* name : {"ActEditExecute", "ActDuplicate", "ActDelete", "ActEditItem", "ActFileSave"}) {
        EXPECT_FALSE(action(name)->isEnabled()) << name;
    }
    for (const char* name : {"ActFileNew", "ActFileLoad", "ActFileSaveAs", "ActFileClose", "ActSaveBericht"}) {
        EXPECT_TRUE(action(name)->isEnabled()) << name;
    }
    EXPECT_TRUE(action("ActDisplayDetails")->isChecked());
    EXPECT_EQ(action("ActEditExecute")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_B));
    EXPECT_EQ(action("ActFileSave")->statusTip(), QStringLiteral("Sicherungsprofil speichern"));
    EXPECT_FALSE(control<QToolBar>(QStringLiteral("Main"))->isMovable());

    // A selection row enables "Sicherung starten" and the list commands.
    app::ProfileFields fields;
    // The profile with one selection row is written to disk and opened through the same path a
    // user takes.
    fields.ListView = {app::SelectionEntry{QStringLiteral("/home/anna/"), QStringLiteral("*.*"), QString()}};
    openProfile(writeProfile("liste.kst", fields));
    EXPECT_TRUE(action("ActEditExecute")->isEnabled());
    EXPECT_TRUE(action("ActCheck")->isEnabled());
    // Delete stays off while a row exists but none is selected; the selection below turns it on
    // together with the search.
    EXPECT_FALSE(action("ActDelete")->isEnabled());
    auto* list = control<QTreeWidget>(QStringLiteral("ListView"));
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->headerItem()->text(0), QStringLiteral("Pfad"));
    EXPECT_EQ(list->headerItem()->text(2), QStringLiteral("Bemerkung"));
    list->topLevelItem(0)->setSelected(true);
    EXPECT_TRUE(action("ActDelete")->isEnabled());
    EXPECT_TRUE(action("MnuSearch")->isEnabled());
}

// Every command: caption, hint, shortcut, and whether it is enabled in a
// new profile, with one selection row, and with that row selected.
TEST_F(MainWindowTest, EveryCommandHasItsCaptionHintShortcutAndState)
{
    // The three flags are the columns of the enabled state across the three stages of the test.
    struct Command {
        const char* name;
        const char* caption;
        const char* hint;
        QKeySequence shortcut;
        bool enabledNew;      // a new, empty profile
        bool enabledWithRow;  // one selection row, none selected
        bool enabledSelected; // that row selected
    };
    // An empty QKeySequence stands for a command without a shortcut.
    const QKeySequence none;
    const Command commands[] = {
        {"ActFileNew", "Neu", "Neues Sicherungsprofil erstellen", none, true, true, true},
        {"ActFileLoad", "Öffnen", "Sicherungsprofil öffnen", QKeySequence(Qt::CTRL | Qt::Key_O), true, true, true},
        {"ActFileSave", "Profil speichern", "Sicherungsprofil speichern", QKeySequence(Qt::CTRL | Qt::Key_S), false,
         false, false},
        {"ActFileSaveAs", "Speichern unter", "Sicherungsprofil speichern unter", none, true, true, true},
        {"ActFileClose", "Schließen", "Programm beenden", none, true, true, true},
        {"ActFileRestore", "Wiederherstellen", "Dateien aus einer Sicherung wiederherstellen",
         QKeySequence(Qt::CTRL | Qt::Key_R), true, true, true},
        {"ActEditExecute", "Sicherung starten", "Sicherung starten", QKeySequence(Qt::CTRL | Qt::Key_B), false, true,
         true},
        {"ActExtrasOptions", "Einstellungen...", "Einstellungen...", none, true, true, true},
        {"ActExtrasScheduler", "&Zeitgesteuerte Sicherung...", "Zeitgesteuerte Sicherung planen", none, true, true,
         true},
        {"ActHelpHelp", "&Hilfe", "Hilfe", QKeySequence(Qt::Key_F1), true, true, true},
        {"ActHelpHomepage", "&Kastello-Homepage", "Kastello-Homepage", none, true, true, true},
        // Without a manual in the program's folder the command is off.
        {"ActHelpPdf", "&PDF-Handbuch", "PDF-Handbuch anzeigen", none, false, false, false},
        {"ActInsert", "Eintrag hinzufügen", "Eintrag hinzufügen", QKeySequence(Qt::Key_Insert), true, true, true},
        {"ActDuplicate", "Eintrag duplizieren", "Eintrag duplizieren", QKeySequence(Qt::CTRL | Qt::Key_D), false, false,
         true},
        {"ActDelete", "Eintrag entfernen", "Eintrag entfernen", QKeySequence(Qt::CTRL | Qt::Key_Delete), false, false,
         true},
        {"ActEditItem", "Eintrag bearbeiten", "Eintrag bearbeiten", QKeySequence(Qt::Key_F2), false, false, true},
        {"ActCheck", "Verzeichnisse überprüfen", "Verzeichnisse überprüfen", QKeySequence(Qt::CTRL | Qt::Key_U), false,
         true, true},
        {"ActGoUp", "Aufwärts", "Aufwärts", none, true, true, true},
        {"ActDisplayLargeIcons", "Große Symbole", "Große Symbole", none, true, true, true},
        {"ActDisplaySmallIcons", "Kleine Symbole", "Kleine Symbole", none, true, true, true},
        {"ActDisplayListe", "Liste", "Liste", none, true, true, true},
        {"ActDisplayDetails", "Details", "Details", none, true, true, true},
        {"ActSaveBericht", "Protokoll speichern", "Protokoll als Datei speichern", none, true, true, true},
        {"ActCopyBericht", "Kopieren", "Protokoll in die Zwischenlage kopieren", none, true, true, true},
        {"ActCopyFileList", "", "Liste in Zwischenablage kopieren", none, false, true, true},
        {"MnuSearch", "Eintrag suchen", "Eintrag suchen", QKeySequence(Qt::CTRL | Qt::Key_F), false, false, true},
    };
    createWindow();
    showWindow();
    // A pointer to member picks the column to compare, e.g. &Command::enabledWithRow for the stage
    // with one unselected row.
    const auto states = [&](bool Command::*enabled, const char* when) {
        for (const Command& c : commands) {
            SCOPED_TRACE(std::string(c.name) + ", " + when);
            EXPECT_EQ(action(c.name)->isEnabled(), c.*enabled);
        }
    };
    for (const Command& c : commands) {
        SCOPED_TRACE(c.name);
        QAction* act = action(c.name);
        // Comparing std::string values lets a failure print readable text, including umlauts and
        // empty captions such as that of ActCopyFileList.
        EXPECT_EQ(act->text().toStdString(), c.caption);
        EXPECT_EQ(act->statusTip().toStdString(), c.hint);
        EXPECT_EQ(act->shortcut(), c.shortcut);
    }
    states(&Command::enabledNew, "new profile");
    EXPECT_TRUE(action("ActDisplayDetails")->isChecked());

    app::ProfileFields fields;
    fields.ListView = {app::SelectionEntry{QStringLiteral("/home/anna/"), QStringLiteral("*.*"), QString()}};
    openProfile(writeProfile("liste.kst", fields));
    auto* list = control<QTreeWidget>(QStringLiteral("ListView"));
    // The selection is cleared explicitly, so the "one row" stage does not depend on whatever
    // loading selected.
    list->clearSelection();
    states(&Command::enabledWithRow, "one row");
    list->topLevelItem(0)->setSelected(true);
    states(&Command::enabledSelected, "row selected");
}

// The menus and the toolbar hold their commands in this order ("-" for a
// separator); a menu entry has its command's hint and shortcut, and the
// hint shows in the status bar while the entry is highlighted.
TEST_F(MainWindowTest, MenusAndToolbarHoldTheirCommands)
{
    createWindow();
    showWindow();
    // entries turns each action into its text, or "-" for a separator, so a menu can be compared
    // with a plain list.
    const auto entries = [](const QList<QAction*>& actions) {
        QStringList texts;
        for (const QAction* act : actions) {
            texts.append(act->isSeparator() ? QStringLiteral("-") : act->text());
        }
        return texts;
    };
    const auto* bar = control<QMenuBar>(QStringLiteral("Menu"));
    EXPECT_EQ(entries(bar->actions()), (QStringList{QStringLiteral("&Datei"), QStringLiteral("&Bearbeiten"),
                                                    QStringLiteral("&Extras"), QStringLiteral("&Hilfe")}));
    const struct {
        const char* menu;
        QStringList items;
    } menus[] = {
        {"MnuDatei",
         {QStringLiteral("&Neues Sicherungsprofil"), QStringLiteral("Sicherungsprofil ö&ffnen..."),
          QStringLiteral("Sicherungsprofil &speichern"), QStringLiteral("Sicherungsprofil speichern &unter..."),
          QStringLiteral("-"), QStringLiteral("Sicherung &wiederherstellen..."), QStringLiteral("-"),
          QStringLiteral("-"), QStringLiteral("S&chließen")}},
        {"MnuBearbeiten", {QStringLiteral("&Sicherung starten")}},
        {"MnuExtras",
         {QStringLiteral("&Einstellungen..."), QStringLiteral("-"), QStringLiteral("&Zeitgesteuerte Sicherung...")}},
        {"MnuHilfe",
         {QStringLiteral("&Hilfe"), QStringLiteral("-"), QStringLiteral("&PDF-Handbuch"), QStringLiteral("-"),
          QStringLiteral("&Kastello-Homepage"), QStringLiteral("-"), QStringLiteral("&Info über...")}},
    };
    for (const auto& m : menus) {
        SCOPED_TRACE(m.menu);
        const auto* menu = control<QMenu>(QString::fromLatin1(m.menu));
        ASSERT_NE(menu, nullptr);
        // Joining with '|' makes a mismatch print as two readable lines instead of two lists.
        EXPECT_EQ(entries(menu->actions()).join(QLatin1Char('|')).toStdString(),
                  m.items.join(QLatin1Char('|')).toStdString());
    }
    // MnuFileSave is a menu action of its own, apart from ActFileSave, yet it must carry the same
    // hint and shortcut.
    const auto* save = control<QAction>(QStringLiteral("MnuFileSave"));
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->statusTip(), QStringLiteral("Sicherungsprofil speichern"));
    EXPECT_EQ(save->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
    EXPECT_EQ(control<QAction>(QStringLiteral("MnuInfo"))->statusTip(),
              QStringLiteral("Version und Adressen von Kastello"));
    auto* file = control<QMenu>(QStringLiteral("MnuDatei"));
    // Opening the menu through the bar and waiting until it is exposed is needed before an entry
    // can be highlighted.
    control<QMenuBar>(QStringLiteral("Menu"))->setActiveAction(file->menuAction());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(file));
    // Highlighting an entry shows its status tip, and the window puts that tip into the StatusHint
    // label.
    file->setActiveAction(control<QAction>(QStringLiteral("MnuFileNew")));
    EXPECT_EQ(control<QLabel>(QStringLiteral("StatusHint"))->text().toStdString(), "Neues Sicherungsprofil erstellen");
    // Closing the popup keeps it from lingering into the rest of the test.
    file->close();

    const auto* toolbar = control<QToolBar>(QStringLiteral("Main"));
    EXPECT_EQ(entries(toolbar->actions()),
              (QStringList{QStringLiteral("Neu"), QStringLiteral("Öffnen"), QStringLiteral("Profil speichern"),
                           QStringLiteral("-"), QStringLiteral("Sicherung starten")}));
    EXPECT_EQ(toolbar->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
}

TEST_F(MainWindowTest, StatusBarShowsHintAndProfile)
{
    createWindow();
    showWindow();
    auto* hint = control<QLabel>(QStringLiteral("StatusHint"));
    EXPECT_EQ(hint->width(), 250);
    // The mouse over a control shows its hint, as the user moves it there.
    window().setCurrentPage(app::MainPage::Profileinstellungen);
    QWidget* target = control(QStringLiteral("BtnZiel"));
    ASSERT_FALSE(target->statusTip().isEmpty());
    // Moving to the corner first makes the next move a real entry into the button, so hover events
    // are sent.
    QTest::mouseMove(&window(), QPoint(1, 1));
    QTest::mouseMove(target, target->rect().center());
    // Polls up to 50 times at 20 ms, about one second, and stops as soon as the hint matches.
    for (int wait = 0; wait < 50 && hint->text() != target->statusTip(); ++wait) {
        QTest::qWait(20);
    }
    EXPECT_EQ(hint->text(), target->statusTip());
    trigger("ActFileNew");
    EXPECT_EQ(control<QLabel>(QStringLiteral("StatusProfile"))->text(),
              QStringLiteral("Neues Profil (noch nicht gespeichert)"));
}

TEST_F(MainWindowTest, PlacementPanesPageAndSortAreRestoredAndWrittenBack)
{
    // In the written settings, PC=2 selects the page at index 2 (ErweiterteEinstellungen),
    // SortDirection=1 reads as ascending order, and RadNative=1 selects the look without a style
    // sheet.
    write("cfg/Kastello/Kastello.ini",
          "[FrmMain]\nLeft=40\nTop=30\nWidth=900\nHeight=650\nWindowState=0\nNavBar=150\nPC=2\n"
          "[ListView]\n0=220\nSortColumnIndex=1\nSortDirection=1\n[Options]\nRadNative=1\n");
    createWindow();
    EXPECT_EQ(window().currentPage(), app::MainPage::ErweiterteEinstellungen);
    EXPECT_EQ(window().size(), QSize(900, 650));
    EXPECT_EQ(window().pos(), QPoint(40, 30));
    auto* list = control<QTreeWidget>(QStringLiteral("ListView"));
    EXPECT_EQ(list->columnWidth(0), 220);
    EXPECT_EQ(list->sortColumn(), 1);
    EXPECT_EQ(list->header()->sortIndicatorOrder(), Qt::AscendingOrder);
    EXPECT_TRUE(qApp->styleSheet().isEmpty()) << "native look";

    window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
    // Size and page change after start, so the values written on close must come from the live
    // window and not from the ini file read at start. NavBar keeps its width 150.
    window().resize(880, 620);
    window().showPage(app::MainPage::Protokoll);
    EXPECT_TRUE(window().close());
    // The ini file is read after close(); the default of -1 makes a missing key fail every
    // comparison. PC 3 is Protokoll.
    const app::TvelIniFile ini(settingsFile());
    EXPECT_EQ(ini.readInteger(QStringLiteral("FrmMain"), QStringLiteral("PC"), -1), 3);
    EXPECT_EQ(ini.readInteger(QStringLiteral("FrmMain"), QStringLiteral("Width"), -1), 880);
    EXPECT_EQ(ini.readInteger(QStringLiteral("FrmMain"), QStringLiteral("Height"), -1), 620);
    EXPECT_EQ(ini.readInteger(QStringLiteral("FrmMain"), QStringLiteral("NavBar"), -1), 150);
    EXPECT_EQ(ini.readInteger(QStringLiteral("ListView"), QStringLiteral("SortColumnIndex"), -1), 1);
}

TEST_F(MainWindowTest, OfficeLookIsTheDefault)
{
    createWindow();
    EXPECT_TRUE(qApp->styleSheet().contains(QStringLiteral("qlineargradient")));
    // A field that is off is painted light grey, as users of the look know it.
    showWindow();
    QLineEdit* off = nullptr;
    // The search walks two pages for a visible, disabled and empty line edit; an empty one keeps
    // text off the centre pixel that gets sampled.
    for (const app::MainPage page : {app::MainPage::Profileinstellungen, app::MainPage::ErweiterteEinstellungen}) {
        window().setCurrentPage(page);
        // Processing events lets the page switch take effect, so isVisible reflects the page now
        // shown.
        QApplication::processEvents();
        for (QLineEdit* field : window().findChildren<QLineEdit*>()) {
            if (off == nullptr && field->isVisible() && !field->isEnabled() && field->text().isEmpty()) {
                off = field;
            }
        }
        if (off != nullptr) {
            break;
        }
    }
    ASSERT_NE(off, nullptr) << "a page has a field that is off";
    const QImage picture = off->grab().toImage();
    EXPECT_EQ(picture.pixelColor(picture.width() / 2, picture.height() / 2), QColor(240, 240, 240))
        << off->objectName().toStdString();
    // The style sheet belongs to the global application, so it is reset to keep it from reaching
    // later tests.
    qApp->setStyleSheet(QString());
}

// Qt's own texts (key names in menus, standard buttons) are German too.
TEST(QtTexts, KeyNamesAndStandardButtonsAreGerman)
{
    // NativeText is the form that menus show; PortableText would give the English names.
    EXPECT_EQ(QKeySequence(Qt::CTRL | Qt::Key_Delete).toString(QKeySequence::NativeText), QStringLiteral("Strg+Entf"));
    QDialogButtonBox buttons(QDialogButtonBox::Cancel | QDialogButtonBox::Yes);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Abbrechen"));
    EXPECT_EQ(buttons.button(QDialogButtonBox::Yes)->text(), QStringLiteral("&Ja"));
}

TEST_F(MainWindowTest, ARunInProgressRefusesToClose)
{
    createWindow();
    window().show();
    // The flag is set directly, which stands in for a running backup without starting one.
    window().controller().FBackupInProgress = true;
    EXPECT_FALSE(window().close());
    // The session manager's quit request does not end the run either.
    auto* manager = qApp->findChild<QSessionManager*>();
    ASSERT_NE(manager, nullptr);
    // Emitting commitDataRequest by hand plays the session manager's request at logout.
    Q_EMIT qApp->commitDataRequest(*manager);
    EXPECT_TRUE(window().isVisible());
    EXPECT_TRUE(window().controller().FBackupInProgress);
    // Clearing the flag lets the final close succeed and leaves the window closable for teardown.
    window().controller().FBackupInProgress = false;
    EXPECT_TRUE(window().close());
}

// Throws from the event handler of the window for each posted event of type
// QEvent::User whose turn it is.
class ThrowingFilter final : public QObject {
public:
    explicit ThrowingFilter(std::function<void()> thrower) : m_thrower(std::move(thrower)) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The exception leaves the filter in the middle of event delivery to the window. The test
        // expects the application's error handler to catch and report it.
        if (event->type() == QEvent::User) {
            m_thrower();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_thrower;
};

TEST_F(MainWindowTest, AnErrorOutsideTheCommandsIsShownAndTheProgramGoesOn)
{
    createWindow();
    showWindow();
    auto* application = qobject_cast<ui::Application*>(QCoreApplication::instance());
    ASSERT_NE(application, nullptr) << "the tests run in the program's application class";
    // The handler passes each message to the controller, which shows it through m_messages.
    application->setErrorHandler(
        [this](const QString& message) { window().controller().ApplicationEvents1Exception(message); });
    struct Case {
        const char* name;
        std::function<void()> thrower;
        QString shown;
    };
    // The cases cover three kinds of thrown value: an AppError shows its own message, an engine
    // error shows the text of app::errorText, and any other value shows UnknownErrorText.
    const Case cases[] = {
        {"application error", [] { throw app::AppError(QStringLiteral("Etwas ging schief.")); },
         QStringLiteral("Etwas ging schief.")},
        {"engine error", [] { throw archive::ENotAZipFile("Not a valid zip file!"); },
         app::errorText(archive::ENotAZipFile("Not a valid zip file!"))},
        {"anything else", [] { throw 42; }, ui::UnknownErrorText()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the recorded messages lets each case expect exactly one message.
        m_messages.clear();
        ThrowingFilter filter(c.thrower);
        window().installEventFilter(&filter);
        QCoreApplication::postEvent(&window(), new QEvent(QEvent::User));
        // The posted event is delivered synchronously here, limited to the QEvent::User type. The
        // filter is removed before it goes out of scope at the end of the loop body.
        QCoreApplication::sendPostedEvents(&window(), QEvent::User);
        window().removeEventFilter(&filter);
        ASSERT_EQ(m_messages.shown().size(), 1U);
        EXPECT_EQ(m_messages.shown()[0].caption, QStringLiteral("Fehler"));
        EXPECT_EQ(m_messages.shown()[0].text, c.shown);
        EXPECT_EQ(m_messages.shown()[0].kind, app::MessageKind::Error);
    }
    // An empty handler keeps later tests from reporting into this window's controller.
    application->setErrorHandler({});

    // The window goes on: the navigation bar still switches the pages.
    auto* navBar = control<QListWidget>(QStringLiteral("NavBar"));
    auto* pages = control<QStackedWidget>(QStringLiteral("PC"));
    // Clicking rows 3 and 1 shows that event delivery still works after the exceptions.
    for (int index : {3, 1}) {
        QTest::mouseClick(navBar->viewport(), Qt::LeftButton, {}, navBar->visualItemRect(navBar->item(index)).center());
        EXPECT_EQ(pages->currentIndex(), index);
    }
    EXPECT_TRUE(window().isVisible());
}

} // namespace
