// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures of every page and dialog as a user meets them, for looking at
// and for the help file: with KASTELLO_SCREENSHOT_DIR set (scripts/
// screenshots.sh sets it) the windows are rendered on the offscreen platform
// at their default size and saved as PNG files there; otherwise the test
// skips.
#include "tests/ui/window_fixture.h"

#include "app/engine_messages.h"
#include "app/profile/keyring.h"
#include "app/run/plug_watch.h"
#include "app/run/progress_tracker.h"
#include "app/scheduler/systemd_units.h"
#include "ui/base_form.h"
#include "ui/entry_dialogs.h"
#include "ui/help_window.h"
#include "ui/message_boxes.h"
#include "ui/progress_dialog.h"
#include "ui/restore_dialogs.h"
#include "ui/restore_page.h"
#include "ui/selection_page.h"
#include "ui/settings_dialog.h"
#include "ui/shutdown_dialog.h"
#include "ui/update_dialog.h"
#include "ui/window_backup.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStatusTipEvent>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace ui_testing;

// Grabs windows and dialogs into PNG files. SetUp skips when no output folder is given, then
// creates the example home folders. It refuses to run if any of them already exists. TearDown
// removes only the folders the fixture made.
class Screenshots : public WindowFixture {
protected:
    void SetUp() override
    {
        // The base fixture is set up first, so its TearDown also runs after a skip.
        WindowFixture::SetUp();
        m_folder = qEnvironmentVariable("KASTELLO_SCREENSHOT_DIR");
        if (m_folder.isEmpty()) {
            // GTEST_SKIP returns from SetUp; the body does not run, and m_madeHome stays false.
            GTEST_SKIP() << "KASTELLO_SCREENSHOT_DIR is not set; no screenshots are saved";
        }
        QDir().mkpath(m_folder);
        // The user's folders of the pictures: made here, removed afterwards;
        // never one that was there before.
        for (const char* folder : {"Dokumente", "Sicherungen"}) {
            // Both checks come before m_madeHome is set. If one fails, SetUp ends here and
            // TearDown deletes nothing that was there before.
            ASSERT_FALSE(QFileInfo::exists(home(QLatin1String(folder))))
                << home(QLatin1String(folder)).toStdString() << " is there already";
        }
        m_madeHome = true;
        std::filesystem::create_directories(home(QStringLiteral("Sicherungen")).toStdString());
        // The example data are copied recursively, so Dokumente matches the source tree's
        // examples/daten.
        std::filesystem::copy(KASTELLO_SOURCE_DIR "/examples/daten", home(QStringLiteral("Dokumente")).toStdString(),
                              std::filesystem::copy_options::recursive);
    }

    void TearDown() override
    {
        if (m_madeHome) {
            // Wiederhergestellt is not made in SetUp; it is the folder named in the restore
            // dialog, removed in case anything lands there.
            for (const char* folder : {"Dokumente", "Sicherungen", "Wiederhergestellt"}) {
                QDir(home(QLatin1String(folder))).removeRecursively();
            }
        }
        WindowFixture::TearDown();
    }

    // The home folder of the pictures' user: with KASTELLO_SCREENSHOT_HOME
    // set (scripts/screenshots.sh sets /home/anna, an empty folder in a
    // private mount namespace) that folder, so that the pictures show paths
    // a reader can follow; otherwise a folder below the temporary one. The
    // example data lie in "Dokumente", targets and profiles in "Sicherungen".
    [[nodiscard]] QString home(const QString& relative) const
    {
        // The variable is read on every call.
        const QString root = qEnvironmentVariable("KASTELLO_SCREENSHOT_HOME");
        // For example, with no variable set, home("Dokumente") gives path("home") + "/Dokumente".
        return (root.isEmpty() ? path("home") : root) + QLatin1Char('/') + relative;
    }

    // Pending events and a 30 ms wait let layout and painting settle before the grab. A failed
    // save is reported, but the test goes on.
    void save(QWidget& widget, const char* name)
    {
        QApplication::processEvents();
        QTest::qWait(30);
        const QString file = m_folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png");
        EXPECT_TRUE(widget.grab().save(file)) << file.toStdString();
    }

