// SPDX-License-Identifier: GPL-3.0-or-later
// The dialog "Aufgabe planen" and velScheduler's window, driven with QTest
// on Qt's offscreen platform; velScheduler's window works on the stand-in
// crontab and systemctl of a temporary home.
#include "app/run/scheduled_run.h"
#include "app/scheduler/profile_schedule.h"
#include "tests/app/scripted_services.h"
#include "tests/scheduler/stand_ins.h"
#include "tests/support/scoped_env.h"
#include "ui/base_form.h"
#include "ui/scheduler_dialog.h"
#include "ui/velscheduler/scheduler_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

using app_testing::ScriptedMessages;
using namespace app::scheduler;

// Looks a widget up by object name. It uses EXPECT rather than ASSERT because gtest's ASSERT only
// works in functions returning void. A missing widget is reported with its name and still returns
// null.
template <typename Widget> Widget* child(QWidget* parent, const char* name)
{
    auto* widget = parent->findChild<Widget*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// Being void, click can ASSERT. It stops the test before clicking a missing or disabled button,
// which would otherwise fail silently.
void click(QWidget* parent, const char* name)
{
    auto* button = child<QAbstractButton>(parent, name);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled()) << name;
    // Clicks just inside the button's left edge, halfway down.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(4, button->height() / 2));
}

// Acts on the modal dialog once the event loop shows it.
void whenModal(std::function<void(QWidget*)> action)
{
    // A zero-delay timer runs only once the event loop is running. That is after planScheduledRun
    // has opened its modal dialog, so activeModalWidget then returns that dialog.
    QTimer::singleShot(0, [action = std::move(action)] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        action(dialog);
    });
}

TEST(SchedulerDialogTest, StartsWithAllBoxesChecked)
{
    // Built with no arguments, the dialog is checked for its title, its four check boxes (all on,
    // with their captions), a default OK button and a German cancel caption.
    ui::SchedulerDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Aufgabe planen"));
    const struct {
        const char* name;
        const char* caption;
    } boxes[] = {
        {"CbxSync", "Sicherungsvorgang starten"},
        {"CbxClose", "Programm nach Sicherung beenden"},
        {"ChkHideProgressDialog", "Fortschrittsdialog nicht anzeigen"},
        {"ChkHideEraseConfirmation", "Sicherheitsabfrage vor dem Löschen von Wechseldatenträgern unterdrücken"},
    };
    for (const auto& box : boxes) {
        auto* check = child<QCheckBox>(&dialog, box.name);
        ASSERT_NE(check, nullptr);
        EXPECT_TRUE(check->isChecked()) << box.name;
        EXPECT_EQ(check->text(), QString::fromUtf8(box.caption));
    }
    EXPECT_TRUE(child<QPushButton>(&dialog, "BtnOK")->isDefault());
    EXPECT_EQ(child<QPushButton>(&dialog, "BtnCancel")->text(), QStringLiteral("Abbrechen"));
}

TEST(SchedulerDialogTest, SaysWhetherMissedRunsAreCaughtUp)
{
    // The explanatory label and the at-login caption depend on the backend passed in. With nothing
    // planned yet, there is no "Nicht planen" button and the preset is Daily 20:00.
    ui::SchedulerDialog systemd(Backend::SystemdTimer);
    EXPECT_EQ(child<QLabel>(&systemd, "LblNachholen")->text(),
              QStringLiteral("Die Aufgabe wird als systemd-Timer eingerichtet. Ein Lauf, der verpasst wurde, weil der "
                             "Computer aus war, wird nach dem nächsten Start nachgeholt."));
    EXPECT_EQ(child<QRadioButton>(&systemd, "RadAnmeldung")->text(), QStringLiteral("Bei der Anmeldung"));
    EXPECT_EQ(systemd.findChild<QPushButton*>(QStringLiteral("BtnNichtPlanen")), nullptr) << "nothing planned yet";
    EXPECT_EQ(systemd.schedule(), (Schedule{Repeat::Daily, QTime(20, 0), {}}));

    ui::SchedulerDialog cron(Backend::Crontab);
    EXPECT_EQ(child<QLabel>(&cron, "LblNachholen")->text(),
              QStringLiteral("Ohne systemd-Benutzerdienst wird die Aufgabe in die Crontab eingetragen. Läufe, die "
                             "verpasst werden, weil der Computer aus ist, werden nicht nachgeholt."));
    EXPECT_EQ(child<QRadioButton>(&cron, "RadAnmeldung")->text(), QStringLiteral("Beim Systemstart"));
}

