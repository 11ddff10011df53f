// SPDX-License-Identifier: GPL-3.0-or-later
// Editing the selection list without widgets: sorting, adding explorer
// items, Insert/Duplicate/Edit, Delete with its reselection, the copied text,
// the check, and the explorer's places.
#include "app/clipboard_service.h"
#include "app/profile/explorer_places.h"
#include "app/profile/profile_editor.h"
#include "app/profile/selection_list.h"
#include "tests/app/app_fixture.h"

#include <QDir>

#include <gtest/gtest.h>

#include <deque>

namespace {

using namespace app;
using namespace app_testing;

// Builds a row from folder, selection and remark; the defaults are "*.*" and an empty remark.
SelectionEntry row(const char* pfad, const char* auswahl = "*.*", const char* bemerkung = "")
{
    return SelectionEntry{QString::fromUtf8(pfad), QString::fromUtf8(auswahl), QString::fromUtf8(bemerkung)};
}

// The folders of the rows, separated by blanks.
QString folders(const QList<SelectionEntry>& rows)
{
    QStringList result;
    for (const SelectionEntry& entry : rows) {
        result.append(entry.Pfad);
    }
    return result.join(QLatin1Char(' '));
}

// "Bearbeiten" answering from a script: nullopt cancels, values are typed.
class ScriptedEdit final : public EntryEditDialog {
public:
    // Each answer is used for one edit call in order. nullopt stands for Cancel; a value stands
    // for what the user typed and OK.
    std::deque<std::optional<EditValues>> answers;
    std::vector<EditValues> shown;
    bool edit(EditValues& values) override
    {
        // The values are recorded before any answer overwrites them, so a test can check what the
        // dialog was offered.
        shown.push_back(values);
        EXPECT_FALSE(answers.empty()) << "unexpected edit dialog";
        // An unscripted call fails the test and acts as Cancel, so the list stays unchanged.
        if (answers.empty()) {
            return false;
        }
        const std::optional<EditValues> answer = answers.front();
        answers.pop_front();
        if (answer) {
            values = *answer;
        }
        // Only a present answer confirms; a cancelled dialog also leaves the values it was given
        // untouched.
        return answer.has_value();
    }
};

// "Verzeichnisse überprüfen" answering from a script.
class ScriptedCheck final : public CheckEntryDialog {
public:
    struct Answer {
        CheckAnswer answer;
        QString text; // typed into the field; empty keeps it
    };
    std::deque<Answer> answers;
    std::vector<std::pair<QString, QString>> shown; // prompt, text
    CheckAnswer ask(const QString& prompt, QString& text) override
    {
        // The prompt and the text are recorded as the list offered them, before any scripted text
        // replaces the text.
        shown.emplace_back(prompt, text);
        EXPECT_FALSE(answers.empty()) << "unexpected check question: " << text.toStdString();
        if (answers.empty()) {
            // An unscripted question fails the test and answers Abbrechen, which ends the check.
            return CheckAnswer::Abbrechen;
        }
        const Answer answer = answers.front();
        answers.pop_front();
        if (!answer.text.isEmpty()) {
            text = answer.text;
        }
        return answer.answer;
    }
};

// Keeps the last text set, so the test can compare the whole copied list.
class RecordingClipboard final : public ClipboardService {
public:
    void setText(const QString& value) override { text = value; }
    QString text;
};

// The prompt for a duplicate, as recorded in ScriptedCheck::shown.
const QString Duplicate = QStringLiteral("Der folgende Eintrag ist doppelt vorhanden:");
const QString Missing = QStringLiteral("Das folgende Verzeichnis ist nicht vorhanden:");

class SelectionListTest : public AppFixture {
protected:
    // Rows given in display order with an ascending sort by folder.
    SelectionList& listOf(QList<SelectionEntry> rows)
    {
        // The rows go into the editor's fields first; refresh then takes them over, and the sort
        // {0, 1} orders them by folder, ascending.
        m_editor.fields().ListView = std::move(rows);
        m_list.refresh();
        m_list.setSort({0, 1});
        return m_list;
    }

