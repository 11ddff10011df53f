// SPDX-License-Identifier: GPL-3.0-or-later
// Page 0 in the window: the explorer and its add buttons, drag and drop
// between explorer and list, the list's commands with the real dialogs
// "Bearbeiten" and "Verzeichnisse überprüfen", header sorting, and the
// settings dialog and the scheduler reached through the window's commands.
#include "tests/ui/window_fixture.h"

#include "ui/base_form.h"
#include "ui/entry_dialogs.h"
#include "ui/selection_page.h"
#include "ui/settings_dialog.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>

#include <gtest/gtest.h>

#include <deque>
#include <functional>

namespace {

using namespace ui_testing;
using app::SelectionEntry;

// Builds one list row from a folder. With the defaults the row shows as "folder|*.*|" in
// shownRows, with an empty remark.
SelectionEntry row(const QString& pfad, const char* auswahl = "*.*", const char* bemerkung = "")
{
    // Selection and remark are decoded as UTF-8, so tests can pass literals that hold umlauts.
    return SelectionEntry{pfad, QString::fromUtf8(auswahl), QString::fromUtf8(bemerkung)};
}

// Acts on the window's modal dialogs one after the other as they open:
// each step gets the dialog that is open when it runs.
class DialogScript {
public:
    using Step = std::function<void(QWidget& dialog)>;
    // Every 5 ms the timer checks for an open modal dialog. A modal dialog runs its own event
    // loop, so the timer keeps firing while the command that opened the dialog is still blocked
    // inside trigger(). This is how a step reaches a dialog that opens after the script was set
    // up.
    DialogScript()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget* dialog = QApplication::activeModalWidget();
            // A tick does nothing while no modal dialog is shown or no step is left. A dialog that
            // is already active but not yet visible is skipped until a later tick.
            if (dialog == nullptr || m_steps.empty() || !dialog->isVisible()) {
                return;
            }
            // The step is copied and removed before it runs. If it opens another modal dialog,
            // whose loop fires the timer again, that dialog gets the next step and not this one a
            // second time.
            const Step step = m_steps.front();
            m_steps.pop_front();
            step(*dialog);
        });
        m_timer.start();
    }
    // Destruction reports any step that never ran. Tests put a script in its own block so this
    // check happens right after the command that should have used up the steps.
    ~DialogScript() { EXPECT_TRUE(m_steps.empty()) << "dialog steps left over"; }
    // Steps run in the order they were added, one per tick. If a dialog stays open after a step,
    // the next step gets the same dialog, and the edit and correct tests rely on this.
    DialogScript& then(Step step)
    {
        m_steps.push_back(std::move(step));
        return *this;
    }

private:
    QTimer m_timer;
    std::deque<Step> m_steps;
};

// ASSERT_NE inside a void helper only leaves this helper. The failure is recorded, but the calling
// step goes on.
void click(QWidget& dialog, const char* button)
{
    auto* push = dialog.findChild<QPushButton*>(QLatin1String(button));
    ASSERT_NE(push, nullptr) << button;
    push->click();
}

// setText sets the field directly, without key events, so the dialog sees the text at once when a
// button is clicked next.
void type(QWidget& dialog, const char* field, const QString& text)
{
    auto* edit = dialog.findChild<QLineEdit*>(QLatin1String(field));
    ASSERT_NE(edit, nullptr) << field;
    edit->setText(text);
}

