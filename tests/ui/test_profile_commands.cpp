// SPDX-License-Identifier: GPL-3.0-or-later
// New, Open, Save, Save As, the recent-files lists and closing, each through
// the window's commands, with the save prompt answered Yes, No or Cancel.
#include "app/profile/ini_file.h"
#include "tests/ui/window_fixture.h"

#include <QAbstractButton>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using namespace app_testing;
using namespace ui_testing;
using app::MessageResult;

class ProfileCommandsTest : public WindowFixture {
protected:
    // A window with profile "alt.kst" (target "/ziel/alt.zip") open and
    // changed in EdtZiel.
    void openChangedProfile()
    {
        app::ProfileFields fields;
        fields.EdtZiel = QStringLiteral("/ziel/alt.zip");
        m_old = writeProfile("alt.kst", fields);
        createWindow({QStringLiteral("/P:") + m_old});
        ziel()->setText(QStringLiteral("/ziel/neu.zip"));
        ASSERT_TRUE(editor().FModified());
    }
    QLineEdit* ziel() { return control<QLineEdit>(QStringLiteral("EdtZiel")); }
    QString storedZiel(const QString& file)
    {
        return app::TvelIniFile(file).readString(QStringLiteral("Options"), QStringLiteral("BackupDir"), QString());
    }

    QString m_old;
};

TEST_F(ProfileCommandsTest, NewResolvesChangesThroughThePrompt)
{
    struct Case {
        const char* name;
        MessageResult answer;
        bool renewed;
        const char* stored;
    };
    const Case cases[] = {
        {"cancel keeps everything", MessageResult::Cancel, false, "/ziel/alt.zip"},
        {"no drops the changes", MessageResult::No, true, "/ziel/alt.zip"},
        {"yes saves first", MessageResult::Yes, true, "/ziel/neu.zip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openChangedProfile();
        m_messages.clear();
        m_messages.answer(c.answer);
        trigger("ActFileNew");
        ASSERT_EQ(m_messages.captions(), QStringList{QStringLiteral("Änderungen speichern?")});
        EXPECT_EQ(ziel()->text(), c.renewed ? QString() : QStringLiteral("/ziel/neu.zip"));
        EXPECT_EQ(window().windowTitle(),
                  c.renewed ? QStringLiteral("Kastello") : QStringLiteral("Kastello - alt.kst"));
        EXPECT_EQ(editor().FModified(), !c.renewed);
        EXPECT_EQ(action("ActFileSave")->isEnabled(), !c.renewed);
        EXPECT_EQ(storedZiel(m_old), QString::fromLatin1(c.stored));
    }
}

TEST_F(ProfileCommandsTest, OpenCancelledAtThePromptOpensNothing)
{
    openChangedProfile();
    app::ProfileFields other;
    other.EdtZiel = QStringLiteral("/ziel/anders.zip");
    const QString otherFile = writeProfile("anders.kst", other);
    m_dialogs.choose(otherFile);
    m_messages.answer(MessageResult::Cancel);
    trigger("ActFileLoad");
    EXPECT_EQ(ziel()->text(), QStringLiteral("/ziel/neu.zip"));
    EXPECT_EQ(editor().FProfName(), m_old);

    m_dialogs.choose(otherFile);
    m_messages.answer(MessageResult::No);
    trigger("ActFileLoad");
    EXPECT_EQ(ziel()->text(), QStringLiteral("/ziel/anders.zip"));
    EXPECT_EQ(window().windowTitle(), QStringLiteral("Kastello - anders.kst"));
    EXPECT_FALSE(editor().FModified());
}

TEST_F(ProfileCommandsTest, SaveSaveAsAndRecentFiles)
{
    createWindow();
    ziel()->setText(QStringLiteral("/ziel/erste.zip"));
    const QString first = path("erste.kst");
    m_dialogs.choose(first);
    trigger("ActFileSave"); // a new profile asks for its name
    EXPECT_EQ(storedZiel(first), QStringLiteral("/ziel/erste.zip"));
    EXPECT_EQ(window().windowTitle(), QStringLiteral("Kastello - erste.kst"));
    EXPECT_FALSE(action("ActFileSave")->isEnabled());

    ziel()->setText(QStringLiteral("/ziel/zweite.zip"));
    trigger("ActFileSave"); // now without a dialog
    EXPECT_EQ(storedZiel(first), QStringLiteral("/ziel/zweite.zip"));

    const QString second = path("zweite.kst");
    m_dialogs.choose(second);
    trigger("ActFileSaveAs");
    EXPECT_EQ(editor().FProfName(), second);
    EXPECT_EQ(m_dialogs.shown().back().title, QStringLiteral("Sicherungsprofil speichern"));

    // Both lists hold the two profiles, the newest first.
    auto* menuEntry = window().findChild<QAction*>(QStringLiteral("MnuMRU1"));
    ASSERT_NE(menuEntry, nullptr);
    EXPECT_TRUE(menuEntry->text().endsWith(first));
    auto* open = control<QToolButton>(QStringLiteral("BtnLoadProf"));
    ASSERT_NE(open->menu(), nullptr);
    ASSERT_EQ(open->menu()->actions().size(), 2);
    EXPECT_EQ(open->menu()->actions().at(0)->text(), second);

    ziel()->setText(QStringLiteral("/ziel/verworfen.zip"));
    m_messages.answer(MessageResult::No);
    menuEntry->trigger();
    EXPECT_EQ(editor().FProfName(), first);
    EXPECT_EQ(ziel()->text(), QStringLiteral("/ziel/zweite.zip"));
    EXPECT_EQ(window().findChild<QAction*>(QStringLiteral("MnuMRU0"))->text().endsWith(first), true)
        << "the opened profile moves to the top";
    open->menu()->actions().at(1)->trigger();
    EXPECT_EQ(editor().FProfName(), second);
}

TEST_F(ProfileCommandsTest, ClosingAsksToSaveChanges)
{
    struct Case {
        const char* name;
        MessageResult answer;
        bool closes;
        const char* stored;
    };
    const Case cases[] = {
        {"cancel keeps the window open", MessageResult::Cancel, false, "/ziel/alt.zip"},
        {"no closes without saving", MessageResult::No, true, "/ziel/alt.zip"},
        {"yes saves and closes", MessageResult::Yes, true, "/ziel/neu.zip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openChangedProfile();
        window().show();
        m_messages.clear();
        m_messages.answer(c.answer);
        EXPECT_EQ(window().close(), c.closes);
        ASSERT_EQ(m_messages.shown().size(), 1U);
        EXPECT_EQ(m_messages.shown()[0].text,
                  QStringLiteral("Das Profil wurde geändert. Sollen die Änderungen gespeichert werden?"));
        EXPECT_EQ(storedZiel(m_old), QString::fromLatin1(c.stored));
        const app::TvelIniFile settings(window().controller().SettingsFileName());
        EXPECT_EQ(settings.readString(QStringLiteral("Options"), QStringLiteral("Profil"), QString()),
                  c.closes ? m_old : QString())
            << "settings are written when the window closes";
        QFile::remove(window().controller().SettingsFileName());
    }
}

TEST_F(ProfileCommandsTest, AutoCloseAsksNothing)
{
    app::ProfileFields fields;
    const QString file = writeProfile("p.kst", fields);
    createWindow({QStringLiteral("/P:") + file, QStringLiteral("/X")});
    ziel()->setText(QStringLiteral("/ziel/x.zip"));
    window().show();
    EXPECT_TRUE(window().close());
    EXPECT_TRUE(m_messages.shown().empty());
}

} // namespace