    // m_editor belongs to the fixture base, so it already exists when this list is built on it.
    SelectionList m_list{m_editor};
    ScriptedEdit m_edit;
    ScriptedCheck m_check;
};

TEST(SelectionListSort, HeaderClickFlipsTheSortedColumnAndKeepsTheDirectionForAnother)
{
    // The sort is {column, direction} with 1 for ascending. Clicking the sorted column flips the
    // direction, as the first two calls show. Clicking another column moves the sort there and
    // keeps the direction, as the last two show.
    EXPECT_EQ(ListViewColumnClick({0, 0}, 0), (ListSort{0, 1}));
    EXPECT_EQ(ListViewColumnClick({0, 1}, 0), (ListSort{0, 0}));
    EXPECT_EQ(ListViewColumnClick({0, 1}, 2), (ListSort{2, 1}));
    EXPECT_EQ(ListViewColumnClick({2, 0}, 1), (ListSort{1, 0}));
}

TEST(SelectionListSort, TextsCompareIgnoringTheCaseOfAToZOnly)
{
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    const Case cases[] = {
        {"/home/Anna/", "/home/anna/", 0},
        {"abc", "ABD", -1},
        {"Ä", "ä", -1},
        {"b", "a", 1},
        {"a", "ab", -1},
        {"_", "a", 1}, // "a" counts as "A", which is below "_"
    };
    for (const Case& c : cases) {
        const int result = CompareText(QString::fromUtf8(c.a), QString::fromUtf8(c.b));
        // Reduces any magnitude of the result to -1, 0 or 1, so only the sign is compared.
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " / " << c.b;
    }
}

TEST_F(SelectionListTest, RowsFollowTheSortAndKeepTheirSelection)
{
    SelectionList& list = listOf({row("/b/", "x"), row("/a/", "z"), row("/C/", "y")});
    // "/C/" sorts after "/b/" because the case of A to Z is ignored.
    EXPECT_EQ(folders(list.rows()), (QStringLiteral("/a/ /b/ /C/")));
    list.setSelection({1}, 1); // "/b/"
    list.columnClick(0);       // descending
    EXPECT_EQ(folders(list.rows()), (QStringLiteral("/C/ /b/ /a/")));
    list.columnClick(1); // by Auswahl, still descending
    // Sorting by Auswahl descending gives z, y, x, that is "/a/", "/C/", "/b/". The selection
    // follows "/b/" to position 2 and does not stay at position 1.
    EXPECT_EQ(folders(list.rows()), (QStringLiteral("/a/ /C/ /b/")));
    EXPECT_EQ(list.selectedRows(), QList<int>{2});
    EXPECT_EQ(list.currentRow(), 2);
    // The sort is a view setting only, so the profile is not marked as modified.
    EXPECT_FALSE(m_editor.FModified()) << "sorting changes nothing that is backed up";
}

TEST(SelectionListExplorer, EachButtonTurnsFoldersAndFilesIntoRows)
{
    const ExplorerItem folder{QStringLiteral("/home/anna/Briefe"), QStringLiteral("Briefe"), true};
    const ExplorerItem file{QStringLiteral("/home/anna/Notiz.Text.odt"), QStringLiteral("Notiz.Text.odt"), false};
    const ExplorerItem plain{QStringLiteral("/home/anna/Makefile"), QStringLiteral("Makefile"), false};
    const ExplorerItem root{QStringLiteral("/"), QStringLiteral("/"), true};
    struct Case {
        ExplorerItem item;
        AddButton button;
        const char* pfad;
        const char* auswahl;
    };
    // A folder always gives itself with a trailing slash and "*.*", whichever button was used. A
    // file gives its parent folder: Dir gives "*.*", File gives the file name, and Wildcards gives
    // "*." plus the last suffix only ("Notiz.Text.odt" gives "*.odt"), or "*" if there is none.
    // The root keeps its single slash.
    const Case cases[] = {
        {folder, AddButton::Dir, "/home/anna/Briefe/", "*.*"},
        {folder, AddButton::File, "/home/anna/Briefe/", "*.*"},
        {folder, AddButton::Wildcards, "/home/anna/Briefe/", "*.*"},
        {file, AddButton::Dir, "/home/anna/", "*.*"},
        {file, AddButton::File, "/home/anna/", "Notiz.Text.odt"},
        {file, AddButton::Wildcards, "/home/anna/", "*.odt"},
        {plain, AddButton::Wildcards, "/home/anna/", "*"},
        {root, AddButton::Dir, "/", "*.*"},
    };
    for (const Case& c : cases) {
        const std::optional<SelectionEntry> entry = EntryForExplorerItem(c.item, c.button);
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(entry->Pfad, QString::fromUtf8(c.pfad)) << c.item.caption.toStdString();
        EXPECT_EQ(entry->Auswahl, QString::fromUtf8(c.auswahl)) << c.item.caption.toStdString();
    }
}

TEST_F(SelectionListTest, AddingSkipsItemsWithoutPathAndKeepsTheSelection)
{
    SelectionList& list = listOf({row("/m/")});
    list.setSelection({0}, 0);
    // The item with an empty path is skipped. "/b" gets its trailing slash, and the file gives its
    // folder with its name as selection.
    list.addFromExplorer({{QStringLiteral("/z/a.txt"), QStringLiteral("a.txt"), false},
                          {QString(), QStringLiteral("Netzwerk"), true},
                          {QStringLiteral("/b"), QStringLiteral("b"), true}},
                         AddButton::File);
    EXPECT_EQ(folders(list.rows()), (QStringLiteral("/b/ /m/ /z/")));
    EXPECT_EQ(list.rows()[2].Auswahl, QStringLiteral("a.txt"));
    // The new rows join the selection that already held "/m/".
    EXPECT_EQ(list.selectedRows(), (QList<int>{0, 1, 2}));
    // "/b/" was added last and sorts to position 0.
    EXPECT_EQ(list.currentRow(), 0) << "the last added row has the focus";
    EXPECT_TRUE(m_editor.FModified());
}

TEST_F(SelectionListTest, InsertOrDuplicateThenCancelLeavesTheListAsItWas)
{
    SelectionList& list = listOf({row("/a/", "*.txt", "Texte"), row("/b/")});
    const QList<SelectionEntry> before = list.rows();
    list.setSelection({0}, 0);
    m_edit.answers = {std::nullopt, std::nullopt};
    list.insert(m_edit);
    list.setSelection({0}, 0);
    list.duplicate(m_edit);
    EXPECT_EQ(list.rows(), before);
    EXPECT_FALSE(m_editor.FModified());
    ASSERT_EQ(m_edit.shown.size(), 2U);
    // Insert offers an empty row with "*.*", while Duplicate offers the selected row's values,
    // here its remark.
    EXPECT_EQ(m_edit.shown[0].Auswahl, QStringLiteral("*.*"));
    EXPECT_EQ(m_edit.shown[1].Bemerkung, QStringLiteral("Texte"));
    EXPECT_FALSE(m_editor.listActions().ActDelete) << "nothing selected after a cancelled new row";
}

TEST_F(SelectionListTest, EditAppendsTheSlashReplacesBarsAndSorts)
{
    SelectionList& list = listOf({row("/a/"), row("/b/")});
    list.setSelection({0}, 0);
    m_edit.answers = {EditValues{QStringLiteral("/c"), QStringLiteral("*.doc"), QStringLiteral("alt|neu|")}};
    list.edit(m_edit);
    // "/c" gets its trailing slash and each bar becomes a blank, so "alt|neu|" turns into "alt neu
    // ". The edited row sorts after "/b/" and stays selected there.
    EXPECT_EQ(list.rows()[1], row("/c/", "*.doc", "alt neu "));
    EXPECT_EQ(list.selectedRows(), QList<int>{1});
    EXPECT_TRUE(m_editor.FModified());

    m_edit.answers = {EditValues{QStringLiteral("/0/"), QStringLiteral("x"), QString()}};
    list.insert(m_edit);
    // A folder that already ends in a slash gets no second one.
    EXPECT_EQ(folders(list.rows()), (QStringLiteral("/0/ /b/ /c/")));
}

TEST_F(SelectionListTest, DeleteSelectsTheRowAtTheLowestDeletedPosition)
{
    struct Case {
        QList<int> selected;
        QList<int> reselected;
        const char* what;
    };
    // The current rows are "/a/" to "/e/". Deleting positions 1 and 3 leaves a, c, e and selects
    // position 1, now "/c/". Deleting 3 and 4 leaves three rows, so position 3 no longer exists
    // and the new last row, position 2, is selected. Deleting all leaves nothing to select.
    const Case cases[] = {
        {{1, 3}, {1}, "rows in the middle"},
        {{3, 4}, {2}, "the last rows: the new last row"},
        {{0, 1, 2, 3, 4}, {}, "all rows: nothing"},
    };
    for (const Case& c : cases) {
        SelectionList& list = listOf({row("/a/"), row("/b/"), row("/c/"), row("/d/"), row("/e/")});
        // The same editor serves every round, so the modified flag is reset to show that each
        // delete sets it.
        m_editor.SetModified(false);
        // The last selected position becomes the current row.
        list.setSelection(c.selected, c.selected.last());
        // Answers the confirmation question, which is asked once per delete.
        m_messages.answer(MessageResult::Yes);
        EXPECT_TRUE(list.deleteSelected(m_messages)) << c.what;
        EXPECT_EQ(list.rows().size(), 5 - c.selected.size()) << c.what;
        // As standard vectors: comparing two empty QLists trips the sanitizer.
        EXPECT_EQ(std::vector<int>(list.selectedRows().begin(), list.selectedRows().end()),
                  std::vector<int>(c.reselected.begin(), c.reselected.end()))
            << c.what;
        EXPECT_TRUE(m_editor.FModified()) << c.what;
    }
    // After the last case the list is empty.
    const ListActions& actions = m_editor.listActions();
    EXPECT_FALSE(actions.ActDelete || actions.ActEditItem || actions.ActDuplicate || actions.BtnSearch ||
                 actions.ActCheck || actions.ActCopyFileList || actions.ActEditExecute)
        << "an empty list disables the row commands, the check, the copy and the backup";
    EXPECT_EQ(m_messages.captions(), QStringList(3, QStringLiteral("Einträge löschen?")));

    SelectionList& list = listOf({row("/a/")});
    list.setSelection({0}, 0);
    // No keeps the rows, and deleteSelected reports that nothing was deleted.
    m_messages.answer(MessageResult::No);
    EXPECT_FALSE(list.deleteSelected(m_messages));
    EXPECT_EQ(list.rows().size(), 1);
}

TEST_F(SelectionListTest, CopiedTextIsTabSeparatedWithCrLf)
{
    SelectionList& list = listOf({row("/b/", "*.*", "Zwei"), row("/a/", "x.txt", "")});
    RecordingClipboard clipboard;
    list.copyList(clipboard, m_messages);
    // A header line comes first, then the rows in display order, so "/a/" comes before "/b/". An
    // empty remark still leaves its tab before CR LF.
    EXPECT_EQ(clipboard.text, QStringLiteral("Pfad\tAuswahl\tBemerkung\r\n/a/\tx.txt\t\r\n/b/\t*.*\tZwei\r\n"));
    EXPECT_EQ(m_messages.captions(), QStringList{QStringLiteral("Liste kopiert")});
}

TEST_F(SelectionListTest, CleanCheckShowsOnlyTheFinalMessage)
{
    SelectionList& list = listOf({row("/a/"), row("/b/", "*.txt"), row("/b/", "*.doc")});
    // Rows count as duplicates only if folder and selection both match, so the two "/b/" rows
    // pass. Every folder is reported present.
    list.check(m_check, m_messages, [](const QString&) { return true; });
    EXPECT_TRUE(m_check.shown.empty());
    EXPECT_EQ(m_messages.captions(), QStringList{QStringLiteral("Keine ungültigen Einträge")});
    // A check that finds nothing changes nothing and leaves the profile unmodified.
    EXPECT_FALSE(m_editor.FModified());
}

TEST_F(SelectionListTest, DuplicatesDifferInTheCaseOfAToZOnly)
{
    SelectionList& list =
        listOf({row("/daten/Ärger/"), row("/daten/ärger/"), row("/Daten/X/", "*.TXT"), row("/daten/x/", "*.txt")});
    m_check.answers = {{CheckAnswer::Beibehalten, {}}};
    list.check(m_check, m_messages, [](const QString&) { return true; });
    // Ä and ä are not folded, so only the "/Daten/X/" pair is a duplicate; Beibehalten keeps both
    // rows.
    ASSERT_EQ(m_check.shown.size(), 1U) << "the umlaut pair is no duplicate";
    // The prompt names the row as folder followed by selection.
    EXPECT_EQ(m_check.shown[0], std::make_pair(Duplicate, QStringLiteral("/Daten/X/*.TXT")));
    EXPECT_TRUE(m_messages.shown().empty());
}

TEST_F(SelectionListTest, CheckDeletesCorrectsAndAsksForMissingFolders)
{
    SelectionList& list = listOf({row("/a/"), row("/A/"), row("/fehlt/", "*.txt"), row("/weg/")});
    m_check.answers = {
        {CheckAnswer::Loeschen, {}},                        // "/a/*.*" duplicate
        {CheckAnswer::Korrigieren, QStringLiteral("/neu")}, // "/fehlt/" missing
        {CheckAnswer::Beibehalten, {}},                     // "/weg/" missing
    };
    const QStringList present = {QStringLiteral("/a/"), QStringLiteral("/A/")};
    // Only "/a/" and "/A/" are reported present, so the other two folders are asked about as
    // missing.
    list.check(m_check, m_messages, [&](const QString& folder) { return present.contains(folder); });
    ASSERT_EQ(m_check.shown.size(), 3U);
    EXPECT_EQ(m_check.shown[0], std::make_pair(Duplicate, QStringLiteral("/a/*.*")));
    EXPECT_EQ(m_check.shown[1], std::make_pair(Missing, QStringLiteral("/fehlt/")));
    EXPECT_EQ(m_check.shown[2], std::make_pair(Missing, QStringLiteral("/weg/")));
    // Loeschen removed "/a/" and kept "/A/". Korrigieren to "/neu" got a trailing slash and kept
    // "*.txt". Beibehalten kept "/weg/".
    EXPECT_EQ(list.rows(), (QList<SelectionEntry>{row("/A/"), row("/neu/", "*.txt"), row("/weg/")}));
    EXPECT_TRUE(m_editor.FModified());
    // Because questions were asked, the final summary message is not shown.
    EXPECT_TRUE(m_messages.shown().empty());
}

TEST_F(SelectionListTest, CorrectingADuplicateSplitsFolderAndSelection)
{
    SelectionList& list = listOf({row("/a/", "*.txt"), row("/a/", "*.TXT")});
    // The corrected text holds folder and selection together; it is split after the last slash
    // into "/b/c/" and "*.doc".
    m_check.answers = {{CheckAnswer::Korrigieren, QStringLiteral("/b/c/*.doc")}};
    list.check(m_check, m_messages, [](const QString&) { return true; });
    // The first of the pair was asked about and replaced, and the result is sorted again.
    EXPECT_EQ(list.rows(), (QList<SelectionEntry>{row("/a/", "*.TXT"), row("/b/c/", "*.doc")}));
}

TEST_F(SelectionListTest, CancelDuringDuplicatesSkipsFolderTestsButDeletesMarkedRows)
{
    // Row 0 is marked (so its folder is not tested), row 1's duplicate
    // question is cancelled before any folder test.
    SelectionList& list = listOf({row("/a/"), row("/a/"), row("/A/"), row("/b/")});
    m_check.answers = {{CheckAnswer::Loeschen, {}}, {CheckAnswer::Abbrechen, {}}};
    int folderTests = 0;
    // Had any folder been tested, it would have been reported missing and asked about.
    list.check(m_check, m_messages, [&](const QString&) {
        ++folderTests;
        return false;
    });
    EXPECT_EQ(m_check.shown.size(), 2U);
    // Abbrechen on the second duplicate question ends the check before the folder tests start.
    EXPECT_EQ(folderTests, 0);
    // The row marked for deletion before the cancel is still removed, and "/A/" is never asked
    // about.
    EXPECT_EQ(folders(list.rows()), (QStringLiteral("/a/ /A/ /b/")));
    EXPECT_TRUE(m_messages.shown().empty());
}

TEST_F(SelectionListTest, FolderTestDoesNotChangeTheCurrentFolder)
{
    const QString before = QDir::currentPath();
    QDir().mkpath(path("da"));
    // Only an existing folder counts. A missing path, a plain file and an empty string all fail.
    EXPECT_TRUE(FolderCanBeEntered(path("da") + QLatin1Char('/')));
    EXPECT_FALSE(FolderCanBeEntered(path("fehlt") + QLatin1Char('/')));
    EXPECT_FALSE(FolderCanBeEntered(write("datei", "x")));
    EXPECT_FALSE(FolderCanBeEntered(QString()));
    // The test must not leave the process in another working folder.
    EXPECT_EQ(QDir::currentPath(), before);
}

TEST_F(SelectionListTest, ProfileRowsReplacedByTheEditorAreSortedAndUnselected)
{
    SelectionList& list = listOf({row("/a/")});
    list.setSelection({0}, 0);
    // refresh reports false when the editor's rows are the ones the list already holds.
    EXPECT_FALSE(list.refresh());
    m_editor.fields().ListView = {row("/z/"), row("/y/")};
    // Rows replaced by the editor are sorted, lose the old selection, and enable the check but not
    // the row commands.
    EXPECT_TRUE(list.refresh());
    EXPECT_EQ(folders(list.rows()), (QStringLiteral("/y/ /z/")));
    EXPECT_TRUE(list.selectedRows().isEmpty());
    EXPECT_TRUE(m_editor.listActions().ActCheck);
    EXPECT_FALSE(m_editor.listActions().ActDelete);
}

TEST(ExplorerPlaces, HomeRootUserVolumesAndRecentFoldersOnce)
{
    const QList<MountedVolume> volumes = {
        {QStringLiteral("/"), QStringLiteral("ext4"), QString(), false},
        {QStringLiteral("/proc"), QStringLiteral("proc"), QString(), false},
        {QStringLiteral("/run/user/1000"), QStringLiteral("tmpfs"), QString(), false},
        {QStringLiteral("/dev/shm"), QStringLiteral("tmpfs"), QString(), false},
        {QStringLiteral("/media/anna/STICK"), QStringLiteral("vfat"), QStringLiteral("STICK"), true},
        {QStringLiteral("/run/media/anna/CD"), QStringLiteral("iso9660"), QString(), true},
        {QStringLiteral("/srv/daten"), QStringLiteral("ext4"), QString(), false},
    };
    const QList<ExplorerPlace> places = ExplorerPlaces(
        QStringLiteral("/home/anna"), volumes, {QStringLiteral("/srv/daten"), QStringLiteral("/home/anna/Briefe")});
    // The order is home, root, removable media (with the label first when there is one), other
    // mounts as "Laufwerk:", then recent folders. "/srv/daten" is both a mount and a recent folder
    // but appears only once. "/proc", "/run/user/1000" and "/dev/shm" are not shown.
    const QList<ExplorerPlace> expected = {
        {QStringLiteral("Persönlicher Ordner (/home/anna)"), QStringLiteral("/home/anna")},
        {QStringLiteral("Dateisystem (/)"), QStringLiteral("/")},
        {QStringLiteral("STICK (Wechseldatenträger, /media/anna/STICK)"), QStringLiteral("/media/anna/STICK")},
        {QStringLiteral("Wechseldatenträger (/run/media/anna/CD)"), QStringLiteral("/run/media/anna/CD")},
        {QStringLiteral("Laufwerk: /srv/daten"), QStringLiteral("/srv/daten")},
        {QStringLiteral("/home/anna/Briefe"), QStringLiteral("/home/anna/Briefe")},
    };
    EXPECT_EQ(places, expected);

    RecentFolders recent;
    for (int i = 0; i < 12; ++i) {
        recent.add(QStringLiteral("/f%1").arg(i));
    }
    // Re-adding an entry moves it to the front without a second copy. The list stays at
    // MaxEntries, although twelve folders were added.
    recent.add(QStringLiteral("/f5"));
    EXPECT_EQ(recent.entries().size(), RecentFolders::MaxEntries);
    EXPECT_EQ(recent.entries().first(), QStringLiteral("/f5"));
    EXPECT_EQ(recent.entries().count(QStringLiteral("/f5")), 1);
}

TEST(ExplorerPlaces, ANewArchiveStartsOnARemovableMediumOrAtHome)
{
    const MountedVolume data{QStringLiteral("/srv/daten"), QStringLiteral("ext4"), QString(), false};
    const MountedVolume stick{QStringLiteral("/media/anna/STICK"), QStringLiteral("vfat"), QStringLiteral("STICK"),
                              true};
    const MountedVolume hidden{QStringLiteral("/boot/efi"), QStringLiteral("vfat"), QString(), true};
    const struct {
        const char* name;
        QList<MountedVolume> volumes;
        const char* folder;
    } cases[] = {
        {"no volumes", {}, "/home/anna"},
        {"fixed drives only", {data}, "/home/anna"},
        {"a removable medium", {data, stick}, "/media/anna/STICK"},
        {"not one the places show", {hidden}, "/home/anna"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NewArchiveFolder(QStringLiteral("/home/anna"), c.volumes), QString::fromUtf8(c.folder));
    }
}

TEST(ExplorerPlaces, MountTableLinesGiveRootAndType)
{
    // The mount table escapes are decoded: \040 gives a space, \134 a backslash and \011 a tab. A
    // line with too few fields ("kaputt") and an empty line are skipped.
    const QList<MountedVolume> volumes = VolumesOfMountTable("/dev/sda1 / ext4 rw,relatime 0 0\n"
                                                             "proc /proc proc rw 0 0\n"
                                                             "/dev/sdb1 /media/anna/Mein\\040Stick vfat rw 0 0\n"
                                                             "/dev/sdc1 /mnt/a\\134b\\011c ext4 rw 0 0\n"
                                                             "kaputt\n\n");
    ASSERT_EQ(volumes.size(), 4);
    const std::pair<const char*, const char*> expected[] = {
        {"/", "ext4"}, {"/proc", "proc"}, {"/media/anna/Mein Stick", "vfat"}, {"/mnt/a\\b\tc", "ext4"}};
    for (qsizetype i = 0; i < volumes.size(); ++i) {
        EXPECT_EQ(volumes[i].root, QString::fromUtf8(expected[i].first));
        EXPECT_EQ(volumes[i].fileSystemType, QString::fromUtf8(expected[i].second));
        // The mount table itself gives no label, so every name stays empty.
        EXPECT_TRUE(volumes[i].name.isEmpty());
    }
}

using MountedVolumesTest = AppFixture;

TEST_F(MountedVolumesTest, RemovableMediaAreNamedByTheirLabel)
{
    write("mounts", "/dev/sda1 / ext4 rw 0 0\nproc /proc proc rw 0 0\n");
    // The first line of .volume-label names the medium, without its line break. "karte" has no
    // label file and stays unnamed.
    write("stick/.volume-label", "URLAUB\n");
    write("karte/daten.txt", "x");
    ::setenv("KASTELLO_MOUNTS", m_dir.file("mounts").c_str(), 1);
    ::setenv("KASTELLO_REMOVABLE_ROOTS", (m_dir.file("stick") + ":" + m_dir.file("karte")).c_str(), 1);
    const QList<MountedVolume> volumes = MountedVolumes();
    ::unsetenv("KASTELLO_MOUNTS");
    ::unsetenv("KASTELLO_REMOVABLE_ROOTS");

    const QList<ExplorerPlace> places = ExplorerPlaces(QStringLiteral("/home/anna"), volumes, {});
    const QList<ExplorerPlace> expected = {
        {QStringLiteral("Persönlicher Ordner (/home/anna)"), QStringLiteral("/home/anna")},
        {QStringLiteral("Dateisystem (/)"), QStringLiteral("/")},
        {QStringLiteral("URLAUB (Wechseldatenträger, %1)").arg(path("stick")), path("stick")},
        {QStringLiteral("Wechseldatenträger (%1)").arg(path("karte")), path("karte")},
    };
    EXPECT_EQ(places, expected);
    // The labelled stick is the first removable medium, so a new archive starts there.
    EXPECT_EQ(NewArchiveFolder(QStringLiteral("/home/anna"), volumes), path("stick"));
}

} // namespace