// The planning dialog runs the real velScheduler of the build, whose crontab
// and systemctl are the stand-ins of a temporary home.
class PlanningTest : public ::testing::Test {
protected:
    // The profile path has a blank in its folder name.
    QString profile() const { return m_home.path(QStringLiteral("Eigene Dateien/Sicherung.kst")); }

    scheduler_testing::StandInHome m_home;
    testing_support::ScopedEnv m_path{
        "PATH", (m_home.path(QStringLiteral("bin")) + u':' + qEnvironmentVariable("PATH")).toStdString()};
    testing_support::ScopedEnv m_configHome{"XDG_CONFIG_HOME", m_home.path(QStringLiteral(".config")).toStdString()};
    testing_support::ScopedEnv m_runtime{"XDG_RUNTIME_DIR", m_home.path(QStringLiteral("run")).toStdString()};
    QtProcessRunner m_runner;
    ScriptedMessages m_messages;
};

TEST_F(PlanningTest, OneDialogPlansChangesAndRemovesTheProfilesTask)
{
    TaskInstaller installer(m_home.config(false), m_runner);
    app::scheduler::ProfileSchedule schedule(installer);

    whenModal([](QWidget* dialog) {
        click(dialog, "RadWochentage");
        child<QTimeEdit>(dialog, "EdtUhrzeit")->setTime(QTime(2, 30));
        // CbxClose starts checked, so this click clears it. The expected arguments then lack "/X":
        // /S, /F and /L remain.
        click(dialog, "CbxClose");
        click(dialog, "BtnOK");
    });
    ASSERT_TRUE(ui::planScheduledRun(nullptr, m_messages, schedule, profile()));
    EXPECT_TRUE(m_messages.shown().empty());
    QList<ScheduledTask> tasks = schedule.tasks(profile());
    ASSERT_EQ(tasks.size(), 1);
    EXPECT_EQ(tasks[0].backend, Backend::Crontab);
    // Choosing Wochentage without touching the day boxes keeps the preset Monday to Friday.
    EXPECT_EQ(tasks[0].schedule, (Schedule{Repeat::Weekdays, QTime(2, 30), {1, 2, 3, 4, 5}}));
    // The first argument is this test binary's own path, because the command is built from
    // applicationFilePath.
    EXPECT_EQ(tasks[0].command.arguments,
              (QStringList{QCoreApplication::applicationFilePath(), QStringLiteral("/P:") + profile(),
                           QStringLiteral("/S"), QStringLiteral("/F"), QStringLiteral("/L")}));
    // Cron's field order is minute, hour, day of month, month, weekday, so 02:30 Mo–Fr becomes "30
    // 2 * * 1,2,3,4,5".
    EXPECT_TRUE(m_home.crontab().contains(QStringLiteral("\n30 2 * * 1,2,3,4,5 ")));
    EXPECT_TRUE(schedule.line(profile(), QDateTime::currentDateTime())
                    .startsWith(QStringLiteral("Geplant: Mo–Fr 02:30, nächster Lauf ")));

    // Planned again: the dialog shows the schedule; the new one replaces it.
    whenModal([](QWidget* dialog) {
        // Reopened, the dialog is preloaded with the existing weekday schedule and time. Switching
        // to Täglich keeps 02:30.
        EXPECT_TRUE(child<QRadioButton>(dialog, "RadWochentage")->isChecked());
        EXPECT_EQ(child<QTimeEdit>(dialog, "EdtUhrzeit")->time(), QTime(2, 30));
        click(dialog, "RadTaeglich");
        click(dialog, "BtnOK");
    });
    ASSERT_TRUE(ui::planScheduledRun(nullptr, m_messages, schedule, profile()));
    tasks = schedule.tasks(profile());
    ASSERT_EQ(tasks.size(), 1);
    EXPECT_EQ(tasks[0].schedule, (Schedule{Repeat::Daily, QTime(2, 30), {}}));

    // "Abbrechen" changes nothing; "Nicht mehr planen" removes the task.
    whenModal([](QWidget* dialog) { click(dialog, "BtnCancel"); });
    // Cancelling returns false and leaves the task as it was.
    EXPECT_FALSE(ui::planScheduledRun(nullptr, m_messages, schedule, profile()));
    EXPECT_EQ(schedule.tasks(profile()).size(), 1);
    // "Nicht planen" is only present once a task exists. Taking it removes the task, and the
    // crontab file ends up empty.
    whenModal([](QWidget* dialog) { click(dialog, "BtnNichtPlanen"); });
    ASSERT_TRUE(ui::planScheduledRun(nullptr, m_messages, schedule, profile()));
    EXPECT_EQ(schedule.line(profile(), QDateTime::currentDateTime()), QStringLiteral("Nicht geplant"));
    EXPECT_EQ(m_home.crontab(), QString());

    // No whenModal is queued here, so with an empty profile path the call must return without a
    // dialog. It shows the "Kein Profil" message instead.
    EXPECT_FALSE(ui::planScheduledRun(nullptr, m_messages, schedule, QString()));
    EXPECT_EQ(m_messages.captions(), QStringList{QStringLiteral("Kein Profil")});
}

