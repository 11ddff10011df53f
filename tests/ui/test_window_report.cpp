// SPDX-License-Identifier: GPL-3.0-or-later
// What the window says after a run: the line above the pages and the status
// bar name the outcome, and the page "Protokoll" shows the open profile's
// own last run (or that it has none) through "Neu", "Öffnen", a cancelled
// and a failed run.
#include "tests/ui/window_fixture.h"
#include "ui/restore_page.h"
#include "ui/url_label.h"
#include "ui/window_backup.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

using namespace app_testing;
using namespace ui_testing;

class WindowReportTest : public WindowFixture {
protected:
    // A profile backing up "src/" into "ziel/sicherung.zip"; the report page
    // is never shown by the run itself ("Protokoll anzeigen: Nie").
    app::ProfileFields runFields()
    {
        write("src/brief.txt", "Sehr geehrte Damen und Herren");
        write("src/unter/notiz.txt", std::string(5000, 'n'));
        write("ziel/liesmich.txt", "Zielordner");
        app::ProfileFields fields;
        fields.EdtZiel = path("ziel/sicherung.zip");
        fields.CbxShowProt = 0;
        fields.ListView = {app::SelectionEntry{path("src") + QLatin1Char('/'), QStringLiteral("*"), QString()}};
        return fields;
    }

    void startWindow(const QString& profile)
    {
        createWindow({QStringLiteral("/P:") + profile});
        window().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
    }

    QString label(const char* name) { return control<QLabel>(QString::fromLatin1(name))->text(); }
    QWidget* outcomeLine() { return control<QWidget>(QStringLiteral("RunOutcome")); }
    QString outcomeText() { return label("LblRunOutcome"); }
    QString statusText() { return control<QLabel>(QStringLiteral("StatusOutcome"))->toolTip(); }
    QString errorList() { return control<QPlainTextEdit>(QStringLiteral("EdtFilesError"))->toPlainText(); }
    QString pageStatus()
    {
        auto* status = control<QLabel>(QStringLiteral("LblStatus"));
        return status->isVisibleTo(reportPage()) ? status->text() : QString();
    }
    // Whether the page "Protokoll" shows its figures (whichever page is current).
    bool figuresShown() { return control<QWidget>(QStringLiteral("PnlSummary"))->isVisibleTo(reportPage()); }
    QWidget* reportPage() { return control<QWidget>(QStringLiteral("TabProtokoll")); }
};

TEST_F(WindowReportTest, ASuccessfulRunIsAnnouncedAndItsReportBelongsToItsProfile)
{
    const QString first = writeProfile("lauf.kst", runFields());
    app::ProfileFields other = runFields();
    other.EdtZiel = path("ziel/anders.zip");
    const QString second = writeProfile("anders.kst", other);
    startWindow(first);

    EXPECT_FALSE(outcomeLine()->isVisibleTo(&window())) << "hidden until a run ended";
    EXPECT_EQ(pageStatus(), app::NoBackupYetStatus());
    EXPECT_EQ(label("LblLastSuccessDate"), QStringLiteral("keine"));

    trigger("ActEditExecute");
    EXPECT_EQ(window().currentPage(), app::MainPage::Auswahl) << "the report is not forced on the user";
    EXPECT_TRUE(outcomeLine()->isVisibleTo(&window()));
    EXPECT_TRUE(outcomeText().startsWith(QStringLiteral("Sicherung erfolgreich: 2 Dateien, 4,9 KB, 00:0")))
        << outcomeText().toStdString();
    EXPECT_FALSE(control<ui::UrlLabel>(QStringLiteral("LblRunOutcomeLink"))->isVisibleTo(&window()));
    EXPECT_EQ(statusText(), outcomeText()) << "the status bar says the same";
    EXPECT_TRUE(pageStatus().isEmpty());
    EXPECT_EQ(label("LblFileNew"), QStringLiteral("2"));
    EXPECT_EQ(label("LblLastSuccessDate"), label("LblLastDate"));
    EXPECT_NE(label("LblLastSuccessDate"), QStringLiteral("keine"));

    // "Neu": nothing ran for the new profile; the line spoke of the other one.
    trigger("ActFileNew");
    EXPECT_EQ(pageStatus(), app::NoBackupYetStatus());
    EXPECT_FALSE(figuresShown());
    EXPECT_FALSE(outcomeLine()->isVisibleTo(&window()));
    EXPECT_TRUE(statusText().isEmpty());

    // Another profile: its own (none); back to the first: its run again.
    openProfile(second);
    EXPECT_EQ(pageStatus(), app::NoBackupYetStatus());
    openProfile(first);
    EXPECT_TRUE(pageStatus().isEmpty());
    EXPECT_EQ(label("LblFileNew"), QStringLiteral("2"));
    EXPECT_TRUE(figuresShown());
}

TEST_F(WindowReportTest, ARunWithErrorsLinksToTheReportPage)
{
    app::ProfileFields fields = runFields();
    fields.ListView.append(app::SelectionEntry{path("fehlt") + QLatin1Char('/'), QStringLiteral("*"), QString()});
    startWindow(writeProfile("lauf.kst", fields));

    trigger("ActEditExecute");
    EXPECT_EQ(window().currentPage(), app::MainPage::Auswahl);
    EXPECT_EQ(outcomeText(), QStringLiteral("Sicherung mit 1 Fehler –"));
    EXPECT_EQ(statusText(), QStringLiteral("Sicherung mit 1 Fehler"));
    auto* link = control<ui::UrlLabel>(QStringLiteral("LblRunOutcomeLink"));
    ASSERT_TRUE(link->isVisibleTo(&window()));
    EXPECT_EQ(link->text(), QStringLiteral("Protokoll anzeigen"));
    EXPECT_EQ(label("LblLastSuccessDate"), QStringLiteral("keine")) << "no run without errors yet";

    QTest::mouseClick(link, Qt::LeftButton);
    EXPECT_EQ(window().currentPage(), app::MainPage::Protokoll);
    EXPECT_TRUE(errorList().contains(QStringLiteral("fehlt"))) << errorList().toStdString();
}

