// SPDX-License-Identifier: GPL-3.0-or-later
// The settings dialog "Info/Einstellungen": the temporary-folder choice and
// its effect, the sound test, the links, the look and the update check.
#include "app/profile/info_settings.h"
#include "app/run/backup_target.h"
#include "app/version.h"
#include "platform/paths.h"
#include "tests/app/scripted_services.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/pad_server.h"
#include "ui/settings_dialog.h"
#include "ui/update_dialog.h"
#include "ui/url_label.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

namespace {

using app_testing::ScriptedDialogs;
using app_testing::ScriptedMessages;

// The dialog is shown and exposed before each test because the clicks need real widget geometry.
class SettingsDialogTest : public ::testing::Test {
protected:
    SettingsDialogTest()
    {
        // The URL opener is replaced so links are only recorded and reported as opened, and
        // nothing is launched.
        dialog.setUrlOpener([this](const QUrl& url) {
            opened.append(url);
            return true;
        });
        dialog.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    }

    template <typename Widget = QWidget> Widget* control(const char* name)
    {
        auto* widget = dialog.findChild<Widget*>(QLatin1String(name));
        // A missing control records a failure and returns null to the caller.
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // Clicks near the left edge: a radio button takes clicks only on its
    // indicator and text, not on the rest of its row.
    void click(const char* name)
    {
        QWidget* widget = control(name);
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(6, widget->height() / 2));
    }

    // These two members are declared before the dialog, so they are built first; the dialog is
    // constructed with both of them.
    ScriptedMessages messages;
    ScriptedDialogs dialogs;
    ui::SettingsDialog dialog{messages, dialogs};
    QList<QUrl> opened;
};

TEST_F(SettingsDialogTest, FolderFieldOnlyForTheOwnFolder)
{
    // The temp-folder controls are on the backup page.
    dialog.showPage(ui::SettingsDialog::Page::Sicherung);
    auto* path = control<QLineEdit>("EdtTempPath");
    path->setText(QStringLiteral("/daten/tmp/"));
    struct Step {
        const char* choice;
        bool enabled;
    };
    // The field and its button are enabled only for the user folder. RadTempWinTemp is clicked
    // twice to check that clicking an already checked choice keeps it checked and disabled.
    const Step steps[] = {
        {"RadTempUser", true},     {"RadTempTarget", false},  {"RadTempUser", true},
        {"RadTempWinTemp", false}, {"RadTempWinTemp", false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.choice);
        click(step.choice);
        EXPECT_TRUE(control<QRadioButton>(step.choice)->isChecked());
        EXPECT_EQ(path->isEnabled(), step.enabled);
        EXPECT_EQ(control("BtnSelectPath")->isEnabled(), step.enabled);
        EXPECT_EQ(path->text(), QStringLiteral("/daten/tmp/")); // never cleared
    }

    // Loading the settings applies the rule too.
    app::ProgramSettings own;
    own.RadTempWinTemp = false;
    own.RadTempUser = true;
    // setSettings applies the same enabling rule as a click.
    dialog.setSettings(own);
    EXPECT_TRUE(path->isEnabled());
    // Default settings do not choose the own folder, so the field and its button are disabled.
    dialog.setSettings(app::ProgramSettings{});
    EXPECT_FALSE(path->isEnabled());
    EXPECT_FALSE(control("BtnSelectPath")->isEnabled());
}

TEST_F(SettingsDialogTest, ChoiceDecidesWhereTheTemporaryArchiveIsBuilt)
{
    const QString zipName = QStringLiteral("/ziel/sicherung/backup.zip");
    const QString systemTemp = QString::fromStdString(platform::tempFolder());
    struct Case {
        const char* choice;
        bool diskSpan;
        QString expected;
    };
    const Case cases[] = {
        {"RadTempWinTemp", false, systemTemp},
        {"RadTempWinTemp", true, systemTemp},
        {"RadTempTarget", false, QStringLiteral("/ziel/sicherung/")},
        {"RadTempTarget", true, systemTemp}, // spanning writes the target's disk
        {"RadTempUser", false, QStringLiteral("/daten/tmp/")},
        {"RadTempUser", true, QStringLiteral("/daten/tmp/")},
    };
    dialog.showPage(ui::SettingsDialog::Page::Sicherung);
    control<QLineEdit>("EdtTempPath")->setText(QStringLiteral("/daten/tmp/"));
    // settings() reads the controls as they are, so each click changes what TempPathFor gets.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.choice) + (c.diskSpan ? " with spanning" : ""));
        click(c.choice);
        // For example, with the target choice and no spanning, "/ziel/sicherung/backup.zip" gives
        // its folder "/ziel/sicherung/", with a trailing slash.
        EXPECT_EQ(app::TempPathFor(dialog.settings(), c.diskSpan, zipName), c.expected);
    }
}

