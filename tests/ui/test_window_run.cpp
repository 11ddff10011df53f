// SPDX-License-Identifier: GPL-3.0-or-later
// A backup started from the window with "Sicherung starten": the archive is
// written, the page "Protokoll" shows the report, and the window is usable
// again afterwards; activating the window during the run brings the progress
// dialog to the front; the shutdown after a run is announced with a
// countdown that can be cancelled.
#include "tests/support/archive_reading.h"
#include "tests/ui/window_fixture.h"
#include "ui/progress_dialog.h"
#include "ui/shutdown_dialog.h"
#include "ui/window_backup.h"

#include <QApplication>
#include <QTimer>

#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSessionManager>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace {

using namespace app_testing;
using namespace ui_testing;

class WindowRunTest : public WindowFixture {
protected:
    // A profile backing up "src/" into "ziel/sicherung.zip", the report
    // page shown after every run.
    QString runProfile(bool shutdown = false)
    {
        write("src/brief.txt", "Sehr geehrte Damen und Herren");
        write("src/unter/notiz.txt", std::string(5000, 'n'));
        write("ziel/liesmich.txt", "Zielordner");
        app::ProfileFields fields;
        fields.EdtZiel = path("ziel/sicherung.zip");
        fields.CbxShowProt = 1; // "Immer"
        fields.ChkShutdown = shutdown;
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

TEST_F(WindowRunTest, ActivatingTheWindowDuringARunBringsTheProgressDialogToTheFront)
{
    const QString profile = runProfile();
    createWindow({QStringLiteral("/P:") + profile});
    window().show();
    window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));

    bool checked = false;
    QTimer::singleShot(0, &window(), [&] {
        // Inside the run: the dialog is shown, the window disabled.
        ui::ProgressDialog* dialog = window().backup().progressDialog();
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(dialog->isVisible());
        ASSERT_TRUE(window().controller().FBackupInProgress);
        // Another window comes to the front and hides the dialog ...
        QWidget other;
        other.show();
        other.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
        // ... and the user clicks the main window.
        window().activateWindow();
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == dialog; }, 5000))
            << "active: "
            << (QApplication::activeWindow() != nullptr ? QApplication::activeWindow()->objectName().toStdString()
                                                        : std::string("none"));
        checked = true;
    });
    QTest::keyClick(&window(), Qt::Key_B, Qt::ControlModifier);
    EXPECT_TRUE(checked) << "the check ran during the run";
    EXPECT_TRUE(QFileInfo::exists(path("ziel/sicherung.zip")));

    // Without a run, activating the window leaves it in front.
    window().activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window()));
}

// The session manager's quit request arrives during a run: the window stays
// open, the run goes on to its end and its archive is complete. The request
// is the one the desktop's session manager makes: QGuiApplication's
// commitDataRequest with the application's own QSessionManager. Qt's
// offscreen platform gives a manager that allows no interaction, so the
// window may not ask it to cancel the shutdown; it keeps its run all the same.
TEST_F(WindowRunTest, TheSessionManagersQuitRequestDuringARunLeavesTheRunToFinish)
{
    auto* manager = qApp->findChild<QSessionManager*>();
    ASSERT_NE(manager, nullptr) << "the application has its session manager";
    EXPECT_FALSE(manager->allowsInteraction()) << "the offscreen platform's manager";
    const QString profile = runProfile();
    createWindow({QStringLiteral("/P:") + profile});
    window().show();

    bool requested = false;
    QTimer::singleShot(0, &window(), [&] {
        ASSERT_TRUE(window().controller().FBackupInProgress);
        Q_EMIT qApp->commitDataRequest(*manager);
        EXPECT_TRUE(window().isVisible());
        EXPECT_TRUE(window().controller().FBackupInProgress) << "the run goes on";
        requested = true;
    });
    trigger("ActEditExecute"); // "Sicherung starten"
    EXPECT_TRUE(requested) << "the request came during the run";
    EXPECT_FALSE(window().controller().FBackupInProgress);
    EXPECT_EQ(control<QLabel>(QStringLiteral("LblFileNew"))->text(), QStringLiteral("2"));
    EXPECT_EQ(control<QLabel>(QStringLiteral("LblFileFail"))->text(), QStringLiteral("0"));
    std::vector<std::string> names = testing_support::entryNames(path("ziel/sicherung.zip").toStdString());
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(names[0].ends_with("src/brief.txt")) << names[0];
    EXPECT_TRUE(names[1].ends_with("src/unter/notiz.txt")) << names[1];

    // Without a run the request passes: the window has nothing to keep.
    Q_EMIT qApp->commitDataRequest(*manager);
    EXPECT_TRUE(window().isVisible());
    EXPECT_TRUE(action("ActEditExecute")->isEnabled());
}