TEST_F(PlanningTest, AnErrorOfVelSchedulerIsShown)
{
    TaskInstaller installer(m_home.config(false), m_runner);
    app::scheduler::ProfileSchedule schedule(installer);
    whenModal([](QWidget* dialog) {
        click(dialog, "RadWochentage");
        // Clicking all five preset days leaves no weekday chosen. velScheduler refuses this, and
        // its text is shown under the dialog's caption.
        for (const char* day : {"ChkTag1", "ChkTag2", "ChkTag3", "ChkTag4", "ChkTag5"}) {
            click(dialog, day);
        }
        click(dialog, "BtnOK");
    });
    EXPECT_FALSE(ui::planScheduledRun(nullptr, m_messages, schedule, profile()));
    ASSERT_EQ(m_messages.shown().size(), 1u);
    EXPECT_EQ(m_messages.shown()[0].caption, QStringLiteral("Aufgabe nicht geändert"));
    EXPECT_EQ(m_messages.shown()[0].text, QStringLiteral("Bitte mindestens einen Wochentag wählen."));
    EXPECT_EQ(schedule.line(profile(), QDateTime::currentDateTime()), QStringLiteral("Nicht geplant"));
}

class VelSchedulerWindowTest : public ::testing::Test {
protected:
    // The clock is fixed to 13.12.2026 06:30, which makes new task ids predictable, such as
    // 20261213-063000. The installer is kept in the fixture so it lives as long as the window the
    // test holds.
    std::unique_ptr<ui::VelSchedulerWindow> makeWindow(bool userSystemd, QStringList arguments)
    {
        m_installer = std::make_unique<TaskInstaller>(m_home.config(userSystemd), m_runner);
        auto window = std::make_unique<ui::VelSchedulerWindow>(
            *m_installer, m_messages, std::move(arguments), RunEnvironment(m_home.userEnvironment()),
            [] { return QDateTime(QDate(2026, 12, 13), QTime(6, 30)); });
        window->show();
        return window;
    }
    // The arguments Kastello would hand to velScheduler for "a b.kst", produced by the same split
    // of SchedulerParameters that Kastello's side uses.
    QStringList handedArguments() const
    {
        return app::SplitCommandLine(app::SchedulerParameters(m_home.kastello(), m_home.path(QStringLiteral("a b.kst")),
                                                              {true, true, false, false}))
            .value();
    }

