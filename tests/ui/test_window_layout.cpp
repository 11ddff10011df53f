// SPDX-License-Identifier: GPL-3.0-or-later
// How the main window fits and reads: fonts that stay after the settings
// dialog, long paths shortened in the middle, whole status-bar texts, the
// window on a 1024 x 600 screen and at scale factor 2; the help in the
// program's own window when the desktop cannot open it; the menus that open
// the settings dialog on their page, and the captions that say what they do.
#include "tests/ui/window_fixture.h"
#include "ui/base_form.h"
#include "ui/elided_label.h"
#include "ui/help_window.h"
#include "ui/selection_page.h"
#include "ui/settings_dialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

using namespace ui_testing;

// Fixture helpers shared by the layout tests: showing the window and waiting for it, driving the
// settings dialog through a queued callback, collecting the point sizes on the pages, and copying
// the installed help beside the program.
class WindowLayoutTest : public WindowFixture {
protected:
    void showWindow()
    {
        // Activation and exposure come before any geometry or layout check, since the tests read
        // sizes that are only settled once the window is on screen.
        window().show();
        window().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
    }

    // Opens the settings dialog through an action, runs inside on the shown
    // dialog, then presses button ("BtnOK" or "BtnCancel").
    void throughSettingsDialog(QAction* opener, const std::function<void(ui::SettingsDialog&)>& inside,
                               const char* button)
    {
        bool seen = false;
        // A zero timer fires only when an event loop runs; triggering the opener starts the
        // dialog's own modal loop, so the callback runs while the dialog is the active modal
        // widget.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<ui::SettingsDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            inside(*dialog);
            dialog->findChild<QPushButton*>(QLatin1String(button))->click();
            seen = true;
        });
        // This call returns only after the pressed button has closed the dialog.
        opener->trigger();
        // seen is set only after the button click, so false means no settings dialog came up as
        // the active modal widget during the trigger, or the callback stopped before the click.
        EXPECT_TRUE(seen);
    }

    // The point size of every widget on the pages.
    std::map<const QWidget*, qreal> pageFonts()
    {
        // Keyed by widget pointer, so comparing two maps fails both on a changed size and on a
        // widget added or removed between the calls.
        std::map<const QWidget*, qreal> sizes;
        auto* pages = control<QStackedWidget>(QStringLiteral("PC"));
        const QList<QWidget*> inside = pages->findChildren<QWidget*>();
        for (const QWidget* widget : inside) {
            // Top-level windows among the children are left out; only widgets laid out inside the
            // pages are compared.
            if (!widget->isWindow()) {
                sizes[widget] = widget->font().pointSizeF();
            }
        }
        return sizes;
    }

    // The help file beside the program, as installed.
    void installHelpFile()
    {
        // The help file with its pictures, as the package installs them.
        const QString help = QStringLiteral(KASTELLO_SOURCE_DIR "/doc/hilfe/");
        // QFile::copy creates no folders and fails when the target exists, so the picture folder
        // is made first and each copy is asserted.
        QDir().mkpath(path("prog/kastello-hilfe"));
        ASSERT_TRUE(QFile::copy(help + QStringLiteral("kastello.html"), path("prog/kastello.html")));
        const QStringList pictures = QDir(help + QStringLiteral("kastello-hilfe")).entryList(QDir::Files);
        // An empty picture list would make the loop copy nothing without failing, so it is
        // asserted against here.
        ASSERT_FALSE(pictures.isEmpty());
        for (const QString& picture : pictures) {
            ASSERT_TRUE(QFile::copy(help + QStringLiteral("kastello-hilfe/") + picture,
                                    path("prog/kastello-hilfe/") + picture));
        }
    }
};