TEST_F(SettingsDialogTest, SettingsGoInAndComeBack)
{
    app::ProgramSettings chosen;
    chosen.RadTempWinTemp = false;
    chosen.RadTempTarget = true;
    chosen.EdtTempPath = QStringLiteral("/var/tmp/kastello/");
    chosen.EdtSoundFinish = QStringLiteral("/usr/share/sounds/fertig.wav");
    chosen.RadNative = true;
    chosen.Profil = QStringLiteral("/home/a/p.kst"); // not the dialog's
    chosen.NotifySuccessWindow = false;
    chosen.NotifySuccessUnattended = true;
    chosen.LowPriorityWindow = true;
    chosen.LowPriorityUnattended = false;
    chosen.ThreadsWindow = 3;
    chosen.ThreadsUnattended = 0;
    dialog.setSettings(chosen);
    // nativeLook follows RadNative from the loaded settings.
    EXPECT_TRUE(dialog.nativeLook());

    app::ProgramSettings stored;
    // storeSettings writes into the given structure. Profil stays empty there because the dialog
    // does not set it.
    dialog.storeSettings(stored);
    EXPECT_EQ(stored.RadTempWinTemp, false);
    EXPECT_EQ(stored.RadTempTarget, true);
    EXPECT_EQ(stored.RadTempUser, false);
    EXPECT_EQ(stored.EdtTempPath, chosen.EdtTempPath);
    EXPECT_EQ(stored.EdtSoundFinish, chosen.EdtSoundFinish);
    EXPECT_EQ(stored.RadNative, true);
    EXPECT_TRUE(stored.Profil.isEmpty());
    EXPECT_FALSE(stored.NotifySuccessWindow);
    EXPECT_TRUE(stored.NotifySuccessUnattended);
    EXPECT_TRUE(stored.LowPriorityWindow);
    EXPECT_FALSE(stored.LowPriorityUnattended);
    EXPECT_EQ(stored.ThreadsWindow, 3);
    EXPECT_EQ(stored.ThreadsUnattended, 0);
    // A thread count of 0 is shown as text rather than as the number.
    EXPECT_EQ(control<QSpinBox>("EdtThreadsUnattended")->text(), QStringLiteral("Hälfte der Kerne"));
}

TEST_F(SettingsDialogTest, SoundThatCannotBePlayedGivesAbspielfehler)
{
    testing_support::TempDir folder;
    struct Case {
        const char* name;
        QString file;
    };
    // The four cases cover a missing file, a file that is not a WAV file, a folder and an empty
    // field.
    const Case cases[] = {
        {"missing file", QString::fromStdString(folder.file("fehlt.wav"))},
        {"no WAV data", QString::fromStdString(folder.write("kaputt.wav", "RIFF? not a wave file"))},
        {"a folder", QString::fromStdString(folder.path())},
        {"empty field", QString()},
    };
    dialog.showPage(ui::SettingsDialog::Page::Sicherung);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        control<QLineEdit>("EdtSoundFinish")->setText(c.file);
        click("BtnPlaySoundFinish");
        // The message may come after the click returns, so the test waits for it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.shown().empty(); }, 5000));
        QTest::qWait(50); // no second message follows
        // Exactly one message, with its caption, text, kind and a single OK button.
        ASSERT_EQ(messages.shown().size(), 1u);
        const app_testing::ShownMessage& shown = messages.shown().front();
        EXPECT_EQ(shown.caption, QStringLiteral("Abspielfehler"));
        EXPECT_EQ(shown.text, QStringLiteral("Beim Abspielen der Sounddatei ist ein Fehler aufgetreten"));
        EXPECT_EQ(shown.kind, app::MessageKind::Error);
        EXPECT_EQ(shown.buttons, app::MessageButtons(app::MessageButton::Ok));
    }
}

TEST_F(SettingsDialogTest, SoundChooserFillsTheField)
{
    // Two answers are queued: a file for the first chooser and nullopt, which stands for Cancel,
    // for the second.
    dialogs.choose(QStringLiteral("/home/a/Klänge/fertig.wav"));
    dialogs.choose(std::nullopt);
    dialog.showPage(ui::SettingsDialog::Page::Sicherung);
    click("BtnSelectSoundFinish");
    click("BtnSelectSoundFinish"); // cancelled: the field stays
    EXPECT_EQ(control<QLineEdit>("EdtSoundFinish")->text(), QStringLiteral("/home/a/Klänge/fertig.wav"));
    ASSERT_EQ(dialogs.shown().size(), 2u);
    // The second chooser opens with the file from the first as its file name, must pick an
    // existing file, and shows only WAV files.
    const app::FileDialogOptions& second = dialogs.shown()[1];
    EXPECT_EQ(second.title, QStringLiteral("Sounddatei auswählen"));
    EXPECT_EQ(second.filter, QStringLiteral("Sounddateien (*.wav)|*.wav"));
    EXPECT_EQ(second.defaultSuffix, QStringLiteral("wav"));
    EXPECT_EQ(second.fileName, QStringLiteral("/home/a/Klänge/fertig.wav"));
    EXPECT_TRUE(second.mustExist);
}