    // The example profile with its folders filled in, plus a selection row
    // for a folder that does not exist, so a run reports an error.
    QString exampleProfile()
    {
        // The example profile's placeholders are replaced by the home folders.
        QFile source(QStringLiteral(KASTELLO_SOURCE_DIR "/examples/beispiel.kst"));
        EXPECT_TRUE(source.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(source.readAll());
        text.replace(QStringLiteral("@BEISPIEL@"), home(QStringLiteral("Dokumente/")));
        text.replace(QStringLiteral("@ZIEL@"), home(QStringLiteral("Sicherungen/")));
        // A row "1=" for the missing folder "Archiv 2019/" goes right after the line ending in
        // "|Beispieldaten", so a run reports one error. Without that marker, no row is added.
        text.replace(QStringLiteral("|Beispieldaten\n"), QStringLiteral("|Beispieldaten\n1=") +
                                                             home(QStringLiteral("Archiv 2019/")) +
                                                             QStringLiteral("*.*|Ordner, der fehlt\n"));
        return writeText(home(QStringLiteral("Sicherungen/beispiel.kst")), text);
    }

    // Truncates any earlier content and returns the file name even when opening failed.
    static QString writeText(const QString& file, const QString& text)
    {
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate)) << file.toStdString();
        out.write(text.toUtf8());
        return file;
    }

    // Shows a box of the common message service and photographs it.
    void photographBox(app::MessageKind kind, app::MessageButtons buttons, const QString& caption, const QString& text,
                       const char* name)
    {
        ui::WidgetMessageService messages;
        QTimer::singleShot(50, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                save(*box, name);
                box->done(0);
            }
        });
        (void)messages.TaskMessageDlg(caption, text, kind, 0, buttons);
    }

    // The output folder from KASTELLO_SCREENSHOT_DIR; SetUp skips when it is empty.
    QString m_folder;
    // Set only after the existence checks pass; TearDown deletes the home folders only when it is
    // true.
    bool m_madeHome = false;
};

TEST_F(Screenshots, PagesRunReportAndLooks)
{
    ui::MainWindow& main = createWindow({QStringLiteral("/P:") + exampleProfile()});
    // 841 x 586 is the size used for every main-window picture.
    main.resize(841, 586);
    main.show();
    main.fitToPages();
    const char* pages[] = {"seite-1", "seite-2"};
    // The loop casts page numbers 1 and 2 to MainPage; pages[page - 1] names the file for each.
    for (int page = 1; page < 3; ++page) {
        main.setCurrentPage(static_cast<app::MainPage>(page));
        save(main, pages[page - 1]);
    }

    // A run with one missing folder: the report page lists the error.
    main.setCurrentPage(app::MainPage::Auswahl);
    // The run meets the missing "Archiv 2019/" folder, so the Protokoll page then lists an error.
    trigger("ActEditExecute");
    main.setCurrentPage(app::MainPage::Protokoll);
    save(main, "seite-3");

    main.setCurrentPage(app::MainPage::Profileinstellungen);
    // The look changes the whole application; the pages are fitted again after the first change.
    ui::applyLook(*qApp, ui::Look::Native);
    main.fitToPages();
    save(main, "look-nativ");
    ui::applyLook(*qApp, ui::Look::Office2003);
    save(main, "look-office2003");
}

// Page 2 at its group "Sonstiges" with "Nicht im Akkubetrieb" and the start
// when the target's medium is plugged in, once a day.
TEST_F(Screenshots, BackgroundOptions)
{
    app::ProfileFields fields;
    fields.EdtZiel = home(QStringLiteral("Sicherungen/sicherung.zip"));
    fields.ChkNotOnBattery = true;
    fields.ChkPlugStart = true;
    // The combo box stores the interval as its integer value.
    fields.CbxPlugInterval = static_cast<int>(app::PlugInterval::Daily);
    ui::MainWindow& main =
        createWindow({QStringLiteral("/P:") +
                      writeProfile(home(QStringLiteral("Sicherungen/hintergrund.kst")).toStdString(), fields)});
    main.resize(841, 586);
    main.show();
    main.fitToPages();
    main.setCurrentPage(app::MainPage::ErweiterteEinstellungen);
    QWidget* group = control(QStringLiteral("GrpSonstiges"));
    ASSERT_NE(group, nullptr);
    // If the scroll area is not found, the picture is taken unscrolled.
    if (auto* area = main.findChild<QScrollArea*>(QStringLiteral("cxTabSheet2"))) {
        area->ensureWidgetVisible(group);
    }
    save(main, "seite-2-hintergrund");
}