    scheduler_testing::StandInHome m_home;
    QtProcessRunner m_runner;
    ScriptedMessages m_messages;
    std::unique_ptr<TaskInstaller> m_installer;
};

TEST_F(VelSchedulerWindowTest, InstallsOnWeekdaysListsAndRemovesInTheCrontab)
{
    // The handed command is shown joined back into one line. Without a user manager, the at-login
    // choice is worded for system start, and the day boxes stay disabled until Wochentage is
    // chosen.
    auto window = makeWindow(false, handedArguments());
    EXPECT_EQ(child<QLineEdit>(window.get(), "EdtBefehl")->text(), app::JoinCommandLine(handedArguments()));
    EXPECT_EQ(child<QRadioButton>(window.get(), "RadAnmeldung")->text(), QStringLiteral("Beim Systemstart"));
    EXPECT_FALSE(child<QCheckBox>(window.get(), "ChkTag1")->isEnabled());

    click(window.get(), "RadWochentage");
    ASSERT_TRUE(child<QCheckBox>(window.get(), "ChkTag1")->isEnabled());
    for (const char* day : {"ChkTag2", "ChkTag4"}) {
        click(window.get(), day); // Monday to Friday were checked: leaves Mo, Mi, Fr
    }
    child<QTimeEdit>(window.get(), "EdtUhrzeit")->setTime(QTime(2, 30));
    click(window.get(), "BtnAnlegen");

    auto* list = child<QTreeWidget>(window.get(), "LstAufgaben");
    ASSERT_EQ(list->topLevelItemCount(), 1);
    // The columns are the schedule text (with "um" before the time), the backend and the joined
    // command.
    EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("Mo, Mi, Fr um 02:30"));
    EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("Crontab"));
    EXPECT_EQ(list->topLevelItem(0)->text(2), app::JoinCommandLine(handedArguments()));
    EXPECT_TRUE(m_home.crontab().contains(QStringLiteral("\n30 2 * * 1,3,5 ")));
    EXPECT_TRUE(m_messages.shown().empty());

    // Removing needs a selected row. The first scripted "No" keeps the task, and only the second
    // answer, "Yes", removes it. Both asks use the same caption.
    EXPECT_FALSE(child<QPushButton>(window.get(), "BtnEntfernen")->isEnabled());
    list->setCurrentItem(list->topLevelItem(0));
    m_messages.answer(app::MessageResult::No);
    click(window.get(), "BtnEntfernen");
    EXPECT_EQ(list->topLevelItemCount(), 1);

    list->setCurrentItem(list->topLevelItem(0));
    m_messages.answer(app::MessageResult::Yes);
    click(window.get(), "BtnEntfernen");
    EXPECT_EQ(m_messages.captions(),
              (QStringList{QStringLiteral("Aufgabe entfernen?"), QStringLiteral("Aufgabe entfernen?")}));
    EXPECT_EQ(list->topLevelItemCount(), 0);
    EXPECT_EQ(m_home.crontab(), QString());
}

// The same empty weekday choice is refused in the window, under the caption "Aufgabe nicht
// angelegt" rather than the dialog's "Aufgabe nicht geändert".
TEST_F(VelSchedulerWindowTest, NoWeekdayChosenIsAnError)
{
    auto window = makeWindow(false, handedArguments());
    click(window.get(), "RadWochentage");
    for (const char* day : {"ChkTag1", "ChkTag2", "ChkTag3", "ChkTag4", "ChkTag5"}) {
        click(window.get(), day);
    }
    click(window.get(), "BtnAnlegen");
    ASSERT_EQ(m_messages.shown().size(), 1u);
    EXPECT_EQ(m_messages.shown()[0].caption, QStringLiteral("Aufgabe nicht angelegt"));
    EXPECT_EQ(m_messages.shown()[0].text, QStringLiteral("Bitte mindestens einen Wochentag wählen."));
    EXPECT_EQ(child<QTreeWidget>(window.get(), "LstAufgaben")->topLevelItemCount(), 0);
}