TEST_F(WindowLayoutTest, TheSettingsDialogChangesNoFont)
{
    createWindow();
    showWindow();
    window().fitToPages(); // as the program does when it shows the window at its default size
    const std::map<const QWidget*, qreal> before = pageFonts();
    // The stacked widget's own point size is the reference every widget on the pages must match
    // before the dialog is ever opened.
    const qreal pageSize = control<QStackedWidget>(QStringLiteral("PC"))->font().pointSizeF();
    for (const auto& [widget, size] : before) {
        EXPECT_EQ(size, pageSize) << widget->metaObject()->className() << " " << widget->objectName().toStdString()
                                  << " in " << widget->parentWidget()->objectName().toStdString()
                                  << ": every control of the pages has the pages' type";
    }
    const QFont windowFont = window().font();
    const QSize windowSize = window().size();
    struct Case {
        const char* name;
        // nullptr leaves the dialog untouched, so the first case only opens it and presses the
        // button.
        const char* look; // chosen in the dialog
        const char* button;
    };
    const Case cases[] = {
        {"nothing changed", nullptr, "BtnOK"},
        {"native look", "RadNative", "BtnOK"},
        {"back to Office 2003", "RadOffice", "BtnOK"},
        {"a look chosen, then Abbrechen", "RadNative", "BtnCancel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        throughSettingsDialog(
            action("ActExtrasOptions"),
            [&](ui::SettingsDialog& dialog) {
                if (c.look != nullptr) {
                    dialog.findChild<QRadioButton*>(QLatin1String(c.look))->setChecked(true);
                }
            },
            c.button);
        EXPECT_EQ(pageFonts(), before);
        EXPECT_EQ(window().font(), windowFont);
        // A chosen look may change the window's size, so the size is compared only where no look
        // was chosen.
        if (c.look == nullptr) {
            EXPECT_EQ(window().size(), windowSize);
        }
    }
    // The look is set on the whole application, which outlives this test's window, so it is set
    // back here for the tests that follow.
    ui::applyLook(*qApp, ui::Look::Office2003);
}

TEST_F(WindowLayoutTest, LongPathsAreShortenedInTheMiddleAndShownWholeAsTooltip)
{
    // A path of about a hundred characters is given to the selection list, so it cannot fit the
    // first column and must be elided, while its tooltip keeps it whole.
    const QString longPath =
        QStringLiteral("/home/anna/Dokumente/Steuererklärungen und Belege/2024/Nebenkostenabrechnungen/Wohnung/");
    app::ProfileFields fields;
    fields.ListView = {app::SelectionEntry{longPath, QStringLiteral("*"), QStringLiteral("Belege")}};
    createWindow();
    showWindow();
    // Taken before the profile is opened, so the comparison near the end shows that the long
    // profile name in the status bar raised no minimum width.
    const QSize minimum = window().minimumSizeHint();
    QDir().mkpath(path("Sicherungen"));
    // The name is "Sicherungen/" followed by 188 'x' and ".kst": 200 characters with the first 12
    // replaced, then the suffix, so the status bar has far more text than room.
    openProfile(writeProfile(std::string(200, 'x').replace(0, 12, "Sicherungen/") + ".kst", fields));

    auto* list = control<QTreeWidget>(QStringLiteral("ListView"));
    EXPECT_EQ(list->textElideMode(), Qt::ElideMiddle);
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(0), longPath);
    EXPECT_EQ(list->topLevelItem(0)->toolTip(0), longPath);
    EXPECT_EQ(list->topLevelItem(0)->toolTip(2), QStringLiteral("Belege"));
    // Whatever widths were stored, the comment column keeps room inside the
    // list at the default size, and still starts inside it at the smallest.
    for (const std::array<int, 3>& stored : {std::array<int, 3>{180, 60, 100}, std::array<int, 3>{400, 60, 100}}) {
        // The two stored triples differ only in the first column, 180 against 400; the wider one
        // would push the comment column past the list's right edge unless fitting the pages
        // narrows it.
        window().findChild<ui::SelectionPage*>()->setColumnWidths(stored);
        window().fitToPages();
        QApplication::processEvents();
        // At the default size the comment column must start at least 80 pixels before the
        // viewport's right edge.
        EXPECT_LE(list->header()->sectionPosition(2) + 80, list->viewport()->width()) << "default size";
        // Only the width drops to the smallest the window allows; the height stays, so the check
        // below is about width alone.
        window().resize(window().minimumSizeHint().width(), window().height());
        QApplication::processEvents();
        EXPECT_LT(list->header()->sectionPosition(2), list->viewport()->width()) << "smallest size";
    }

    // The status bar: a long hint is shown whole while there is room; the
    // profile's long path is shortened in its middle and widens nothing.
    auto* hint = control<ui::ElidedLabel>(QStringLiteral("StatusHint"));
    const QString longHint = QStringLiteral("Komplettes Verzeichnis oder Laufwerk hinzufügen");
    QStatusTipEvent tip(longHint);
    // The tip is sent to a button, as on hovering, and the window shows it in the hint label of
    // the status bar.
    QApplication::sendEvent(control(QStringLiteral("BtnAddDir")), &tip);
    QApplication::processEvents();
    EXPECT_EQ(hint->text(), longHint);
    // Equal text and shown text mean the label did not elide the hint.
    EXPECT_EQ(hint->shownText(), longHint);
    auto* profile = control<ui::ElidedLabel>(QStringLiteral("StatusProfile"));
    EXPECT_TRUE(profile->text().endsWith(QStringLiteral("xxx.kst")));
    EXPECT_NE(profile->shownText(), profile->text());
    // Start and end survive and an ellipsis stands between them: the label elides in the middle,
    // keeping "Profil: /" and ".kst".
    EXPECT_TRUE(profile->shownText().startsWith(QStringLiteral("Profil: /")));
    EXPECT_TRUE(profile->shownText().contains(QStringLiteral("…")));
    EXPECT_TRUE(profile->shownText().endsWith(QStringLiteral(".kst")));
    EXPECT_EQ(window().minimumSizeHint(), minimum);
    EXPECT_LE(window().statusBar()->geometry().bottom(), window().height());
}