// Page 2 scrolled to the group "Ziel" of a profile with an SFTP target, the
// group alone, and the question "Verbindung testen" asks for an unknown
// server.
TEST_F(Screenshots, TargetGroupAndTrustQuestion)
{
    app::ProfileFields fields;
    fields.EdtZiel = home(QStringLiteral("Sicherungen/sicherung.zip"));
    fields.ChkRemote = true;
    fields.EdtRemoteURL = QStringLiteral("sftp://nas.local:2222/srv/sicherung/");
    fields.EdtRemoteUser = QStringLiteral("anna");
    fields.EdtRemoteKeyFile = QStringLiteral("/home/anna/.ssh/id_ed25519");
    fields.EdtRemoteKeep = 5;
    ui::MainWindow& main = createWindow(
        {QStringLiteral("/P:") + writeProfile(home(QStringLiteral("Sicherungen/ziel.kst")).toStdString(), fields)});
    main.resize(841, 586);
    main.show();
    main.fitToPages();
    main.setCurrentPage(app::MainPage::ErweiterteEinstellungen);
    QWidget* group = control(QStringLiteral("GrpRemote"));
    ASSERT_NE(group, nullptr);
    if (auto* area = main.findChild<QScrollArea*>(QStringLiteral("cxTabSheet2"))) {
        area->ensureWidgetVisible(group);
    }
    save(main, "seite-2-ziel");
    // The same group is also grabbed alone, without the window around it.
    save(*group, "ziel-gruppe");
    // A plain-HTTP WebDAV address: its own fields and the warning.
    if (auto* url = main.findChild<QLineEdit*>(QStringLiteral("EdtRemoteURL"))) {
        url->setText(QStringLiteral("dav://nas.local/webdav/sicherung/"));
    }
    save(*group, "ziel-gruppe-dav");
    // A confirmation box with Yes and No, built from a fixed caption and text.
    photographBox(app::MessageKind::Confirmation, app::MessageButton::Yes | app::MessageButton::No,
                  QStringLiteral("Verbindung testen"),
                  QStringLiteral("Der Server nas.local:2222 ist noch unbekannt.\n\nFingerabdruck seines Schlüssels "
                                 "(ssh-ed25519):\nSHA256:l9hY4NQKezt2ZjGVVb4nHOWNn7JyyDCG26dQKsLHq/o\n\nNur "
                                 "vertrauen, wenn dieser Fingerabdruck mit dem des Servers übereinstimmt (auf dem "
                                 "Server: ssh-keygen -l -f <Schlüsseldatei>). Diesem Server vertrauen?"),
                  "verbindung-testen-vertrauen");
}

// Page 1 of a profile planned Monday to Friday as a systemd timer.
TEST_F(Screenshots, ProfilePageWithItsSchedule)
{
    const QString profile = exampleProfile();
    ui::MainWindow& main = createWindow({QStringLiteral("/P:") + profile});
    // Called after the window exists, with the profile's path.
    planWeekdays(profile);
    main.resize(841, 586);
    main.show();
    main.fitToPages();
    main.setCurrentPage(app::MainPage::Profileinstellungen);
    save(main, "seite-1-zeitplan");
}

