// SPDX-License-Identifier: GPL-3.0-or-later
// The main window itself: navigation bar and pages both ways, the focus on
// page 0, the commands' start states, the status bar, the placement and
// panes restored at start and written back on close.
#include "app/app_error.h"
#include "app/engine_strings.h"
#include "app/ini_file.h"
#include "archive/format/errors.h"
#include "tests/ui/window_fixture.h"
#include "ui/application.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusTipEvent>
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
        window().show();
        window().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    }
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
    const Page expected[] = {{"Verz.-/Dateiauswahl", "TabDirList"},
                             {"Profileinstellungen", "TabOptions"},
                             {"Erw. Einstellungen", "cxTabSheet2"},
                             {"Protokoll", "TabProtokoll"},
                             {"Wiederherstellen", "TabRestore"}};
    ASSERT_EQ(navBar->count(), 5);
    for (int index : {3, 1, 4, 2, 0}) {
        SCOPED_TRACE(expected[index].item);
        QListWidgetItem* item = navBar->item(index);
        EXPECT_EQ(item->text(), QString::fromUtf8(expected[index].item));
        QTest::mouseClick(navBar->viewport(), Qt::LeftButton, {}, navBar->visualItemRect(item).center());
        EXPECT_EQ(pages->currentWidget()->objectName(), QString::fromLatin1(expected[index].page));
        EXPECT_EQ(navBar->currentRow(), index) << "the bar keeps its selection";
    }
    for (int index : {2, 4, 3, 0, 1}) {
        SCOPED_TRACE(expected[index].page);
        window().showPage(static_cast<app::MainPage>(index));
        EXPECT_EQ(pages->currentIndex(), index);
        EXPECT_EQ(navBar->currentRow(), index) << "the bar follows the page";
    }
}

TEST_F(MainWindowTest, ReturningToTheSelectionPagePutsTheFocusIntoTheExplorerList)
{
    createWindow();
    showWindow();
    window().showPage(app::MainPage::Protokoll);
    control<QListWidget>(QStringLiteral("NavBar"))->setFocus();
    window().showPage(app::MainPage::Auswahl);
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
    fields.ListView = {app::SelectionEntry{QStringLiteral("/home/anna/"), QStringLiteral("*.*"), QString()}};
    openProfile(writeProfile("liste.kst", fields));
    EXPECT_TRUE(action("ActEditExecute")->isEnabled());
    EXPECT_TRUE(action("ActCheck")->isEnabled());
    EXPECT_FALSE(action("ActDelete")->isEnabled());
    auto* list = control<QTreeWidget>(QStringLiteral("ListView"));
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->headerItem()->text(0), QStringLiteral("Pfad"));
    EXPECT_EQ(list->headerItem()->text(2), QStringLiteral("Bemerkung"));
    list->topLevelItem(0)->setSelected(true);
    EXPECT_TRUE(action("ActDelete")->isEnabled());
    EXPECT_TRUE(action("MnuSearch")->isEnabled());
}

TEST_F(MainWindowTest, StatusBarShowsHintAndProfile)
{
    createWindow();
    auto* hint = control<QLabel>(QStringLiteral("StatusHint"));
    EXPECT_EQ(hint->width(), 250);
    QStatusTipEvent tip(QStringLiteral("Zielarchiv wählen"));
    QApplication::sendEvent(control(QStringLiteral("BtnZiel")), &tip);
    EXPECT_EQ(hint->text(), QStringLiteral("Zielarchiv wählen"));
    trigger("ActFileNew");
    EXPECT_EQ(control<QLabel>(QStringLiteral("StatusProfile"))->text(),
              QStringLiteral("Neues Profil (noch nicht gespeichert)"));
}

TEST_F(MainWindowTest, PlacementPanesPageAndSortAreRestoredAndWrittenBack)
{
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
    window().resize(880, 620);
    window().showPage(app::MainPage::Protokoll);
    EXPECT_TRUE(window().close());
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
    qApp->setStyleSheet(QString());
}

// Qt's own texts (key names in menus, standard buttons) are German too.
TEST(QtTexts, KeyNamesAndStandardButtonsAreGerman)
{
    EXPECT_EQ(QKeySequence(Qt::CTRL | Qt::Key_Delete).toString(QKeySequence::NativeText), QStringLiteral("Strg+Entf"));
    QDialogButtonBox buttons(QDialogButtonBox::Cancel | QDialogButtonBox::Yes);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Abbrechen"));
    EXPECT_EQ(buttons.button(QDialogButtonBox::Yes)->text(), QStringLiteral("&Ja"));
}

TEST_F(MainWindowTest, ARunInProgressRefusesToClose)
{
    createWindow();
    window().show();
    window().controller().FBackupInProgress = true;
    EXPECT_FALSE(window().close());
    EXPECT_FALSE(window().controller().queryEndSession());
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
    application->setErrorHandler(
        [this](const QString& message) { window().controller().ApplicationEvents1Exception(message); });
    struct Case {
        const char* name;
        std::function<void()> thrower;
        QString shown;
    };
    const Case cases[] = {
        {"application error", [] { throw app::AppError(QStringLiteral("Etwas ging schief.")); },
         QStringLiteral("Etwas ging schief.")},
        {"engine error", [] { throw archive::ENotAZipFile("Not a valid zip file!"); },
         app::errorText(archive::ENotAZipFile("Not a valid zip file!"))},
        {"anything else", [] { throw 42; }, ui::UnknownErrorText()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_messages.clear();
        ThrowingFilter filter(c.thrower);
        window().installEventFilter(&filter);
        QCoreApplication::postEvent(&window(), new QEvent(QEvent::User));
        QCoreApplication::sendPostedEvents(&window(), QEvent::User);
        window().removeEventFilter(&filter);
        ASSERT_EQ(m_messages.shown().size(), 1U);
        EXPECT_EQ(m_messages.shown()[0].caption, QStringLiteral("Fehler"));
        EXPECT_EQ(m_messages.shown()[0].text, c.shown);
        EXPECT_EQ(m_messages.shown()[0].kind, app::MessageKind::Error);
    }
    application->setErrorHandler({});

    // The window goes on: the navigation bar still switches the pages.
    auto* navBar = control<QListWidget>(QStringLiteral("NavBar"));
    auto* pages = control<QStackedWidget>(QStringLiteral("PC"));
    for (int index : {3, 1}) {
        QTest::mouseClick(navBar->viewport(), Qt::LeftButton, {}, navBar->visualItemRect(navBar->item(index)).center());
        EXPECT_EQ(pages->currentIndex(), index);
    }
    EXPECT_TRUE(window().isVisible());
}

} // namespace
