// SPDX-License-Identifier: GPL-3.0-or-later
// The profile commands: New, Open, recent files, Save, Save As, the save
// prompt, LoadProfileFile and SaveStatistics.
#include "app/profile/profile_editor.h"
#include "tests/app/app_fixture.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

using namespace app;
using namespace app_testing;
using R = MessageResult;

class ProfileEditorTest : public AppFixture {
protected:
    // The application name is what makes the window title read "Kastello - a.kst" after a load and
    // plain "Kastello" after New.
    void SetUp() override { m_editor.setFApplicationName(QStringLiteral("Kastello")); }

    // A saved profile with one row, loaded into the editor.
    QString loadedProfile(const std::string& name = "a.kst")
    {
        // Date=1 and EdtCompression=4 are read back by the tests below; compression 4 is what New
        // is expected to keep.
        const QString file = write(name, "[Options]\nDate=1\nEdtCompression=4\n[Backup]\n0=/home/anna/*.*|Anna\n");
        m_editor.LoadProfileFile(file);
        return file;
    }

    // Sets a field that the loaded profile does not have and then sends the change notification;
    // the tests expect FModified and the enabled Save action only after that notification.
    void modify()
    {
        m_editor.fields().ChkSfx = true;
        m_editor.EdtZielChange();
    }
};

TEST_F(ProfileEditorTest, LoadShowsTheProfileAndLeavesItUnmodified)
{
    const QString file = loadedProfile();
    // After a load the title shows only the file name, while the status line shows the full path;
    // the loaded state counts as unmodified, so Save stays disabled.
    EXPECT_EQ(m_editor.FProfName(), file);
    EXPECT_FALSE(m_editor.FModified());
    EXPECT_FALSE(m_editor.actFileSaveEnabled());
    EXPECT_EQ(m_editor.windowTitle(), QStringLiteral("Kastello - a.kst"));
    EXPECT_EQ(m_editor.statusText(), QStringLiteral("Profil: ") + file);
    EXPECT_TRUE(m_editor.fields().ChkDate);
    EXPECT_EQ(m_editor.fields().ListView.size(), 1);
    EXPECT_TRUE(m_editor.listActions().ActEditExecute);
    EXPECT_TRUE(m_editor.controlStates().ChkAddName) << "the rules follow the loaded values";

    // The first edit after a load turns on both the modified flag and the Save action.
    modify();
    EXPECT_TRUE(m_editor.FModified());
    EXPECT_TRUE(m_editor.actFileSaveEnabled());
}

TEST_F(ProfileEditorTest, MissingProfileFileChangesNothing)
{
    // The earlier profile must survive a failed load: the name, every field and the title are
    // compared with their values before the call.
    const QString file = loadedProfile();
    const ProfileFields before = m_editor.fields();
    m_editor.LoadProfileFile(path("fehlt.kst"));
    ASSERT_EQ(m_messages.shown().size(), 1U);
    EXPECT_EQ(m_messages.shown()[0].caption, QStringLiteral("Profildatei nicht vorhanden"));
    EXPECT_EQ(m_messages.shown()[0].text,
              QStringLiteral("Die Profildatei \"%1\" konnte nicht gefunden werden.").arg(path("fehlt.kst")));
    EXPECT_EQ(m_messages.shown()[0].kind, MessageKind::Error);
    EXPECT_EQ(m_editor.FProfName(), file);
    EXPECT_EQ(m_editor.fields(), before);
    EXPECT_EQ(m_editor.windowTitle(), QStringLiteral("Kastello - a.kst"));
}

TEST_F(ProfileEditorTest, NewKeepsCompressionAndDiskErase)
{
    loadedProfile();
    m_editor.fields().ChkDiskSpanErase = true;
    m_editor.EdtZielChange();
    // With the flag cleared, New shows no save prompt, and no answer is scripted here.
    m_editor.SetModified(false);
    ASSERT_TRUE(m_editor.BtnNewProfClick());
    EXPECT_TRUE(m_editor.FProfName().isEmpty());
    // New keeps EdtCompression (4 from the file) and ChkDiskSpanErase, resets the other fields and
    // the list, and sets the start date from fixedNow().
    EXPECT_EQ(m_editor.fields().EdtCompression, 4);
    EXPECT_TRUE(m_editor.fields().ChkDiskSpanErase);
    EXPECT_FALSE(m_editor.fields().ChkDate);
    EXPECT_TRUE(m_editor.fields().ListView.isEmpty());
    EXPECT_EQ(m_editor.fields().EdtFromDate, fixedNow().date());
    EXPECT_EQ(m_editor.windowTitle(), QStringLiteral("Kastello"));
    EXPECT_EQ(m_editor.statusText(), QStringLiteral("Neues Profil (noch nicht gespeichert)"));
    EXPECT_FALSE(m_editor.listActions().ActEditExecute);
    EXPECT_FALSE(m_editor.FModified());
}

