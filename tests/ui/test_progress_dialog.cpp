// SPDX-License-Identifier: GPL-3.0-or-later
// The progress dialog: every figure in its control, the panels and the timer
// as the figures say, and "Abbrechen" (button and Esc) asking through the
// tracker.
#include "tests/app/scripted_services.h"
#include "ui/progress_dialog.h"

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using namespace app;
using app_testing::ScriptedMessages;

class ProgressDialogTest : public ::testing::Test {
protected:
    template <class T> T* child(const char* name)
    {
        T* widget = m_dialog.findChild<T*>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QString text(const char* name) { return child<QLabel>(name)->text(); }

    QDateTime m_now = QDateTime(QDate(2026, 12, 13), QTime(10, 0, 0));
    ScriptedMessages m_messages;
    ProgressTracker m_tracker{m_messages, [this] { return m_now; }};
    ui::ProgressDialog m_dialog{m_tracker};
};

// Every text of the figures differs from every other, so a control showing
// the wrong figure is caught (the dialog's own sample run has repeats).
TEST_F(ProgressDialogTest, ShowsEveryFigureInItsControl)
{
    ProgressFigures f;
    f.exists = f.visible = true;
    f.LblAktion = QStringLiteral("Sicherung von „Dokumente“");
    f.LblProfil = QStringLiteral("Dokumente");
    f.LblProfilHint = QStringLiteral("/home/anna/Dokumente.kst");
    f.ProgressMax = 4000;
    f.ProgressPosition = 1000;
    f.LblNr = QStringLiteral("12 von 40");
    f.LblSize = QStringLiteral("3,1 MB von 9,8 MB");
    f.LblTime = QStringLiteral("0:00:41");
    f.LblTimeToGo = QStringLiteral("0:01:33");
    f.LblFileFail = QStringLiteral("2");
    f.LblFileNew = QStringLiteral("7");
    f.LblSizeNew = QStringLiteral("1,2 MB");
    f.LblFileUpdated = QStringLiteral("3");
    f.LblSizeUpdated = QStringLiteral("640 KB");
    f.ProgressFile = 47;
    f.LblFile = QStringLiteral("/home/anna/Dokumente/Brief.odt");
    f.LblFileSize = QStringLiteral("88 KB");
    f.EdtErrors = {QStringLiteral("Fehler eins"), QStringLiteral("Fehler zwei")};
    m_dialog.showFigures(f);
    EXPECT_EQ(m_dialog.windowTitle(), QStringLiteral("Sicherung wird durchgeführt"));
    const std::pair<const char*, QString> labels[] = {
        {"LblAktion", f.LblAktion},
        {"LblProfil", f.LblProfil},
        {"LblNr", f.LblNr},
        {"LblSize", f.LblSize},
        {"LblTime", f.LblTime},
        {"LblTimeToGo", f.LblTimeToGo},
        {"LblFileFail", f.LblFileFail},
        {"LblFileNew", f.LblFileNew},
        {"LblSizeNew", f.LblSizeNew},
        {"LblFileUpdated", f.LblFileUpdated},
        {"LblSizeUpdated", f.LblSizeUpdated},
        {"LblFile", f.LblFile},
        {"LblFileSize", f.LblFileSize},
    };
    for (const auto& [name, expected] : labels) {
        SCOPED_TRACE(name);
        EXPECT_EQ(text(name), expected);
    }
    EXPECT_EQ(child<QLabel>("LblProfil")->toolTip(), f.LblProfilHint);
    const QProgressBar* bar = child<QProgressBar>("Progress");
    EXPECT_EQ(static_cast<qint64>(bar->value()) * 100 / bar->maximum(), f.ProgressPosition * 100 / f.ProgressMax);
    EXPECT_EQ(child<QProgressBar>("ProgressFile")->value(), 47);
    EXPECT_EQ(child<QPlainTextEdit>("EdtErrors")->toPlainText(), f.EdtErrors.join(QLatin1Char('\n')));
    EXPECT_TRUE(child<QPlainTextEdit>("EdtErrors")->isReadOnly());
    EXPECT_EQ(child<QPushButton>("BtnCancel")->text(), QStringLiteral("Abbrechen"));
}

TEST_F(ProgressDialogTest, PanelsListsBarsAndTimerFollowTheFigures)
{
    m_dialog.show();
    ProgressFigures f = ui::ProgressDialog::midRunFigures();
    f.Timer = true;
    m_dialog.showFigures(f);
    EXPECT_TRUE(child<QWidget>("PnlCopy")->isVisible());
    EXPECT_FALSE(child<QWidget>("PnlFTP")->isVisible());
    EXPECT_TRUE(child<QTimer>("Timer")->isActive());
    EXPECT_EQ(child<QTimer>("Timer")->interval(), 1000);

    // An error more is appended; a new run's empty list starts over.
    f.EdtErrors.append(QStringLiteral("/b - Datei offen/gesperrt"));
    m_dialog.showFigures(f);
    EXPECT_EQ(child<QPlainTextEdit>("EdtErrors")->document()->blockCount(), 2);
    f.EdtErrors.clear();
    m_dialog.showFigures(f);
    EXPECT_TRUE(child<QPlainTextEdit>("EdtErrors")->toPlainText().isEmpty());

    // The upload: the transfer panel in place of the copy panel, the bytes
    // of a file larger than an int can count on the overall bar.
    f.PnlCopy = false;
    f.PnlFTP = true;
    f.Timer = false;
    f.ProgressMax = qint64{6} << 30;
    f.ProgressPosition = qint64{3} << 30;
    f.LblProgressFTP = QStringLiteral("3.145.728 von 6.291.456 (50%)");
    f.LbxFTPStatus = {QStringLiteral("Verbinde mit ftp.example.org"), QStringLiteral("Übertrage sicherung.zip")};
    m_dialog.showFigures(f);
    EXPECT_FALSE(child<QWidget>("PnlCopy")->isVisible());
    EXPECT_TRUE(child<QWidget>("PnlFTP")->isVisible());
    EXPECT_FALSE(child<QTimer>("Timer")->isActive());
    EXPECT_EQ(text("LblProgressFTP"), f.LblProgressFTP);
    EXPECT_EQ(child<QListWidget>("LbxFTPStatus")->count(), 2);
    const QProgressBar* bar = child<QProgressBar>("Progress");
    EXPECT_EQ(bar->value() * 2, bar->maximum());
}

TEST_F(ProgressDialogTest, AbbrechenAsksAndCancelsThroughTheTracker)
{
    m_dialog.show();
    m_tracker.createDialog(QStringLiteral("/p.kst"), true);
    m_tracker.ZIPStartZipInfo(10, 1000);
    m_tracker.setFTP(true); // the cancel then stops the upload, which shows here

    // No: the clock goes on, the question's time not counted.
    m_messages.whileShown = [this](const app_testing::ShownMessage&) { m_now = m_now.addSecs(30); };
    m_messages.answer(MessageResult::No);
    const QDateTime started = m_tracker.PhaseStartTime;
    QTest::mouseClick(child<QPushButton>("BtnCancel"), Qt::LeftButton);
    ASSERT_EQ(m_messages.captions(), QStringList{QStringLiteral("Sicherung abbrechen?")});
    EXPECT_EQ(m_messages.shown()[0].text, QStringLiteral("Soll der Sicherungsvorgang wirklich abgebrochen werden?"));
    EXPECT_EQ(m_tracker.PhaseStartTime, started.addSecs(30));
    EXPECT_FALSE(m_tracker.ftpCancelRequested());

    // Esc asks the same; Yes cancels.
    m_messages.answer(MessageResult::Yes);
    QTest::keyClick(&m_dialog, Qt::Key_Escape);
    EXPECT_EQ(m_messages.shown().size(), 2U);
    EXPECT_TRUE(m_tracker.ftpCancelRequested());
    EXPECT_TRUE(m_dialog.isVisible()) << "the run, not the dialog, ends the dialog";
}

TEST_F(ProgressDialogTest, TheTimerMovesTheClock)
{
    m_tracker.createDialog(QStringLiteral("/p.kst"), true);
    m_tracker.ZIPStartZipInfo(4, 4000);
    m_tracker.ZIPStartZip(QStringLiteral("/a"), 1000);
    m_tracker.ZIPFilePercentDone(100);
    m_now = m_now.addSecs(5);
    QMetaObject::invokeMethod(child<QTimer>("Timer"), "timeout"); // one tick
    m_dialog.showFigures(m_tracker.figures());
    EXPECT_EQ(text("LblTime"), QStringLiteral("00:05"));
    EXPECT_EQ(text("LblTimeToGo"), QStringLiteral("00:15"));
}

// A scripted run of one large file and many small ones, halfway through the
// large file: the bar stands at its bytes, every figure is filled.
TEST_F(ProgressDialogTest, MidwayThroughOneLargeFileTheBarFollowsItsBytes)
{
    constexpr qint64 Large = 100 * 1024 * 1024;
    constexpr qint64 Small = 10 * 1000;
    m_tracker.createDialog(QString(), true);
    m_tracker.resetRun(true);
    m_tracker.ZIPStartZipInfo(101, Large + 100 * Small);
    m_tracker.ZIPStartZip(QStringLiteral("/home/anna/Videos/Urlaub.mkv"), Large);
    m_dialog.showFigures(m_tracker.figures());
    EXPECT_EQ(text("LblTimeToGo"), QStringLiteral("–"));
    for (int second = 1; second <= 5; ++second) {
        m_now = m_now.addSecs(1);
        m_tracker.ZIPFilePercentDone(second * 10);
        QMetaObject::invokeMethod(child<QTimer>("Timer"), "timeout");
    }
    m_dialog.showFigures(m_tracker.figures());
    const QProgressBar* bar = child<QProgressBar>("Progress");
    EXPECT_EQ(static_cast<qint64>(bar->value()) * 100 / bar->maximum(), 49);
    EXPECT_EQ(child<QProgressBar>("ProgressFile")->value(), 50);
    EXPECT_EQ(text("LblTimeToGo"), QStringLiteral("00:06"));
    EXPECT_EQ(text("LblTime"), QStringLiteral("00:05"));
    EXPECT_EQ(text("LblSize"), QStringLiteral("51.200 von 103.376 (49%)"));
    EXPECT_EQ(text("LblNr"), QStringLiteral("1 von 101 (0%)"));
    EXPECT_EQ(text("LblProfil"), QStringLiteral("Neues Profil (noch nicht gespeichert)"));
    for (const char* name : {"LblAktion", "LblFile", "LblFileSize", "LblFileNew", "LblSizeNew", "LblFileUpdated",
                             "LblSizeUpdated", "LblFileFail"}) {
        EXPECT_FALSE(text(name).isEmpty()) << name;
    }
}

} // namespace