TEST_F(WindowReportTest, ACancelledAndAFailedRunShowTheirOwnPage)
{
    startWindow(writeProfile("lauf.kst", runFields()));
    trigger("ActEditExecute");
    ASSERT_EQ(label("LblFileNew"), QStringLiteral("2"));

    // Cancelled from the progress dialog.
    QTimer::singleShot(0, &window(), [this] {
        m_messages.answer(app::MessageResult::Yes); // "Sicherung abbrechen?"
        window().backup().backupRunner().progress().BtnCancelClick();
    });
    trigger("ActEditExecute");
    EXPECT_EQ(outcomeText(), QStringLiteral("Sicherung abgebrochen"));
    EXPECT_EQ(pageStatus(), QStringLiteral("Die Sicherung wurde abgebrochen."));
    EXPECT_TRUE(label("LblFileNew").isEmpty()) << "not the figures of the run before";
    EXPECT_EQ(label("LblFileFail"), QString());

    // Failed: the archive's name is taken by a file that is no archive.
    write("ziel/sicherung.zip", "Notizen, keine Sicherung");
    editor().fields().ChkDeleteBeforeZIP = true;
    trigger("ActEditExecute");
    EXPECT_TRUE(outcomeText().startsWith(QStringLiteral("Sicherung fehlgeschlagen: ")));
    EXPECT_TRUE(outcomeText().contains(QStringLiteral("ist kein ZIP-Archiv"))) << outcomeText().toStdString();
    EXPECT_TRUE(pageStatus().startsWith(QStringLiteral("Die Sicherung ist fehlgeschlagen: Die Datei ")));
    EXPECT_TRUE(pageStatus().contains(QStringLiteral("ist kein ZIP-Archiv"))) << pageStatus().toStdString();
    EXPECT_TRUE(errorList().contains(QStringLiteral("ist kein ZIP-Archiv"))) << errorList().toStdString();
    EXPECT_TRUE(label("LblFileNew").isEmpty());
}

TEST_F(WindowReportTest, TheHistoryListsEveryRunAndOpensEarlierReports)
{
    m_keepHistory = true;
    app::ProfileFields fields = runFields();
    fields.ChkCheckArchive = true;
    const QString profile = writeProfile("lauf.kst", fields);
    startWindow(profile);
    auto* history = control<QTreeWidget>(QStringLiteral("LvwVerlauf"));
    EXPECT_EQ(history->topLevelItemCount(), 0);

    trigger("ActEditExecute"); // without errors
    editor().fields().ListView.append(
        app::SelectionEntry{path("fehlt") + QLatin1Char('/'), QStringLiteral("*"), QString()});
    trigger("ActEditExecute"); // one error
    ASSERT_EQ(history->topLevelItemCount(), 2);
    const QTreeWidgetItem* newest = history->topLevelItem(0);
    const QTreeWidgetItem* earlier = history->topLevelItem(1);
    EXPECT_EQ(newest->text(1), QStringLiteral("Mit Fehlern"));
    EXPECT_EQ(newest->text(4), QStringLiteral("1"));
    EXPECT_EQ(earlier->text(1), QStringLiteral("Erfolgreich"));
    EXPECT_EQ(earlier->text(2), QStringLiteral("2")) << "added";
    EXPECT_EQ(earlier->text(4), QStringLiteral("0"));
    EXPECT_EQ(history->currentItem(), newest) << "the run just ended";
    EXPECT_FALSE(errorList().isEmpty());

    // Choosing the earlier run shows its report.
    emit history->itemClicked(history->topLevelItem(1), 0);
    EXPECT_TRUE(errorList().isEmpty());
    EXPECT_EQ(label("LblFileNew"), QStringLiteral("2"));

    // The page "Wiederherstellen" shows the archive as tested by its run.
    window().setCurrentPage(app::MainPage::Wiederherstellen);
    QTreeWidget* backups = window().restorePage().backups();
    ASSERT_EQ(backups->topLevelItemCount(), 1);
    EXPECT_EQ(backups->topLevelItem(0)->text(4), QStringLiteral("fehlerfrei"));

    // A new window shows the last run kept, and a notification's action
    // brings up the report it names.
    const QString earlierFile = history->topLevelItem(1)->data(0, Qt::UserRole).toString();
    startWindow(profile);
    history = control<QTreeWidget>(QStringLiteral("LvwVerlauf"));
    EXPECT_EQ(history->topLevelItemCount(), 2);
    EXPECT_EQ(label("LblFileFail"), QStringLiteral("1"));
    EXPECT_FALSE(errorList().isEmpty());
    window().openReport(earlierFile);
    EXPECT_EQ(window().currentPage(), app::MainPage::Protokoll);
    EXPECT_TRUE(errorList().isEmpty());
    EXPECT_EQ(history->currentItem(), history->topLevelItem(1));
}

} // namespace