TEST_F(ProfileEditorTest, SavePromptAnswers)
{
    // answers feeds the prompt in order, dialogs feeds the file dialog in order, proceeds is what
    // the second New returns, and saved tells whether the target file exists afterwards.
    struct Case {
        const char* name;
        std::vector<R> answers;
        std::vector<std::optional<QString>> dialogs; // results of the save dialog
        bool proceeds;
        bool saved;
    };
    const QString target = path("neu.kst");
    const Case cases[] = {
        {"Cancel keeps everything", {R::Cancel}, {}, false, false},
        {"closing the box counts as Cancel", {R::None}, {}, false, false},
        {"No drops the changes", {R::No}, {}, true, false},
        {"Yes saves", {R::Yes}, {target}, true, true},
        {"Yes, dialog cancelled, asked again, No", {R::Yes, R::No}, {std::nullopt}, true, false},
        {"Yes, dialog cancelled, asked again, Cancel", {R::Yes, R::Cancel}, {std::nullopt}, false, false},
        {"Yes, empty name shows the dialog again", {R::Yes}, {QString(), target}, true, true},
    };
    // Each case starts from a modified new profile with one row, so only the final BtnNewProfClick
    // can show the prompt.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(target);
        m_editor.SetModified(false);
        // Called while unmodified, so this New shows no prompt; the prompt count checked below
        // comes from the later call alone.
        m_editor.BtnNewProfClick();
        m_editor.fields().ListView = {{QStringLiteral("/x/"), QStringLiteral("*.*"), QString()}};
        modify();
        // Drops the messages of the previous case, so shown().size() counts only this case's
        // prompts.
        m_messages.clear();
        for (R answer : c.answers) {
            m_messages.answer(answer);
        }
        for (const std::optional<QString>& result : c.dialogs) {
            m_dialogs.choose(result);
        }
        EXPECT_EQ(m_editor.BtnNewProfClick(), c.proceeds);
        EXPECT_EQ(QFile::exists(target), c.saved);
        // The list is emptied only when New goes ahead, and the modified flag is left set only
        // when it does not.
        EXPECT_EQ(m_editor.fields().ListView.isEmpty(), c.proceeds);
        EXPECT_EQ(m_editor.FModified(), !c.proceeds);
        // Each scripted answer is used by exactly one prompt: a cancelled dialog brings the prompt
        // back, so "Yes, No" shows it twice. An empty name from the dialog reopens the dialog, not
        // the prompt.
        EXPECT_EQ(m_messages.shown().size(), c.answers.size());
        for (const ShownMessage& shown : m_messages.shown()) {
            EXPECT_EQ(shown.caption, QStringLiteral("Änderungen speichern?"));
            EXPECT_EQ(shown.text, SaveProfilePromptText());
            EXPECT_EQ(shown.kind, MessageKind::Confirmation);
            EXPECT_EQ(shown.buttons, MessageButton::Yes | MessageButton::No | MessageButton::Cancel);
        }
        EXPECT_TRUE(m_messages.allAnswersUsed());
        EXPECT_TRUE(m_dialogs.allAnswersUsed());
    }
}

TEST_F(ProfileEditorTest, OpenCancelledByThePromptOpensNothing)
{
    const QString first = loadedProfile("a.kst");
    const QString second = write("b.kst", "[Backup]\n0=/b/*.*|\n");
    modify();
    m_dialogs.choose(second);
    m_messages.answer(R::Cancel);
    // Cancel at the prompt stops the Open command: the first profile stays loaded and the recent
    // list stays empty. LoadProfileFile on its own, as used by loadedProfile, adds nothing to that
    // list.
    m_editor.BtnLoadProfClick();
    EXPECT_EQ(m_editor.FProfName(), first);
    EXPECT_EQ(m_editor.fields().ListView.size(), 1);
    EXPECT_EQ(m_editor.fields().ListView[0].Pfad, QStringLiteral("/home/anna/"));
    EXPECT_TRUE(m_editor.MnuMRU().entries().isEmpty());

    m_dialogs.choose(second);
    m_messages.answer(R::No);
    // No drops the changes and opens the chosen file. The working folder becomes the file's
    // folder, and the file is added to both recent lists.
    m_editor.BtnLoadProfClick();
    EXPECT_EQ(m_editor.FProfName(), second);
    EXPECT_EQ(m_editor.fields().ListView.size(), 1) << "New emptied the list before the load";
    EXPECT_EQ(m_editor.FWorkDir(), qs(m_dir.path()));
    EXPECT_EQ(m_editor.MnuMRU().entries(), QStringList({second}));
    EXPECT_EQ(m_editor.BtnMRU().entries(), QStringList({second}));
    ASSERT_FALSE(m_dialogs.shown().empty());
    EXPECT_EQ(m_dialogs.shown()[0].title, QStringLiteral("Sicherungsprofil öffnen"));
    EXPECT_TRUE(m_dialogs.shown()[0].mustExist);
    EXPECT_EQ(m_dialogs.shown()[0].filter, QStringLiteral("Profile (*.kst)|*.kst|Alle Dateien (*.*)|*.*"));
}