// A stand-in for the system session: counts what the run asks of it.
class CountingSession final : public app::SystemSession {
public:
    void blockShutdown(const QString& /*reason*/) override { ++blocks; }
    void unblockShutdown() override {}
    void requestShutdown() override { ++shutdowns; }
    int blocks = 0;
    int shutdowns = 0;
};

TEST_F(WindowRunTest, TheShutdownAfterARunIsAnnouncedWithACountdownThatCanBeCancelled)
{
    using namespace std::chrono_literals;
    const QString profile = runProfile(true);
    createWindow({QStringLiteral("/P:") + profile});
    window().show();
    window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    CountingSession session;
    window().backup().setSystemSession(&session);

    enum class Answer { None, Cancel, Escape, Now };
    struct Case {
        const char* name;
        std::chrono::milliseconds countdown;
        Answer answer;
        int shutdowns;
    };
    const Case cases[] = {
        {"Abbrechen", 60s, Answer::Cancel, 0},
        {"Escape", 60s, Answer::Escape, 0},
        {"the countdown runs out", 300ms, Answer::None, 1},
        {"Jetzt herunterfahren", 60s, Answer::Now, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session.shutdowns = 0;
        window().setShutdownCountdown(c.countdown);
        QString shown;
        QTimer watch;
        watch.setInterval(20);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<ui::ShutdownDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr || !shown.isEmpty()) {
                return;
            }
            shown = dialog->findChild<QLabel*>(QStringLiteral("LblCountdown"))->text();
            EXPECT_EQ(session.shutdowns, 0) << "nothing before the answer";
            if (c.answer == Answer::Cancel) {
                QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("BtnCancel")), Qt::LeftButton);
            } else if (c.answer == Answer::Escape) {
                QTest::keyClick(dialog, Qt::Key_Escape);
            } else if (c.answer == Answer::Now) {
                QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("BtnShutdownNow")), Qt::LeftButton);
            }
        });
        watch.start();
        trigger("ActEditExecute"); // "Sicherung starten"
        watch.stop();
        EXPECT_EQ(session.shutdowns, c.shutdowns);
        EXPECT_FALSE(shown.isEmpty()) << "the countdown was shown";
        if (c.countdown == 60s) {
            EXPECT_EQ(shown, ui::ShutdownDialog::countdownText(60));
        }
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
    EXPECT_GE(session.blocks, 4) << "the stand-in served the runs";
    window().backup().setSystemSession(nullptr);
}

TEST(ShutdownCountdown, TextsForTheSecondsLeft)
{
    EXPECT_EQ(ui::ShutdownDialog::countdownText(30),
              QStringLiteral("Die Sicherung ist beendet. Der Computer wird in 30 Sekunden heruntergefahren."));
    EXPECT_EQ(ui::ShutdownDialog::countdownText(1),
              QStringLiteral("Die Sicherung ist beendet. Der Computer wird in 1 Sekunde heruntergefahren."));
    EXPECT_EQ(ui::ShutdownDialog::DefaultCountdown, std::chrono::seconds(30));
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