// The outcome line after a run without errors, the page "Protokoll" after a
// cancelled and after a failed run, and with an earlier run chosen in its
// history.
TEST_F(Screenshots, RunOutcomeAndReportsOfCancelledAndFailedRuns)
{
    app::ProfileFields fields;
    fields.EdtZiel = home(QStringLiteral("Sicherungen/sicherung.zip"));
    // The value is a combo index, named by the existing comment.
    fields.CbxShowProt = 2; // "Nur bei Fehlern"
    fields.ListView = {
        app::SelectionEntry{home(QStringLiteral("Dokumente/")), QStringLiteral("*"), QStringLiteral("Beispieldaten")}};
    // Set before createWindow; the history list later has to hold three runs.
    m_keepHistory = true;
    ui::MainWindow& main = createWindow(
        {QStringLiteral("/P:") + writeProfile(home(QStringLiteral("Sicherungen/lauf.kst")).toStdString(), fields)});
    main.resize(841, 586);
    main.show();
    main.fitToPages();
    trigger("ActEditExecute");
    save(main, "lauf-erfolgreich");

    // The single shot fires once the second run turns the event loop. The Yes answer is queued
    // before the cancel click, because the click asks its question.
    QTimer::singleShot(0, &main, [&] {
        m_messages.answer(app::MessageResult::Yes); // "Sicherung abbrechen?"
        main.backup().backupRunner().progress().BtnCancelClick();
    });
    trigger("ActEditExecute");
    main.setCurrentPage(app::MainPage::Protokoll);
    save(main, "protokoll-abgebrochen");

    // The target now holds text that is not an archive, and ChkDeleteBeforeZIP is switched on
    // before the third run, which is shown as failed.
    write("ziel/sicherung.zip", "Notizen, keine Sicherung");
    editor().fields().ChkDeleteBeforeZIP = true;
    trigger("ActEditExecute");
    main.setCurrentPage(app::MainPage::Protokoll);
    save(main, "protokoll-fehlgeschlagen");

    // The history: the earlier successful run chosen in the list.
    auto* history = main.findChild<QTreeWidget*>(QStringLiteral("LvwVerlauf"));
    ASSERT_NE(history, nullptr);
    // Three runs give three history entries. The successful first run is at index 2, behind the
    // failed and the cancelled run.
    ASSERT_EQ(history->topLevelItemCount(), 3);
    history->setCurrentItem(history->topLevelItem(2));
    emit history->itemClicked(history->topLevelItem(2), 0);
    save(main, "protokoll-verlauf");

    // A new profile replaces the loaded one, and the report page is grabbed again.
    trigger("ActFileNew");
    save(main, "protokoll-neues-profil");
}

TEST_F(Screenshots, SmallScreenAndHelpWindow)
{
    // The window filling a 1024 x 600 screen, with a long path in the list
    // and a long hint in the status bar.
    const QString profile = exampleProfile();
    // A second extra row with a long path goes after the missing-folder row, so the list has to
    // cope with width on a small screen.
    QString text = QString::fromStdString(app_testing::fileText(profile));
    text.replace(QStringLiteral("|Ordner, der fehlt\n"),
                 QStringLiteral("|Ordner, der fehlt\n2=/home/anna/Dokumente/Steuererklärungen und Belege/2024/"
                                "Nebenkostenabrechnungen/Wohnung/*|Belege\n"));
    writeText(profile, text);
    ui::MainWindow& main = createWindow({QStringLiteral("/P:") + profile});
    main.resize(1024, 600);
    main.show();
    // The status tip is sent to the button the way hovering would send it; the picture shows the
    // long hint in the status bar.
    QStatusTipEvent tip(QStringLiteral("Komplettes Verzeichnis oder Laufwerk hinzufügen"));
    QApplication::sendEvent(control(QStringLiteral("BtnAddDir")), &tip);
    save(main, "fenster-1024x600");
    main.setCurrentPage(app::MainPage::Profileinstellungen);
    save(main, "fenster-1024x600-seite-1");

    // F1 without a browser: the program's help window at the page's section.
    QDir().mkpath(path("prog/kastello-hilfe"));
    const QString help = QStringLiteral(KASTELLO_SOURCE_DIR "/doc/hilfe/");
    QFile::copy(help + QStringLiteral("kastello.html"), path("prog/kastello.html"));
    const QStringList pictures = QDir(help + QStringLiteral("kastello-hilfe")).entryList(QDir::Files);
    for (const QString& picture : pictures) {
        QFile::copy(help + QStringLiteral("kastello-hilfe/") + picture, path("prog/kastello-hilfe/") + picture);
    }
    // The opener always fails, so F1 falls back to the program's own help window, which must then
    // exist.
    main.setDesktopOpener([](const QUrl&) { return false; });
    trigger("ActHelpHelp");
    ASSERT_NE(main.helpWindow(), nullptr);
    save(*main.helpWindow(), "hilfefenster");
    main.helpWindow()->close();
}