// The help, through the desktop when it can, else in the program's window
// at the section of the page or dialog it was asked from.
TEST_F(WindowLayoutTest, HelpOpensInTheProgramsWindowAtTheSectionWhenTheDesktopCannot)
{
    installHelpFile();
    createWindow();
    showWindow();
    QList<QUrl> asked;
    bool desktopWorks = true;
    // Every URL handed to the desktop is recorded, and the returned flag tells the window whether
    // the desktop opened it.
    window().setDesktopOpener([&](const QUrl& address) {
        asked.append(address);
        return desktopWorks;
    });

    // With a browser: the desktop opens the file at the page's section.
    window().setCurrentPage(app::MainPage::Profileinstellungen);
    trigger("ActHelpHelp");
    ASSERT_EQ(asked.size(), 1);
    // Resolving "#profil" against the file URL keeps the file and adds only the fragment, the
    // page's section.
    EXPECT_EQ(asked[0], QUrl::fromLocalFile(path("prog/kastello.html")).resolved(QUrl(QStringLiteral("#profil"))));
    // While the desktop succeeds, no help window of the program's own is made.
    EXPECT_EQ(window().helpWindow(), nullptr);

    // From here the desktop refuses, so each case must first ask it and then fall back to the
    // program's window.
    desktopWorks = false;
    struct Case {
        const char* name;
        std::function<void()> ask;
        // The fragment expected both in the URL given to the desktop and in the help browser's
        // source.
        const char* section;
    };
    const Case cases[] = {
        {"F1 on page Wiederherstellen",
         [&] {
             window().setCurrentPage(app::MainPage::Wiederherstellen);
             QTest::keyClick(&window(), Qt::Key_F1);
         },
         "wiederherstellen"},
        {"help menu on page Protokoll",
         [&] {
             window().setCurrentPage(app::MainPage::Protokoll);
             window().findChild<QMenu*>(QStringLiteral("MnuHilfe"))->actions().first()->trigger();
         },
         "protokoll"},
        {"Hilfe of the settings dialog",
         [&] {
             throughSettingsDialog(
                 action("ActExtrasOptions"),
                 [&](ui::SettingsDialog& dialog) {
                     dialog.findChild<QPushButton*>(QStringLiteral("BtnHelp"))->click();
                     ui::HelpWindow* help = window().helpWindow();
                     ASSERT_NE(help, nullptr);
                     EXPECT_TRUE(help->isVisible());
                     // These checks run while the settings dialog is still open, before the
                     // callback presses its OK button.
                     EXPECT_TRUE(help->isModal()) << "readable while the dialog is open";
                 },
                 "BtnOK");
         },
         "einstellungen"},
        {"a message box's Hilfe of help context 10", [&] { window().openHelpContext(10); }, "einstellungen"},
        {"a message box's Hilfe on page 0",
         [&] {
             window().setCurrentPage(app::MainPage::Auswahl);
             window().openHelpContext(3);
         },
         "auswahl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        asked.clear();
        if (window().helpWindow() != nullptr) {
            // Closing a window left by the case before means the visibility checked below comes
            // from this case's request.
            window().helpWindow()->close();
        }
        c.ask();
        ASSERT_EQ(asked.size(), 1) << "the desktop was asked first";
        EXPECT_EQ(asked[0].fragment(), QLatin1String(c.section));
        ui::HelpWindow* help = window().helpWindow();
        ASSERT_NE(help, nullptr);
        EXPECT_TRUE(help->isVisible());
        EXPECT_EQ(help->browser()->source().fragment(), QLatin1String(c.section));
        EXPECT_EQ(help->browser()->source().adjusted(QUrl::RemoveFragment),
                  QUrl::fromLocalFile(path("prog/kastello.html")));
        // A positive scroll value shows the browser moved to the section instead of staying at the
        // top of the file.
        EXPECT_GT(help->browser()->verticalScrollBar()->value(), 0) << "scrolled down to the section";
        EXPECT_TRUE(help->browser()->toPlainText().contains(QStringLiteral("Kastello")));
        // A horizontal maximum of 0 means no horizontal scrolling is possible, so nothing in the
        // page is wider than the browser.
        EXPECT_EQ(help->browser()->horizontalScrollBar()->maximum(), 0) << "the pictures fit the page's width";
    }
    // Falling back to the program's window shows no message to the user.
    EXPECT_TRUE(m_messages.shown().empty());
}

TEST_F(WindowLayoutTest, SettingsAndInfoOpenTheDialogOnTheirPage)
{
    createWindow();
    showWindow();
    auto* info = window().findChild<QAction*>(QStringLiteral("MnuInfo"));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->text(), QStringLiteral("&Info über..."));
    const std::pair<QAction*, ui::SettingsDialog::Page> cases[] = {
        {action("ActExtrasOptions"), ui::SettingsDialog::Page::Allgemein},
        {info, ui::SettingsDialog::Page::Info},
        {action("ActExtrasOptions"), ui::SettingsDialog::Page::Allgemein},
    };
    for (const auto& [opener, expected] : cases) {
        SCOPED_TRACE(opener->text().toStdString());
        const ui::SettingsDialog::Page page = expected; // a lambda cannot capture a structured binding in C++20
        throughSettingsDialog(
            opener, [page](ui::SettingsDialog& dialog) { EXPECT_EQ(dialog.currentPage(), page); }, "BtnOK");
    }
}

