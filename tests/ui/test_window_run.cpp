// SPDX-License-Identifier: GPL-3.0-or-later
// A backup started from the window with "Sicherung starten": the archive is
// written, the page "Protokoll" shows the report, and the window is usable
// again afterwards.
#include "tests/ui/window_fixture.h"

#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace app_testing;
using namespace ui_testing;

class WindowRunTest : public WindowFixture {
protected:
    // A profile backing up "src/" into "ziel/sicherung.zip", the report
    // page shown after every run.
    QString runProfile()
    {
        write("src/brief.txt", "Sehr geehrte Damen und Herren");
        write("src/unter/notiz.txt", std::string(5000, 'n'));
        write("ziel/liesmich.txt", "Zielordner");
        app::ProfileFields fields;
        fields.EdtZiel = path("ziel/sicherung.zip");
        fields.CbxShowProt = 1; // "Immer"
        fields.ListView = {app::SelectionEntry{path("src") + QLatin1Char('/'), QStringLiteral("*.*"), QString()}};
        return writeProfile("lauf.kst", fields);
    }
};

TEST_F(WindowRunTest, StartFromTheWindowWritesTheArchiveAndFillsTheReportPage)
{
    const QString profile = runProfile();
    createWindow({QStringLiteral("/P:") + profile});
    window().show();
    window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));

    QTest::keyClick(&window(), Qt::Key_B, Qt::ControlModifier);

    EXPECT_TRUE(QFileInfo::exists(path("ziel/sicherung.zip")));
    EXPECT_EQ(window().currentPage(), app::MainPage::Protokoll);
    EXPECT_EQ(control<QLabel>(QStringLiteral("LblFileNew"))->text(), QStringLiteral("2"));
    EXPECT_EQ(control<QLabel>(QStringLiteral("LblFileFail"))->text(), QStringLiteral("0"));
    EXPECT_TRUE(control<QLabel>(QStringLiteral("LblZipSize"))->text().endsWith(QStringLiteral(" KB")));
    const QString saved = control<QPlainTextEdit>(QStringLiteral("EdtFilesOK"))->toPlainText();
    EXPECT_TRUE(saved.contains(QStringLiteral("brief.txt"))) << saved.toStdString();
    EXPECT_TRUE(saved.contains(QStringLiteral("notiz.txt"))) << saved.toStdString();
    EXPECT_TRUE(control<QPlainTextEdit>(QStringLiteral("EdtFilesError"))->toPlainText().isEmpty());
    EXPECT_EQ(control<QLabel>(QStringLiteral("LblCount"))->text(), QStringLiteral("1")) << "statistics advanced";
    EXPECT_TRUE(window().centralWidget()->isEnabled());
    EXPECT_TRUE(action("ActEditExecute")->isEnabled());
    EXPECT_FALSE(window().controller().FBackupInProgress);
}

TEST_F(WindowRunTest, AutomaticStartRunsBeforeTheWindowIsShown)
{
    const QString profile = runProfile();
    write("cfg/Kastello/Kastello.ini", "[FrmMain]\nPC=2\n");
    createWindow({QStringLiteral("/P:") + profile, QStringLiteral("/S"), QStringLiteral("/F")});
    EXPECT_TRUE(QFileInfo::exists(path("ziel/sicherung.zip")));
    EXPECT_EQ(window().currentPage(), app::MainPage::Protokoll) << "the run's page wins over the stored page";
    EXPECT_EQ(control<QLabel>(QStringLiteral("LblFileNew"))->text(), QStringLiteral("2"));
    EXPECT_FALSE(window().showAtStart()) << "without /X the window stays open";
    EXPECT_TRUE(window().isVisible());
}

TEST_F(WindowRunTest, AutomaticStartWithCloseEndsAfterTheRun)
{
    const QString profile = runProfile();
    createWindow({QStringLiteral("/P:") + profile, QStringLiteral("/S"), QStringLiteral("/X")});
    EXPECT_TRUE(window().showAtStart());
    EXPECT_FALSE(window().isVisible());
    EXPECT_EQ(window().controller().autoRunOutcome(), app::RunOutcome::Completed);
    EXPECT_TRUE(QFileInfo::exists(window().controller().SettingsFileName())) << "settings written on close";
}

} // namespace