TEST(MailtoAddress, BlanksBecomePercent20)
{
    struct Case {
        const char* product;
        const char* version;
        const char* expected;
    };
    // Each blank, in the product name, in the version and between the two, becomes "%20" in the
    // subject.
    const Case cases[] = {
        {"Kastello", "0.1.0", "mailto:info@x.example?subject=Kastello%200.1.0"},
        {"Kastello Pro", "4.5 Beta", "mailto:info@x.example?subject=Kastello%20Pro%204.5%20Beta"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product);
        EXPECT_EQ(app::MailtoAddress(QStringLiteral("info@x.example"), QString::fromUtf8(c.product),
                                     QString::fromUtf8(c.version)),
                  QString::fromUtf8(c.expected));
    }
}

TEST_F(SettingsDialogTest, InfoPageNamesTheBuiltVersion)
{
    // Both the function and the label must give the version macro of the test build.
    EXPECT_EQ(app::ProductVersion(), QStringLiteral(KASTELLO_TEST_VERSION));
    EXPECT_EQ(control<QLabel>("LblVersion")->text(), QStringLiteral("Version " KASTELLO_TEST_VERSION));
}

TEST_F(SettingsDialogTest, LinksOpenMailAndHomePage)
{
    app::ProgramSettings addresses;
    addresses.EMail = QStringLiteral("kontakt@kastello.example");
    addresses.Homepage = QStringLiteral("https://www.kastello.example/");
    dialog.setSettings(addresses);
    dialog.showPage(ui::SettingsDialog::Page::Info);

    click("LblEMail");
    ASSERT_EQ(opened.size(), 1);
    // The mail link's subject is the product name, an encoded blank and the version.
    EXPECT_EQ(opened[0].toEncoded(),
              "mailto:kontakt@kastello.example?subject=Kastello%20" + app::ProductVersion().toUtf8());

    opened.clear();
    // All three widgets open the home page, one URL for each click.
    for (const char* homepage : {"LblUrl", "ImgLogo", "ImgUrl"}) {
        click(homepage);
    }
    EXPECT_EQ(opened, QList<QUrl>(3, QUrl(addresses.Homepage)));
    // Because the opener reports success, no error message is shown.
    EXPECT_TRUE(messages.shown().empty());
}

TEST(UrlLabel, ColoursFollowTheMouse)
{
    ui::UrlLabel label(QStringLiteral("https://www.kastello.example/"));
    label.show();
    EXPECT_TRUE(label.font().underline());
    // Starts underlined and blue. Marking the label active turns it purple (128, 0, 128).
    EXPECT_EQ(label.currentColor(), QColor(Qt::blue));
    label.setActiveLbl(true);
    EXPECT_EQ(label.currentColor(), QColor(128, 0, 128));
    label.setFontColorActiveLbl(Qt::green);
    // Setting the active colour recolours the label at once, with no new event needed.
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(Qt::green)); // repainted at once

    QSignalSpy clicked(&label, &ui::UrlLabel::clicked);
    // The enter event is sent directly, because no real mouse movement happens in the test.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(&label, &enter);
    EXPECT_EQ(label.currentColor(), QColor(Qt::red));
    // Hover turns the label red and a press turns it white. The release emits clicked once.
    QTest::mousePress(&label, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(label.currentColor(), QColor(Qt::white));
    QTest::mouseRelease(&label, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(clicked.count(), 1);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&label, &leave);
    // Leaving brings back the active colour, and making the label inactive brings back blue.
    EXPECT_EQ(label.currentColor(), QColor(Qt::green));
    label.setActiveLbl(false);
    EXPECT_EQ(label.currentColor(), QColor(Qt::blue));
}