TEST_F(Screenshots, RestorePageAndItsDialogs)
{
    // A backup of the example profile, listed and opened on the page.
    ui::MainWindow& main = createWindow({QStringLiteral("/P:") + exampleProfile()});
    main.resize(841, 586);
    main.show();
    main.fitToPages();
    trigger("ActEditExecute");
    main.setCurrentPage(app::MainPage::Wiederherstellen);
    ui::RestorePage& page = main.restorePage();
    // The run just made must appear on the page. Its first row is opened and expanded five levels
    // deep.
    ASSERT_GT(page.backups()->topLevelItemCount(), 0);
    QTreeWidgetItem* backup = page.backups()->topLevelItem(0);
    page.backups()->setCurrentItem(backup);
    emit page.backups()->itemActivated(backup, 0);
    page.contents()->expandToDepth(5);
    QTest::qWait(50);
    save(main, "seite-4");

    QTest::keyClicks(page.filterEdit(), QStringLiteral("*.md"));
    // Typing "*.md" applies the filter later; 400 ms is waited before the grab.
    QTest::qWait(400);
    save(main, "seite-4-filter");

    // The dialog is shown without exec, so it can be grabbed and hidden again.
    ui::RestoreDialog dialog(true, true, m_dialogs, &main);
    dialog.setFolder(home(QStringLiteral("Wiederhergestellt")));
    dialog.show();
    save(dialog, "wiederherstellen-dialog");
    dialog.hide();

    // askPassword blocks in a modal prompt. The single shot fills its first line edit, grabs it
    // and closes it.
    QTimer::singleShot(50, [&] {
        if (QWidget* prompt = QApplication::activeModalWidget()) {
            prompt->findChild<QLineEdit*>()->setText(QStringLiteral("geheim"));
            save(*prompt, "passwort");
            prompt->close();
        }
    });
    (void)page.askPassword(home(QStringLiteral("Sicherungen/beispiel.zip")), 2);

    // Fixed figures and a current file name are handed to the dialog, so the grab does not depend
    // on a real restore.
    app::RestoreProgress progress{12, 345, 40 << 20, 96 << 20,
                                  home(QStringLiteral("Dokumente/Jahresbericht 2024.odt"))};
    ui::RestoreProgressDialog running(QStringLiteral("Wiederherstellung"), &main);
    running.show();
    running.showProgress(progress);
    save(running, "wiederherstellen-fortschritt");
    running.hide();

    app::CompareResult compared;
    const QString base = QStringLiteral("/home/anna/Dokumente/");
    // One line for each comparison outcome, two of them changed with different details.
    compared.lines = {
        {base + QStringLiteral("Brief an die Bank.odt"), app::CompareOutcome::Unchanged, app::CompareDetail::None},
        {base + QStringLiteral("Haushalt 2024.ods"), app::CompareOutcome::Changed, app::CompareDetail::Size},
        {base + QStringLiteral("Rezepte.md"), app::CompareOutcome::Changed, app::CompareDetail::Content},
        {base + QStringLiteral("Notizen.txt"), app::CompareOutcome::NewerOnDisk, app::CompareDetail::None},
        {base + QStringLiteral("Alt/Steuer 2019.pdf"), app::CompareOutcome::MissingOnDisk, app::CompareDetail::None},
        {base + QStringLiteral("Urlaub/Route.gpx"), app::CompareOutcome::NotInBackup, app::CompareDetail::None},
    };
    app_testing::ScriptedMessages messages;
    app_testing::ScriptedDialogs dialogs;
    ui::CompareDialog comparison(compared, messages, dialogs, &main);
    comparison.show();
    save(comparison, "vergleich");
}