class SelectionPageTest : public WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        // The explorer folder "ex" holds a subfolder, a file with an extension, one without, and a
        // hidden dot-file. The add-button and type-column tests depend on this mix.
        QDir().mkpath(path("ex/Briefe"));
        write("ex/Notiz.odt", "n");
        write("ex/Makefile", "m");
        write("ex/.versteckt", "v");
    }

    // The window with a profile of rows, the explorer in "ex".
    void openWith(const QList<SelectionEntry>& rows)
    {
        // Each call builds a new window. A test that calls this more than once must reset m_window
        // in between.
        createWindow();
        app::ProfileFields fields;
        fields.ListView = rows;
        // The rows reach the list through a written and opened profile, the same way a loaded file
        // fills the list.
        openProfile(writeProfile("liste.kst", fields));
        // The explorer is pointed at "ex" only after the profile is open, so every test starts
        // with the same folder shown.
        page().showFolder(path("ex"));
    }

    ui::SelectionPage& page() { return window().selectionPage(); }
    // Columns 0 to 2 of this tree are folder, selection and remark, which shownRows joins.
    QTreeWidget* list() { return control<QTreeWidget>(QStringLiteral("ListView")); }
    // Column 0 of this model holds item names and column 2 the type description, which typeOf
    // reads.
    QAbstractItemView* details() { return control<QAbstractItemView>(QStringLiteral("ShellListDetails")); }

    // The list's rows as shown, "folder|selection|remark" each.
    QStringList shownRows()
    {
        QStringList rows;
        // Items are read in display order, so after a header sort the strings follow the new
        // order.
        for (int i = 0; i < list()->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = list()->topLevelItem(i);
            rows.append(item->text(0) + QLatin1Char('|') + item->text(1) + QLatin1Char('|') + item->text(2));
        }
        return rows;
    }
    QList<int> selectedRows() { return page().selectedRows(); }

    // The selection is cleared first so only the given rows end up selected. The indexes are
    // positions in the current display order, for example after the list has sorted itself from A
    // to Z.
    void selectRows(const QList<int>& rows)
    {
        list()->clearSelection();
        for (const int r : rows) {
            list()->topLevelItem(r)->setSelected(true);
        }
    }

    // Selects explorer items by name (once the folder is read).
    void selectInExplorer(const QStringList& names)
    {
        QAbstractItemView* view = details();
        view->selectionModel()->clear();
        for (const QString& name : names) {
            QModelIndex found;
            // The folder may still be loading, so each name is looked up again and again by
            // qWaitFor, for up to 5 s.
            const auto find = [&] {
                const QModelIndex root = view->rootIndex();
                for (int r = 0; r < view->model()->rowCount(root); ++r) {
                    const QModelIndex index = view->model()->index(r, 0, root);
                    if (index.data().toString() == name) {
                        found = index;
                        return true;
                    }
                }
                return false;
            };
            // If a name is never found, the ASSERT leaves the helper, and the names after it are
            // not selected.
            ASSERT_TRUE(QTest::qWaitFor(find, 5000)) << name.toStdString();
            // Select adds to the selection instead of replacing it, so several names end up
            // selected. Rows marks every column of the item.
            view->selectionModel()->select(found, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }

    void clickHeader(int column)
    {
        QHeaderView* header = list()->header();
        // The click lands 5 px inside the visible start of the section, at half the header's
        // height, so the header's own click handling sorts just as it would for a user.
        // sectionViewportPosition already takes scrolling into account.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
    }
};

TEST_F(SelectionPageTest, ExplorerShowsHiddenItemsReadOnlyWithDetailsAndTheFolderLabel)
{
    openWith({});
    // Finding ".versteckt" and ".." shows that hidden entries and the parent entry are listed.
    selectInExplorer({QStringLiteral(".versteckt"), QStringLiteral("..")});
    // The path label ends with a slash.
    EXPECT_EQ(control<QLabel>(QStringLiteral("LblPath"))->text(), path("ex") + QLatin1Char('/'));
    EXPECT_EQ(details()->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_TRUE(action("ActDisplayDetails")->isChecked());
    EXPECT_TRUE(details()->isVisibleTo(&page()));

    // The large-icon style reports view style 0 and hides the details view.
    trigger("ActDisplayLargeIcons");
    EXPECT_EQ(page().viewStyle(), 0);
    EXPECT_FALSE(details()->isVisibleTo(&page()));
    // Going up leaves "ex" for the test's root folder. cleanPath removes the trailing slash that
    // path("") may carry.
    trigger("ActGoUp");
    EXPECT_EQ(page().currentFolder(), QDir::cleanPath(path("")));
    // The places start with the home folder and then "/", and folders opened earlier are added to
    // them.
    const QList<app::ExplorerPlace> places = page().places();
    ASSERT_GE(places.size(), 2);
    EXPECT_EQ(places[0].folder, QDir::homePath());
    EXPECT_EQ(places[1].folder, QStringLiteral("/"));
    EXPECT_TRUE(std::any_of(places.begin(), places.end(), [&](const app::ExplorerPlace& place) {
        return place.folder == path("ex");
    })) << "recent folders";

    // A folder the user may not read stays closed, with a message.
    QDir().mkpath(path("gesperrt"));
    // Empty permissions make the folder unreadable for an ordinary user, but root can still read
    // it, hence the guard.
    QFile::setPermissions(path("gesperrt"), QFileDevice::Permissions());
    if (!QFileInfo(path("gesperrt")).isReadable()) { // not so for root
        page().showFolder(path("gesperrt"));
        EXPECT_EQ(page().currentFolder(), QDir::cleanPath(path("")));
        EXPECT_EQ(m_messages.captions().last(), QStringLiteral("Ordner nicht lesbar"));
    }
    // Owner rights are given back so the temporary folder can be removed after the test.
    QFile::setPermissions(path("gesperrt"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST_F(SelectionPageTest, FirstStartHintDesktopFileTypesAndMediaByTheirLabel)
{
    // The mounts file lists only the root filesystem. The two environment variables point the page
    // at this file and at "stick" as a removable root, whose ".volume-label" file supplies the
    // medium's name.
    write("mounts", "/dev/sda1 / ext4 rw 0 0\n");
    write("stick/.volume-label", "URLAUB\n");
    write("ex/protokoll.log", "l");
    write("ex/liesmich.txt", "t");
    ::setenv("KASTELLO_MOUNTS", m_dir.file("mounts").c_str(), 1);
    ::setenv("KASTELLO_REMOVABLE_ROOTS", m_dir.file("stick").c_str(), 1);
    // The locale in force is saved so it can be restored. The German default makes the type column
    // show German descriptions.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    createWindow();
    auto* hint = control<QLabel>(QStringLiteral("LblListEmpty"));
    // The hint over the empty list is checked right after the window is created, with no profile
    // opened.
    EXPECT_TRUE(hint->isVisibleTo(list())) << "an empty list says how to fill it";
    EXPECT_TRUE(hint->text().contains(QStringLiteral("Komplettes Verzeichnis oder Laufwerk hinzufügen")))
        << hint->text().toStdString();

    // The places name the medium by its label; the drop-down reads them anew.
    control<QComboBox>(QStringLiteral("CbxShell"))->showPopup();
    // The popup is opened and closed only to make the combo box read the places again.
    control<QComboBox>(QStringLiteral("CbxShell"))->hidePopup();
    const QList<app::ExplorerPlace> places = page().places();
    // A removable medium is shown as its label, then its kind and root path in brackets, and its
    // folder is the root itself.
    EXPECT_TRUE(places.contains(
        app::ExplorerPlace{QStringLiteral("URLAUB (Wechseldatenträger, %1)").arg(path("stick")), path("stick")}));
    ::unsetenv("KASTELLO_MOUNTS");
    ::unsetenv("KASTELLO_REMOVABLE_ROOTS");

    // The type column holds the desktop's descriptions.
    page().showFolder(path("ex"));
    // Selecting waits until the folder has been read, so the type column is filled when typeOf
    // looks at it.
    selectInExplorer({QStringLiteral("protokoll.log")});
    // Returns column 2 of the item with that name, or an empty string if no such item is listed.
    const auto typeOf = [&](const QString& name) {
        const QModelIndex root = details()->rootIndex();
        for (int r = 0; r < details()->model()->rowCount(root); ++r) {
            const QModelIndex index = details()->model()->index(r, 0, root);
            if (index.data().toString() == name) {
                return details()->model()->index(r, 2, root).data().toString();
            }
        }
        return QString();
    };
    EXPECT_EQ(typeOf(QStringLiteral("liesmich.txt")), QStringLiteral("Einfaches Textdokument"));
    EXPECT_EQ(typeOf(QStringLiteral("protokoll.log")), QStringLiteral("Anwendungsprotokoll"));
    EXPECT_EQ(typeOf(QStringLiteral("Briefe")), QStringLiteral("Ordner"));
    // The locale is restored before the rest of the test, so later steps do not depend on it.
    QLocale::setDefault(before);

    // Rows hide the hint.
    selectInExplorer({QStringLiteral("Briefe")});
    // Adding the selected folder creates a row, which must hide the hint.
    control<QToolButton>(QStringLiteral("BtnAddDir"))->click();
    EXPECT_FALSE(hint->isVisibleTo(list()));
}

TEST_F(SelectionPageTest, AddButtonsTurnSelectedFilesAndFoldersIntoRows)
{
    struct Case {
        const char* button;
        const char* expected; // the rows, sorted by folder from A to Z
    };
    // The selection is always the folder Briefe plus Notiz.odt and Makefile. BtnAddDir turns each
    // file into its containing folder with "*.*", so "ex/" appears twice, because duplicates are
    // kept. BtnAddFile uses the file names. BtnAddWildcards uses the extension: "*.odt" for
    // Notiz.odt, and "*" for Makefile, which has none. In every case the folder itself gives
    // "ex/Briefe/|*.*|".
    const Case cases[] = {
        {"BtnAddDir", "ex/|*.*| ex/|*.*| ex/Briefe/|*.*|"},
        {"BtnAddFile", "ex/|Makefile| ex/|Notiz.odt| ex/Briefe/|*.*|"},
        {"BtnAddWildcards", "ex/|*| ex/|*.odt| ex/Briefe/|*.*|"},
    };
    for (const Case& c : cases) {
        openWith({});
        selectInExplorer({QStringLiteral("Briefe"), QStringLiteral("Notiz.odt"), QStringLiteral("Makefile")});
        control<QToolButton>(QLatin1String(c.button))->click();
        QString shown = shownRows().join(QLatin1Char(' '));
        // The absolute temporary path is shortened to "ex" so the expected strings can be written
        // out.
        shown.replace(path("ex"), QStringLiteral("ex"));
        EXPECT_EQ(shown, QLatin1String(c.expected)) << c.button;
        // All three new rows are left selected.
        EXPECT_EQ(selectedRows().size(), 3) << c.button;
        EXPECT_TRUE(editor().FModified()) << c.button;
        // The window is dropped so the next case's openWith starts from scratch.
        m_window.reset();
    }
}

TEST_F(SelectionPageTest, DragsAreTakenOnlyBetweenExplorerAndList)
{
    openWith({row(QStringLiteral("/a/")), row(QStringLiteral("/b/"))});
    QAbstractItemView* icons = control<QAbstractItemView>(QStringLiteral("ShellListIcons"));
    EXPECT_TRUE(page().listAcceptsDragFrom(details()));
    EXPECT_TRUE(page().listAcceptsDragFrom(icons));
    // Only the two explorer views count as sources. A null source stands for a drag from outside
    // the program.
    EXPECT_FALSE(page().listAcceptsDragFrom(list())) << "rows dropped on their own list";
    EXPECT_FALSE(page().listAcceptsDragFrom(nullptr)) << "a drag from another program";
    EXPECT_FALSE(page().explorerAcceptsDragFrom(details()));
    EXPECT_FALSE(page().explorerAcceptsDragFrom(nullptr));

    // Files dropped from another program are refused.
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(path("ex/Notiz.odt"))});
    // The drop event is sent straight to the viewport, without an enter or move event before it.
    // It must stay unaccepted and leave the two rows as they are.
    QDropEvent foreign(QPointF(10, 10), Qt::CopyAction, &files, Qt::LeftButton, {});
    QApplication::sendEvent(list()->viewport(), &foreign);
    EXPECT_FALSE(foreign.isAccepted());
    EXPECT_EQ(shownRows().size(), 2);

    // Explorer items dropped on the list are added like "Einzelne Datei".
    selectInExplorer({QStringLiteral("Notiz.odt")});
    // Dropping from the details view adds the selected file as a "single file" row: its folder
    // with the file name as the selection.
    EXPECT_TRUE(page().dropOnList(details()));
    EXPECT_TRUE(shownRows().contains(path("ex") + QStringLiteral("/|Notiz.odt|")));
    // A null source is refused, and the count stays at the three rows from before.
    EXPECT_FALSE(page().dropOnList(nullptr));
    EXPECT_EQ(shownRows().size(), 3);

    // List rows dropped on the explorer are deleted after the question.
    selectRows({0});
    // The answer is queued before the drop so the delete question is answered with Yes.
    m_messages.answer(app::MessageResult::Yes);
    EXPECT_TRUE(page().dropOnExplorer(list()));
    EXPECT_EQ(m_messages.captions().last(), QStringLiteral("Einträge löschen?"));
    // The question says that only rows of the list go, no files.
    EXPECT_TRUE(m_messages.shown().back().text.contains(QStringLiteral("nur die Einträge der Liste")));
    EXPECT_TRUE(m_messages.shown().back().text.contains(QStringLiteral("keine Dateien")));
    // Row 0 is removed after the Yes, which leaves two rows.
    EXPECT_EQ(shownRows().size(), 2);
}

TEST_F(SelectionPageTest, InsertOrDuplicateThenCancelLeavesTheListAsItWas)
{
    openWith({row(QStringLiteral("/a/"), "*.txt", "Texte"), row(QStringLiteral("/b/"))});
    const QStringList before = shownRows();
    {
        // Each script lives in its own block, so its destructor checks for unused steps before the
        // next command runs.
        DialogScript script;
        script.then([](QWidget& dialog) {
            EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Bearbeiten"));
            // Cancelling the "Bearbeiten" dialog after ActInsert must not add a row.
            click(dialog, "BtnCancel");
        });
        trigger("ActInsert");
    }
    EXPECT_EQ(shownRows(), before);
    selectRows({0}); // "/a/" above "/b/": the list starts sorted from A to Z
    {
        DialogScript script;
        script.then([](QWidget& dialog) {
            // Duplicating opens the dialog filled from the selected row, so the remark of "/a/" is
            // shown.
            EXPECT_EQ(dialog.findChild<QLineEdit*>(QStringLiteral("EdtBemerk"))->text(), QStringLiteral("Texte"));
            click(dialog, "BtnCancel");
        });
        trigger("ActDuplicate");
    }
    EXPECT_EQ(shownRows(), before);
    // Neither cancelled command marks the profile as changed.
    EXPECT_FALSE(editor().FModified());
}

TEST_F(SelectionPageTest, EditNeedsPathAndSelectionAndStoresABarAsABlank)
{
    openWith({row(QStringLiteral("/a/"))});
    selectRows({0});
    // Both steps act on the same dialog. The first OK with an empty selection is refused and the
    // dialog stays open, so the next tick gives the second step that same dialog.
    DialogScript script;
    script
        .then([](QWidget& dialog) {
            type(dialog, "EdtAuswahl", QString());
            click(dialog, "BtnOK"); // stays open: "Eingabe unvollständig"
        })
        .then([](QWidget& dialog) {
            // The path is typed without a trailing slash but is shown as "/daten/", as the final
            // check of the rows shows.
            type(dialog, "EdtPfad", QStringLiteral("/daten"));
            type(dialog, "EdtAuswahl", QStringLiteral("*.doc"));
            type(dialog, "EdtBemerk", QStringLiteral("Briefe|alt"));
            click(dialog, "BtnOK");
        });
    trigger("ActEditItem");
    // The refused first OK showed an error message before the second step ran.
    EXPECT_EQ(m_messages.captions().last(), QStringLiteral("Eingabe unvollständig"));
    EXPECT_EQ(m_messages.shown().back().kind, app::MessageKind::Error);
    EXPECT_EQ(shownRows(), QStringList{QStringLiteral("/daten/|*.doc|Briefe alt")});
    // The remark stored in the profile also has a blank in place of the bar, not only the text
    // shown in the list.
    EXPECT_EQ(editor().fields().ListView[0].Bemerkung, QStringLiteral("Briefe alt"));
    EXPECT_TRUE(editor().FModified());
}

TEST_F(SelectionPageTest, DeletingReselectsAndAnEmptyListDisablesItsCommands)
{
    openWith({row(QStringLiteral("/a/")), row(QStringLiteral("/b/")), row(QStringLiteral("/c/"))});
    // Rows 1 and 2 are "/b/" and "/c/", because the list starts sorted from A to Z.
    selectRows({1, 2});
    m_messages.answer(app::MessageResult::Yes);
    trigger("ActDelete");
    EXPECT_EQ(shownRows(), QStringList{QStringLiteral("/a/|*.*|")}); // sorted from A to Z
    EXPECT_EQ(selectedRows(), QList<int>{0}) << "the new last row";
    EXPECT_TRUE(action("ActDelete")->isEnabled());

    m_messages.answer(app::MessageResult::Yes);
    trigger("ActDelete");
    EXPECT_TRUE(shownRows().isEmpty());
    // Once the list is empty, every command that needs a row is disabled, and so is the search
    // button.
    for (const char* name :
         {"ActDelete", "ActEditItem", "ActDuplicate", "MnuSearch", "ActCheck", "ActCopyFileList", "ActEditExecute"}) {
        EXPECT_FALSE(action(name)->isEnabled()) << name;
    }
    EXPECT_FALSE(control<QToolButton>(QStringLiteral("BtnSearch"))->isEnabled());
}

TEST_F(SelectionPageTest, CheckFindsDuplicatesInTheCaseOfAToZOnlyAndMissingFolders)
{
    const QString ex = path("ex") + QLatin1Char('/');
    const QString umlaut = path("ex/Briefe") + QStringLiteral("/Ärger/");
    // Both folders are created so that neither is reported as missing. On a case-sensitive
    // filesystem they are two separate folders.
    QDir().mkpath(umlaut);
    QDir().mkpath(path("ex/Briefe") + QStringLiteral("/ärger/"));
    // "*.TXT" and "*.txt" in the same folder count as duplicates because A to Z is compared
    // without case. "Ärger" and "ärger" do not, because the umlaut's case is compared exactly.
    // Only the missing folder "fehlt" is reported as not present.
    openWith({row(ex, "*.TXT"), row(ex, "*.txt"), row(umlaut), row(path("ex/Briefe") + QStringLiteral("/ärger/")),
              row(path("fehlt") + QLatin1Char('/'))});
    // The current folder is saved so it can be compared once the check is done.
    const QString before = QDir::currentPath();
    QStringList prompts;
    DialogScript script;
    // Builds a step that records the prompt and the path field, then presses the given button.
    // prompts is captured by reference and button by value.
    const auto answer = [&](const char* button) {
        return [&prompts, button](QWidget& dialog) {
            EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Verzeichnisse überprüfen"));
            prompts.append(dialog.findChild<QLabel*>(QStringLiteral("LblPrompt"))->text() + QLatin1Char(' ') +
                           dialog.findChild<QLineEdit*>(QStringLiteral("EdtPfad"))->text());
            click(dialog, button);
        };
    };
    // Sorted from A to Z, the duplicate comes first, the missing folder last.
    script.then(answer("BtnLoeschen")).then(answer("BtnBeibehalten"));
    trigger("ActCheck");
    const QStringList expected = {
        QStringLiteral("Der folgende Eintrag ist doppelt vorhanden: ") + ex + QStringLiteral("*.TXT"),
        QStringLiteral("Das folgende Verzeichnis ist nicht vorhanden: ") + path("fehlt") + QLatin1Char('/')};
    EXPECT_EQ(prompts, expected);
    // Five rows minus the duplicate marked for deletion leaves four.
    EXPECT_EQ(shownRows().size(), 4) << "the duplicate marked for deletion is gone";
    EXPECT_EQ(QDir::currentPath(), before) << "the check never changes the current folder";
    // When something was found, the final "no invalid entries" message is not shown.
    EXPECT_FALSE(m_messages.captions().contains(QStringLiteral("Keine ungültigen Einträge")));
}

TEST_F(SelectionPageTest, CleanCheckShowsOnlyTheFinalMessage)
{
    openWith({row(path("ex") + QLatin1Char('/')), row(path("ex/Briefe") + QLatin1Char('/'))});
    // Messages from opening the window are cleared, so only the check's own messages are counted.
    m_messages.clear();
    trigger("ActCheck");
    EXPECT_EQ(m_messages.captions(), QStringList{QStringLiteral("Keine ungültigen Einträge")});
}

TEST_F(SelectionPageTest, CancelDuringDuplicatesStillDeletesMarkedRows)
{
    const QString ex = path("ex") + QLatin1Char('/');
    // The three "a.txt" rows give two duplicate questions. The folder Briefe exists, so it would
    // not give a folder question.
    openWith({row(ex, "a.txt"), row(ex, "a.txt"), row(ex, "A.TXT"), row(path("ex/Briefe") + QLatin1Char('/'))});
    int questions = 0;
    DialogScript script;
    script
        .then([&](QWidget& dialog) {
            ++questions;
            click(dialog, "BtnLoeschen");
        })
        .then([&](QWidget& dialog) {
            ++questions;
            click(dialog, "BtnAbbrechen");
        });
    trigger("ActCheck");
    EXPECT_EQ(questions, 2) << "no folder question after the cancel";
    // Four rows minus the one marked before the cancel leaves three. The second duplicate stays
    // because it was cancelled.
    EXPECT_EQ(shownRows().size(), 3);
    EXPECT_TRUE(editor().FModified());
}

TEST_F(SelectionPageTest, CorrectingToAnInvalidPathAsksFirst)
{
    openWith({row(QStringLiteral("/fehlt/"))});
    DialogScript script;
    // The first click is answered with No and the dialog stays open. The second click is answered
    // with Yes.
    script.then([](QWidget& dialog) {
        type(dialog, "EdtPfad", QStringLiteral("/auch/nicht/da"));
        click(dialog, "BtnKorrigieren"); // "Ungültiger Pfad": No, the dialog stays
        EXPECT_TRUE(dialog.isVisible());
        click(dialog, "BtnKorrigieren"); // Yes
    });
    m_messages.clear();
    // The answers are queued in the order the two "Ungültiger Pfad" questions use them.
    m_messages.answer(app::MessageResult::No);
    m_messages.answer(app::MessageResult::Yes);
    trigger("ActCheck");
    EXPECT_EQ(m_messages.captions(),
              (QStringList{QStringLiteral("Ungültiger Pfad"), QStringLiteral("Ungültiger Pfad")}));
    EXPECT_EQ(m_messages.shown()[0].text,
              QStringLiteral("Der Pfad \"/auch/nicht/da\" ist ungültig.\r\rSoll er trotzdem übernommen werden?"));
    // The accepted path is stored with a trailing slash added.
    EXPECT_EQ(shownRows(), QStringList{QStringLiteral("/auch/nicht/da/|*.*|")});
}

TEST_F(SelectionPageTest, HeaderClicksFlipOrKeepTheDirection)
{
    openWith({row(QStringLiteral("/b/"), "x", "2"), row(QStringLiteral("/a/"), "z", "3"),
              row(QStringLiteral("/c/"), "y", "1")});
    // The window is shown and exposed because clickHeader needs a laid-out header with real
    // section positions.
    window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
    const auto folders = [this] {
        QStringList result;
        for (const QString& shown : shownRows()) {
            result.append(shown.section(QLatin1Char('|'), 0, 0));
        }
        return result.join(QLatin1Char(' '));
    };
    EXPECT_EQ(folders(), QStringLiteral("/a/ /b/ /c/")) << "ascending by folder at the start";
    EXPECT_EQ(list()->header()->sortIndicatorOrder(), Qt::AscendingOrder);
    // Clicking the column that is already sorted turns the direction to descending.
    clickHeader(0);
    EXPECT_EQ(folders(), QStringLiteral("/c/ /b/ /a/"));
    EXPECT_EQ(list()->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    // Clicking another column keeps the direction. With the remarks 2, 3 and 1 sorted in
    // descending order, the rows read 3, 2, 1, which are the folders "/a/ /b/ /c/".
    clickHeader(2);
    EXPECT_EQ(folders(), QStringLiteral("/a/ /b/ /c/")) << "by remark, still descending";
    EXPECT_EQ(list()->header()->sortIndicatorSection(), 2);
    // Clicking the same column again flips the direction. Ascending by remark gives 1, 2, 3, which
    // are "/c/ /b/ /a/".
    clickHeader(2);
    EXPECT_EQ(folders(), QStringLiteral("/c/ /b/ /a/"));
    EXPECT_EQ(list()->header()->sortIndicatorOrder(), Qt::AscendingOrder);
    // Sorting the view does not mark the profile as changed.
    EXPECT_FALSE(editor().FModified());
}

TEST_F(SelectionPageTest, CopyListAndSearch)
{
    openWith({row(path("ex") + QLatin1Char('/'), "notiz.ODT", "Notiz")});
    m_messages.clear();
    trigger("ActCopyFileList");
    // The copied text is a header line followed by one line per row, with tab-separated fields and
    // CRLF line endings.
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("Pfad\tAuswahl\tBemerkung\r\n") + path("ex") + QStringLiteral("/\tnotiz.ODT\tNotiz\r\n"));
    EXPECT_EQ(m_messages.captions(), QStringList{QStringLiteral("Liste kopiert")});

    // The explorer first goes somewhere else, so the search has to move it.
    page().showFolder(QDir::homePath());
    selectRows({0});
    // The row's selection "notiz.ODT" has to find "Notiz.odt", even though the case differs.
    trigger("MnuSearch");
    EXPECT_EQ(page().currentFolder(), path("ex"));
    // The folder is read in the background, so the test waits up to 5 s for the selection to
    // appear.
    EXPECT_TRUE(QTest::qWaitFor([this] { return page().selectedExplorerItems().size() == 1; }, 5000));
    EXPECT_EQ(page().selectedExplorerItems().value(0).caption, QStringLiteral("Notiz.odt"));
}

TEST_F(SelectionPageTest, SettingsDialogAndSchedulerAreReachedFromTheMenus)
{
    createWindow();
    {
        DialogScript script;
        script.then([](QWidget& dialog) {
            EXPECT_EQ(dialog.objectName(), QStringLiteral("FrmInfo"));
            // The radio button is set through its "checked" property, which needs only a QWidget
            // pointer.
            dialog.findChild<QWidget*>(QStringLiteral("RadNative"))->setProperty("checked", true);
            click(dialog, "BtnOK");
        });
        trigger("ActExtrasOptions");
    }
    EXPECT_TRUE(window().controller().settings().RadNative) << "the dialog's values are the settings";
    // The native look means the application has an empty style sheet.
    EXPECT_TRUE(qApp->styleSheet().isEmpty()) << "the native look applied on closing";
    // The other look is put back so later tests start with the same style.
    ui::applyLook(*qApp, ui::Look::Office2003);

    // With no profile open, the scheduler command only shows the "Kein Profil" message.
    trigger("ActExtrasScheduler");
    EXPECT_EQ(m_messages.captions().last(), QStringLiteral("Kein Profil"));
}

} // namespace