TEST_F(WindowLayoutTest, CancelKeepsTheSettingsAndTheLook)
{
    createWindow();
    showWindow();
    const QString sheet = qApp->styleSheet();
    throughSettingsDialog(
        action("ActExtrasOptions"),
        [](ui::SettingsDialog& dialog) {
            dialog.findChild<QRadioButton*>(QStringLiteral("RadNative"))->setChecked(true);
            dialog.findChild<QRadioButton*>(QStringLiteral("RadTempUser"))->setChecked(true);
        },
        "BtnCancel");
    // Cancel leaves both choices unstored and the application's style sheet as it was, so the look
    // chosen in the dialog is never applied.
    EXPECT_FALSE(window().controller().settings().RadNative);
    EXPECT_FALSE(window().controller().settings().RadTempUser);
    EXPECT_EQ(qApp->styleSheet(), sheet);
}

TEST_F(WindowLayoutTest, SaveCommandsSayWhatTheySave)
{
    createWindow();
    EXPECT_EQ(action("ActFileSave")->text(), QStringLiteral("Profil speichern"));
    EXPECT_EQ(action("ActSaveBericht")->text(), QStringLiteral("Protokoll speichern"));
    const std::pair<const char*, const char*> bars[] = {{"Main", "ActFileSave"}, {"Prot", "ActSaveBericht"}};
    for (const auto& [bar, name] : bars) {
        // widgetForAction gives the toolbar's own button for the action; the cast yields null
        // unless it is a tool button, which the assertion catches.
        auto* button = qobject_cast<QToolButton*>(control<QToolBar>(QLatin1String(bar))->widgetForAction(action(name)));
        ASSERT_NE(button, nullptr) << bar;
        EXPECT_TRUE(button->text() == action(name)->text()) << bar;
    }
}