TEST_F(Screenshots, SelectionPageAndItsDialogs)
{
    // The example profile with the explorer in the example folder, one
    // folder and one file type added from it, and a row selected.
    ui::MainWindow& main = createWindow({QStringLiteral("/P:") + exampleProfile()});
    main.resize(841, 586);
    main.show();
    main.fitToPages();
    ui::SelectionPage& page = main.selectionPage();
    page.showFolder(home(QStringLiteral("Dokumente")));
    // The explorer fills its view later. For up to 5 s, the code keeps trying to select "Tabellen"
    // before adding that folder.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.selectExplorerItem(QStringLiteral("Tabellen")); }, 5000));
    control<QToolButton>(QStringLiteral("BtnAddDir"))->click();
    ASSERT_TRUE(page.selectExplorerItem(QStringLiteral("Notizen.md")));
    // With the file "Notizen.md" selected, this button adds its file type as a row.
    control<QToolButton>(QStringLiteral("BtnAddWildcards"))->click();
    auto* list = control<QTreeWidget>(QStringLiteral("ListView"));
    list->clearSelection();
    list->topLevelItem(0)->setSelected(true);
    save(main, "seite-0");

    // Switched to large icons for one picture, then back to details.
    trigger("ActDisplayLargeIcons");
    save(main, "explorer-grosse-symbole");
    trigger("ActDisplayDetails");

    auto* popup = list->findChild<QMenu*>(QStringLiteral("MnuPopup"));
    ASSERT_NE(popup, nullptr);
    // The list's own context menu is opened at (40, 30) in the viewport, mapped to global
    // coordinates.
    popup->popup(list->viewport()->mapToGlobal(QPoint(40, 30)));
    save(*popup, "kontextmenue");
    popup->hide();

    ui::EditDialog edit(m_messages, m_dialogs, &main);
    edit.setValues({QStringLiteral("/home/anna/Dokumente/Briefe/"), QStringLiteral("*.odt;*.pdf"),
                    QStringLiteral("Briefe an die Versicherung")});
    edit.show();
    save(edit, "bearbeiten");
    edit.hide();

    ui::CheckDialog check(m_messages, m_dialogs, &main);
    check.prepare(QStringLiteral("Das folgende Verzeichnis ist nicht vorhanden:"),
                  QStringLiteral("/home/anna/Archiv 2019/"));
    check.show();
    save(check, "verzeichnisse-pruefen");
    // The same dialog is prepared a second time for the duplicate entry and grabbed again.
    check.prepare(QStringLiteral("Der folgende Eintrag ist doppelt vorhanden:"),
                  QStringLiteral("/home/anna/Dokumente/*.odt"));
    save(check, "verzeichnisse-pruefen-doppelt");
    check.hide();
}

TEST_F(Screenshots, FirstStartAndANewPassword)
{
    // A new user: no profile, an empty list with its hint.
    ui::MainWindow& main = createWindow();
    main.resize(841, 586);
    main.show();
    main.fitToPages();
    main.setCurrentPage(app::MainPage::Auswahl);
    save(main, "seite-0-leer");

    // Page 1 with password protection and a new password: the methods
    // (AES 256 first) and the hint on its strength.
    main.setCurrentPage(app::MainPage::Profileinstellungen);
    control<QAbstractButton>(QStringLiteral("ChkEncrypt"))->setChecked(true);
    control<QLineEdit>(QStringLiteral("EdtPsw"))->setText(QStringLiteral("Sommer2024"));
    save(main, "seite-1-passwort");
    auto* methods = control<QComboBox>(QStringLiteral("CbxEncryptStrength"));
    methods->showPopup();
    QApplication::processEvents();
    // The popup is grabbed only if the platform really shows it.
    if (QWidget* popup = methods->view()->window(); popup != nullptr && popup->isVisible()) {
        save(*popup, "verschluesselungsmethoden");
    }
    methods->hidePopup();
}