TEST_F(ProfileEditorTest, RecentFileClickLoadsAndMovesToTheTop)
{
    const QString a = write("a.kst", "[Options]\nDate=1\n");
    const QString b = write("b.kst", "[Options]\nDate=0\n");
    // Opening a, then b, then a again moves a to the top with no duplicate, so the list is {a, b},
    // and a's Date=1 is loaded.
    m_editor.MnuMRUClick(a);
    m_editor.MnuMRUClick(b);
    m_editor.MnuMRUClick(a);
    EXPECT_EQ(m_editor.FProfName(), a);
    EXPECT_TRUE(m_editor.fields().ChkDate);
    EXPECT_EQ(m_editor.MnuMRU().entries(), QStringList({a, b}));
}

TEST_F(ProfileEditorTest, SaveAsThenSaveWithoutDialog)
{
    loadedProfile("a.kst");
    modify();
    const QString other = path("kopie.kst");
    m_dialogs.choose(other);
    // Save As opens the dialog with the current name preset, then takes the chosen name for the
    // title, the recent list and the saved state.
    ASSERT_TRUE(m_editor.BtnSaveProfClick(true));
    ASSERT_EQ(m_dialogs.shown().size(), 1U);
    EXPECT_EQ(m_dialogs.shown()[0].title, QStringLiteral("Sicherungsprofil speichern"));
    EXPECT_EQ(m_dialogs.shown()[0].fileName, path("a.kst")) << "the current name is preset";
    EXPECT_TRUE(m_dialogs.shown()[0].confirmOverwrite);
    EXPECT_EQ(m_editor.FProfName(), other);
    EXPECT_EQ(m_editor.windowTitle(), QStringLiteral("Kastello - kopie.kst"));
    EXPECT_FALSE(m_editor.FModified());
    EXPECT_EQ(m_editor.MnuMRU().entries(), QStringList({other}));

    m_editor.fields().EdtZiel = QStringLiteral("/srv/x.zip");
    m_editor.EdtZielChange();
    // With a name known, a plain Save writes to the new file without a dialog, and the file the
    // profile came from stays without a BackupDir key.
    ASSERT_TRUE(m_editor.BtnSaveProfClick(false));
    EXPECT_EQ(m_dialogs.shown().size(), 1U) << "no second dialog";
    EXPECT_NE(fileText(other).find("BackupDir=/srv/x.zip"), std::string::npos);
    EXPECT_EQ(fileText(path("a.kst")).find("BackupDir"), std::string::npos);
}

TEST_F(ProfileEditorTest, CancelledSaveDialogWritesNothing)
{
    modify();
    m_dialogs.choose(std::nullopt);
    // An unnamed profile still needs the dialog for a plain Save; cancelling it returns false and
    // leaves the name empty and the profile modified.
    EXPECT_FALSE(m_editor.BtnSaveProfClick(false));
    EXPECT_TRUE(m_editor.FModified());
    EXPECT_TRUE(m_editor.FProfName().isEmpty());
}

TEST_F(ProfileEditorTest, SaveStatisticsWritesOnlyTheInfoKeys)
{
    // Without a profile name there is no file to write to.
    m_editor.SaveStatistics(); // without a file: nothing happens
    const QString file = loadedProfile();
    modify();
    m_editor.fields().LblCount = QStringLiteral("5");
    m_editor.SaveStatistics();
    const std::string text = fileText(file);
    // Only the [Info] keys are written; the SFX change made by modify() is left out of the file,
    // and the editor stays modified.
    EXPECT_NE(text.find("[Info]\nLblLastDate=keine\nLblCount=5\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("SFX"), std::string::npos) << "unsaved changes stay unsaved";
    EXPECT_TRUE(m_editor.FModified());
}

} // namespace