// The window on a given screen, in a process of its own started with that
// screen (the offscreen platform takes its screens at start-up): it fits
// the screen, the status bar is visible, every page fits its place (pages
// 1 and 2 scroll inside, without a horizontal scroll bar), also after the
// settings dialog.
TEST_F(WindowLayoutTest, WindowFitsTheScreenItIsOn)
{
    const QString expected = qEnvironmentVariable("KASTELLO_FIT_SCREEN");
    // The variable is set only by the parent test for the child process, so an ordinary run skips
    // this test.
    if (expected.isEmpty()) {
        GTEST_SKIP() << "run by WindowOnSmallScreens.Fits with a screen of its own";
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    // For the scaled case a 1920 x 1200 screen at logical dpi 192 over base 96 gives factor 2,
    // which Qt reports as 960 x 600 at device pixel ratio 2, hence "960x600@2".
    ASSERT_EQ(QStringLiteral("%1x%2@%3")
                  .arg(screen->geometry().width())
                  .arg(screen->geometry().height())
                  .arg(screen->devicePixelRatio()),
              expected);
    createWindow();
    EXPECT_FALSE(window().showAtStart());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
    const auto checkFits = [&] {
        // The frame geometry includes the window's decorations, so the whole window, not just its
        // contents, must lie in the available area.
        EXPECT_TRUE(screen->availableGeometry().contains(window().frameGeometry()))
            << window().frameGeometry().width() << "x" << window().frameGeometry().height();
        QStatusBar* bar = window().statusBar();
        EXPECT_TRUE(bar->isVisible());
        // The bar's geometry is in the window's coordinates, and QRect::bottom() is y + height -
        // 1, so this keeps its last row inside the window.
        EXPECT_LE(bar->geometry().bottom(), window().height() - 1);
        auto* pages = control<QStackedWidget>(QStringLiteral("PC"));
        for (int index = 0; index < pages->count(); ++index) {
            SCOPED_TRACE(index);
            // Every index of the stacked widget is turned into a page of the window, so each page
            // is checked in turn.
            window().setCurrentPage(static_cast<app::MainPage>(index));
            QApplication::processEvents();
            QWidget* page = pages->currentWidget();
            EXPECT_LE(page->minimumSizeHint().width(), pages->width());
            EXPECT_LE(page->minimumSizeHint().height(), pages->height());
            if (auto* area = qobject_cast<QScrollArea*>(page)) {
                EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
            }
        }
    };
    checkFits();
    // The dialog is confirmed without changes, and the second check shows that applying it keeps
    // the window fitted.
    throughSettingsDialog(
        action("ActExtrasOptions"), [](ui::SettingsDialog&) {}, "BtnOK");
    checkFits();
}

TEST(WindowOnSmallScreens, Fits)
{
    struct Case {
        const char* name;
        int width;
        int height;
        int dpi; // 192: scale factor 2
        // The screen description the child must report, compared there as width x height @ device
        // pixel ratio.
        const char* seen;
    };
    const Case cases[] = {
        {"1024 x 600", 1024, 600, 96, "1024x600@1"},
        {"1920 x 1200 at scale factor 2", 1920, 1200, 192, "960x600@2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own file, named by its dpi, which is removed once its child has
        // finished.
        const QString config = QDir::temp().filePath(QStringLiteral("kastello-screen-%1.json").arg(c.dpi));
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // A single-screen description for the offscreen platform; a logicalDpi above
        // logicalBaseDpi 96 sets the scale factor, so 192 gives 2, while dpr stays 1.
        file.write(QStringLiteral(R"({ "screens": [ { "name": "Bildschirm", "x": 0, "y": 0, "width": %1, )"
                                  R"("height": %2, "logicalDpi": %3, "logicalBaseDpi": 96, "dpr": 1 } ] })")
                       .arg(c.width)
                       .arg(c.height)
                       .arg(c.dpi)
                       .toUtf8());
        file.close();
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The offscreen platform reads this file only at start-up, which is why each screen needs
        // a process of its own.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
        environment.insert(QStringLiteral("KASTELLO_FIT_SCREEN"), QString::fromLatin1(c.seen));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        // The same test program is started with a filter that runs only the child test, which
        // checks the window on this screen.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=WindowLayoutTest.WindowFitsTheScreenItIsOn")});
        // The child gets up to 120000 milliseconds, two minutes, to finish.
        ASSERT_TRUE(child.waitForFinished(120000));
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        // The test framework exits non-zero when any check fails, so exit code 0 means every check
        // in the child passed, including the one on the screen string.
        EXPECT_EQ(child.exitCode(), 0);
        QFile::remove(config);
    }
}

} // namespace