TEST_F(SettingsDialogTest, LookIsReportedWhenTheDialogCloses)
{
    QSignalSpy look(&dialog, &ui::SettingsDialog::lookChosen);
    dialog.showPage(ui::SettingsDialog::Page::Allgemein);
    click("RadNative");
    // Choosing a look only reports it once the dialog closes.
    EXPECT_EQ(look.count(), 0); // not before closing
    click("BtnOK");
    ASSERT_EQ(look.count(), 1);
    EXPECT_EQ(look.at(0).at(0).toBool(), true);

    // "Abbrechen", Esc and the close box bring back the values the dialog
    // was shown with; the look reported is the one that holds.
    const std::function<void()> cancels[] = {
        [this] { click("BtnCancel"); },
        [this] { QTest::keyClick(&dialog, Qt::Key_Escape); },
        [this] { dialog.close(); },
    };
    for (const auto& cancel : cancels) {
        look.clear();
        // Each way of cancelling closes the dialog, so it is shown again for every case.
        dialog.show();
        dialog.showPage(ui::SettingsDialog::Page::Allgemein);
        click("RadOffice");
        dialog.showPage(ui::SettingsDialog::Page::Sicherung);
        click("RadTempUser");
        control<QLineEdit>("EdtTempPath")->setText(QStringLiteral("/anders/"));
        cancel();
        EXPECT_FALSE(dialog.isVisible());
        ASSERT_EQ(look.count(), 1);
        // The reported look is still the native one chosen with OK, not the office look clicked
        // before cancelling.
        EXPECT_EQ(look.at(0).at(0).toBool(), true);
        EXPECT_TRUE(dialog.nativeLook());
        const app::ProgramSettings kept = dialog.settings();
        EXPECT_TRUE(kept.RadTempWinTemp);
        EXPECT_FALSE(kept.RadTempUser);
        EXPECT_TRUE(kept.EdtTempPath.isEmpty());
        // The temp-folder choice also returns, so the path field is disabled again.
        EXPECT_FALSE(control<QLineEdit>("EdtTempPath")->isEnabled());
    }
    EXPECT_EQ(control<QPushButton>("BtnCancel")->text(), QStringLiteral("Abbrechen"));
}

TEST_F(SettingsDialogTest, HelpButtonAsksForTopic10)
{
    // Help is asked for with topic 10, first from the button and then with F1. The button leaves
    // the dialog open.
    QSignalSpy help(&dialog, &ui::SettingsDialog::helpRequested);
    click("BtnHelp");
    ASSERT_EQ(help.count(), 1);
    EXPECT_EQ(help.at(0).at(0).toInt(), 10);
    EXPECT_TRUE(dialog.isVisible());
    dialog.activateWindow();
    // The dialog must be the active window for the F1 key to reach it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    QTest::keyClick(&dialog, Qt::Key_F1);
    ASSERT_EQ(help.count(), 2);
    EXPECT_EQ(help.at(1).at(0).toInt(), 10);
}

TEST_F(SettingsDialogTest, UpdatenOpensTheHomePageAndAbbrechenNothing)
{
    ui_testing::PadServer server;
    // The local server answers each request with status 200 and the file padFile builds for
    // version 9999.0.
    server.answer(200, ui_testing::PadServer::padFile("9999.0"));
    app::ProgramSettings addresses;
    addresses.Homepage = QStringLiteral("https://www.kastello.example/neu");
    addresses.PadFileURL = server.url().toString();
    dialog.setSettings(addresses);
    dialog.showPage(ui::SettingsDialog::Page::Allgemein);

    struct Case {
        const char* button; // pressed in the update dialog
        bool checkFirst;
        QList<QUrl> opened;
    };
    const Case cases[] = {
        {"BtnCancel", false, {}},
        {"BtnCancel", true, {}},
        {"BtnUpdate", true, {QUrl(addresses.Homepage)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.button) + (c.checkFirst ? " after a check" : ""));
        opened.clear();
        bool pressed = false;
        // click("BtnCheckUpdate") blocks while the update dialog runs modal. This zero-delay timer
        // therefore runs inside that dialog's loop and finds it as the active modal widget.
        QTimer::singleShot(0, &dialog, [&] {
            auto* update = qobject_cast<ui::UpdateDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(update, nullptr);
            auto* target = update->findChild<QPushButton*>(QLatin1String(c.button));
            if (c.checkFirst) {
                QTest::mouseClick(update->findChild<QPushButton*>(QStringLiteral("BtnCheck")), Qt::LeftButton);
                // The check is given up to 10 s before the target button is pressed.
                ASSERT_TRUE(QTest::qWaitFor([&] { return !update->isChecking(); }, 10000));
            }
            ASSERT_TRUE(target->isEnabled());
            QTest::mouseClick(target, Qt::LeftButton);
            pressed = true;
        });
        click("BtnCheckUpdate");
        // pressed shows that the timer really reached the update dialog.
        EXPECT_TRUE(pressed);
        // Only "BtnUpdate" opens the home page. Cancelling opens nothing, whether or not a check
        // ran first.
        EXPECT_EQ(opened, c.opened);
        // No modal dialog may be left open after each case.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

} // namespace