// With a user manager, choosing at login relabels the radio button and disables the time edit. The
// task becomes a service enabled without --now, so it is not started immediately.
TEST_F(VelSchedulerWindowTest, AtLoginBecomesASystemdServiceWhenAUserManagerRuns)
{
    auto window = makeWindow(true, handedArguments());
    click(window.get(), "RadAnmeldung");
    EXPECT_EQ(child<QRadioButton>(window.get(), "RadAnmeldung")->text(), QStringLiteral("Bei der Anmeldung"));
    EXPECT_FALSE(child<QTimeEdit>(window.get(), "EdtUhrzeit")->isEnabled());
    click(window.get(), "BtnAnlegen");

    auto* list = child<QTreeWidget>(window.get(), "LstAufgaben");
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("bei der Anmeldung"));
    EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("systemd-Timer"));
    EXPECT_TRUE(
        m_home.systemctlCalls().contains(QStringLiteral("--user enable kastello-sicherung-20261213-063000.service")));

    // Started without a command (from a menu of the desktop): only the list.
    auto listOnly = makeWindow(true, {});
    // A window with no arguments disables the schedule group. It still lists the service installed
    // above, read from the same home.
    EXPECT_FALSE(child<QWidget>(listOnly.get(), "GrpZeitplan")->isEnabled());
    EXPECT_EQ(child<QTreeWidget>(listOnly.get(), "LstAufgaben")->topLevelItemCount(), 1);
}

// With KASTELLO_SCREENSHOT_DIR set, saves "aufgabe-planen.png" (the planning
// dialog of a profile planned on weekdays, crontab) and "velscheduler.png"
// (two tasks installed, a command handed over) there.
TEST_F(VelSchedulerWindowTest, Screenshots)
{
    // This test only saves images, so it is skipped unless a folder is named.
    const QString folder = qEnvironmentVariable("KASTELLO_SCREENSHOT_DIR");
    if (folder.isEmpty()) {
        GTEST_SKIP() << "KASTELLO_SCREENSHOT_DIR is not set; no screenshots are saved";
    }
    ui::applyLook(*qApp, ui::Look::Office2003); // velScheduler wears Kastello's look
    ui::SchedulerDialog dialog(Backend::Crontab, Schedule{Repeat::Weekdays, QTime(2, 30), {1, 2, 3, 4, 5}});
    dialog.show();
    EXPECT_TRUE(dialog.grab().save(folder + QStringLiteral("/aufgabe-planen.png")));

    const QStringList arguments{QStringLiteral("/opt/kastello/kastello"),
                                QStringLiteral("/P:/home/anna/Eigene Dateien/Sicherung.kst"),
                                QStringLiteral("/S"),
                                QStringLiteral("/X"),
                                QStringLiteral("/F"),
                                QStringLiteral("/L")};
    auto window = makeWindow(false, arguments);
    // The first Anlegen adds a task with the form's preset. The second adds Mo–Fr 02:30, and its
    // row is selected for the picture.
    click(window.get(), "BtnAnlegen");
    click(window.get(), "RadWochentage");
    child<QTimeEdit>(window.get(), "EdtUhrzeit")->setTime(QTime(2, 30));
    click(window.get(), "BtnAnlegen");
    auto* list = child<QTreeWidget>(window.get(), "LstAufgaben");
    list->setCurrentItem(list->topLevelItem(1));
    EXPECT_TRUE(window->grab().save(folder + QStringLiteral("/velscheduler.png")));
}

} // namespace

int main(int argc, char* argv[])
{
    // The offscreen platform is used unless the caller set another, so the tests run without a
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // QApplication is created before any widget. It removes the Qt options it recognises from
    // argc/argv before gtest reads them.
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