TEST_F(Screenshots, ProgressDialogAndMessageBoxes)
{
    app_testing::ScriptedMessages messages;
    // The tracker gets a fixed clock, so times in the picture do not change from run to run.
    app::ProgressTracker tracker(messages, &app_testing::fixedNow);
    ui::ProgressDialog progress(tracker);
    progress.showFigures(ui::ProgressDialog::midRunFigures());
    progress.show();
    save(progress, "fortschritt");
    progress.hide();

    using app::MessageButton;
    using app::MessageKind;
    photographBox(MessageKind::Information, MessageButton::Ok, QStringLiteral("Sicherung abgeschlossen"),
                  QStringLiteral("Es wurden 4 Dateien gesichert."), "meldung-informationen");
    photographBox(MessageKind::Warning, MessageButton::Ok, QStringLiteral("Archiv nicht verschlüsselt"),
                  QStringLiteral("Für den Passwortschutz wurde kein Passwort angegeben."), "meldung-warnung");
    photographBox(MessageKind::Error, MessageButton::Ok, QStringLiteral("Fehler"),
                  QStringLiteral("Das Profil \"/home/anna/fehlt.kst\" wurde nicht gefunden."), "meldung-fehler");
    photographBox(MessageKind::Confirmation, MessageButton::Yes | MessageButton::No | MessageButton::Cancel,
                  QStringLiteral("Das Profil wurde geändert."),
                  QStringLiteral("Sollen die Änderungen gespeichert werden?"), "meldung-bestaetigen");
    // Caption only, with empty text.
    photographBox(MessageKind::Information, MessageButton::Ok, app::BackupCancelledText(), QString(),
                  "meldung-abgebrochen");

    ui::ShutdownDialog shutdown;
    shutdown.show();
    save(shutdown, "herunterfahren");
    shutdown.reject();
}

TEST_F(Screenshots, SettingsAndUpdateDialogs)
{
    ui::SettingsDialog settings(m_messages, m_dialogs);
    settings.setPasswordPlace(app::PasswordPlaceText(true));
    settings.show();
    // Each pair names a page of the dialog and its file.
    const std::pair<ui::SettingsDialog::Page, const char*> pages[] = {
        {ui::SettingsDialog::Page::Info, "einstellungen-info"},
        {ui::SettingsDialog::Page::Allgemein, "einstellungen-allgemein"},
        {ui::SettingsDialog::Page::Sicherung, "einstellungen-sicherung"},
        {ui::SettingsDialog::Page::Hintergrund, "einstellungen-hintergrund"},
    };
    for (const auto& [page, name] : pages) {
        settings.showPage(page);
        save(settings, name);
    }
    settings.hide();

    // Each version is written into its own XML file and checked against the local "4.5 Beta". The
    // file names say which outcome each one shows.
    const std::pair<const char*, const char*> outcomes[] = {
        {"4.6", "update-neuer"}, {"4.5", "update-gleich"}, {"4.5.1.2", "update-fehler"}};
    for (const auto& [version, name] : outcomes) {
        const QString pad = write(std::string(name) + ".xml",
                                  std::string("<?xml version=\"1.0\"?><XML_DIZ_INFO><Program_Info><Program_Version>") +
                                      version + "</Program_Version></Program_Info></XML_DIZ_INFO>");
        ui::UpdateDialog update(QUrl::fromLocalFile(pad));
        update.setLocalVersion(QStringLiteral("4.5 Beta"));
        // The error box as the dialog shows it, naming the reason.
        QTimer errorBox;
        errorBox.setInterval(20);
        QObject::connect(&errorBox, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                save(*box, "update-fehlermeldung");
                box->done(0);
            }
        });
        errorBox.start();
        update.show();
        // The spy is made before the click, so a finish that happens during the click is still
        // caught; the wait gives up after 5 s.
        QSignalSpy finished(&update, &ui::UpdateDialog::checkFinished);
        update.BtnCheckClick();
        finished.wait(5000);
        save(update, name);
    }

    // A server that takes the connection and never answers: the dialog busy.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    ui::UpdateDialog busy(QUrl(QStringLiteral("http://127.0.0.1:%1/pad.xml").arg(silent.serverPort())));
    busy.setErrorReporter([](QWidget*, const QString&) {});
    busy.show();
    busy.BtnCheckClick();
    QTest::qWait(300);
    save(busy, "update-laedt");
}

} // namespace
