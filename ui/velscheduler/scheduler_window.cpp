// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/velscheduler/scheduler_window.h"

#include "app/message_service.h"
#include "app/run/scheduled_run.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace ui {

using app::scheduler::Backend;
using app::scheduler::Repeat;
using app::scheduler::Schedule;
using app::scheduler::ScheduledTask;
using app::scheduler::SchedulerError;

namespace {

// Sets the object name and returns the same pointer with its own type, so a widget can be created,
// named and stored in one expression. The names identify the widgets by name, for example through
// QObject::findChild.
template <typename Widget> Widget* named(Widget* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

} // namespace

// m_backend is read from the installer once, here, and stays fixed for the window's life.
// createScheduleBox already uses it for its texts. m_status is created before refreshTasks runs,
// because refreshTasks writes list errors into it. refreshTasks and updateEnabling use every
// widget pointer the three create methods fill.
VelSchedulerWindow::VelSchedulerWindow(app::scheduler::TaskInstaller& installer, app::MessageService& messages,
                                       QStringList arguments, QList<app::scheduler::EnvironmentVariable> environment,
                                       Clock clock, QWidget* parent)
    : QWidget(parent), m_installer(installer), m_messages(messages), m_arguments(std::move(arguments)),
      m_environment(std::move(environment)), m_clock(std::move(clock)), m_backend(installer.preferredBackend())
{
    setObjectName(QStringLiteral("VelSchedulerWindow"));
    setWindowTitle(QStringLiteral("velScheduler – Geplante Sicherungen"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(createCommandBox());
    layout->addWidget(createScheduleBox());
    layout->addWidget(createTaskBox());
    m_status = named(new QLabel, "LblStatus");
    m_status->setWordWrap(true);
    layout->addWidget(m_status);

    auto* closeRow = new QHBoxLayout;
    closeRow->addStretch();
    QPushButton* close = named(new QPushButton(QStringLiteral("Schließen")), "BtnClose");
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    closeRow->addWidget(close);
    layout->addLayout(closeRow);

    refreshTasks();
    updateEnabling();
    resize(640, 560);
}

QWidget* VelSchedulerWindow::createCommandBox()
{
    auto* box = new QGroupBox(QStringLiteral("Auszuführender Befehl"));
    auto* layout = new QVBoxLayout(box);
    m_command = named(new QLineEdit, "EdtBefehl");
    m_command->setReadOnly(true);
    layout->addWidget(m_command);
    // With no command, the field shows only a placeholder and a hint. updateEnabling then disables
    // the whole schedule box, so nothing can be installed; only the list works.
    if (m_arguments.isEmpty()) {
        m_command->setPlaceholderText(QStringLiteral("(kein Befehl übergeben)"));
        auto* hint =
            named(new QLabel(QStringLiteral("velScheduler wird aus Kastello über „Extras“ › „Zeitgesteuerte "
                                            "Sicherung...“ mit dem Befehl einer Sicherung gestartet. Ohne Befehl "
                                            "lassen sich hier nur die geplanten Aufgaben ansehen und entfernen.")),
                  "LblHinweis");
        hint->setWordWrap(true);
        layout->addWidget(hint);
    } else {
        // The cursor goes back to 0 after setText so that a long command shows its start, the
        // program path, instead of its end.
        m_command->setText(app::JoinCommandLine(m_arguments));
        m_command->setCursorPosition(0);
    }
    return box;
}

QWidget* VelSchedulerWindow::createScheduleBox()
{
    auto* box = named(new QGroupBox(QStringLiteral("Zeitplan")), "GrpZeitplan");
    m_scheduleBox = box;
    auto* layout = new QGridLayout(box);

    m_daily = named(new QRadioButton(QStringLiteral("Täglich")), "RadTaeglich");
    m_weekdays = named(new QRadioButton(QStringLiteral("An diesen Wochentagen:")), "RadWochentage");
    // Only the label depends on the backend. schedule() maps this button to Repeat::AtLogin either
    // way.
    m_atLogin = named(new QRadioButton(m_backend == Backend::SystemdTimer ? QStringLiteral("Bei der Anmeldung")
                                                                          : QStringLiteral("Beim Systemstart")),
                      "RadAnmeldung");
    m_daily->setChecked(true);
    layout->addWidget(m_daily, 0, 0);
    layout->addWidget(m_weekdays, 1, 0);
    auto* days = new QHBoxLayout;
    static const char* const dayNames[] = {"Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"};
    // Day numbers run from 1 (Mo) to 7 (So), and box day sits at m_dayBoxes[day - 1]; schedule()
    // depends on that order. Mo to Fr start checked, so choosing "An diesen Wochentagen" gives
    // days 1 to 5 unless the user changes them.
    for (int day = 1; day <= 7; ++day) {
        auto* dayBox = new QCheckBox(QString::fromLatin1(dayNames[day - 1]));
        dayBox->setObjectName(QStringLiteral("ChkTag%1").arg(day));
        dayBox->setChecked(day <= 5);
        m_dayBoxes << dayBox;
        days->addWidget(dayBox);
    }
    days->addStretch();
    layout->addLayout(days, 1, 1);
    layout->addWidget(m_atLogin, 2, 0);

    layout->addWidget(new QLabel(QStringLiteral("Uhrzeit:")), 3, 0);
    m_time = named(new QTimeEdit(QTime(20, 0)), "EdtUhrzeit");
    m_time->setDisplayFormat(QStringLiteral("HH:mm"));
    layout->addWidget(m_time, 3, 1, Qt::AlignLeft);

    auto* backend =
        named(new QLabel(m_backend == Backend::SystemdTimer
                             ? QStringLiteral("Die Aufgabe wird als systemd-Timer des Benutzers eingerichtet; "
                                              "verpasste Läufe werden nach dem nächsten Start nachgeholt.")
                             : QStringLiteral("Die Aufgabe wird in die Crontab des Benutzers eingetragen; "
                                              "verpasste Läufe werden nicht nachgeholt.")),
              "LblArt");
    backend->setWordWrap(true);
    layout->addWidget(backend, 4, 0, 1, 2);

    m_install = named(new QPushButton(QStringLiteral("Aufgabe anlegen")), "BtnAnlegen");
    layout->addWidget(m_install, 5, 1, Qt::AlignRight);

    // A switch between radio buttons emits toggled twice, once for the button turned off and once
    // for the one turned on. That does no harm, because updateEnabling only reads the current
    // widget states.
    for (QRadioButton* radio : {m_daily, m_weekdays, m_atLogin}) {
        connect(radio, &QRadioButton::toggled, this, &VelSchedulerWindow::updateEnabling);
    }
    connect(m_install, &QPushButton::clicked, this, &VelSchedulerWindow::installTask);
    return box;
}

QWidget* VelSchedulerWindow::createTaskBox()
{
    auto* box = new QGroupBox(QStringLiteral("Geplante Aufgaben"));
    auto* layout = new QVBoxLayout(box);
    m_list = named(new QTreeWidget, "LstAufgaben");
    m_list->setHeaderLabels({QStringLiteral("Zeitplan"), QStringLiteral("Art"), QStringLiteral("Befehl")});
    m_list->setRootIsDecorated(false);
    m_list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    layout->addWidget(m_list);

    auto* buttons = new QHBoxLayout;
    m_remove = named(new QPushButton(QStringLiteral("Entfernen")), "BtnEntfernen");
    QPushButton* refresh = named(new QPushButton(QStringLiteral("Aktualisieren")), "BtnAktualisieren");
    buttons->addWidget(m_remove);
    buttons->addWidget(refresh);
    buttons->addStretch();
    layout->addLayout(buttons);

    connect(m_list, &QTreeWidget::itemSelectionChanged, this, &VelSchedulerWindow::updateEnabling);
    connect(m_remove, &QPushButton::clicked, this, &VelSchedulerWindow::removeSelectedTask);
    connect(refresh, &QPushButton::clicked, this, &VelSchedulerWindow::refreshTasks);
    return box;
}

// Checked days are collected whatever repeat is chosen. For example, "Täglich" with Mo to Fr
// checked still yields weekdays {1,2,3,4,5}. The time is read even while its edit is disabled for
// AtLogin. Both are passed as they stand to NormalizedSchedule.
Schedule VelSchedulerWindow::schedule() const
{
    Schedule schedule;
    schedule.repeat = m_atLogin->isChecked()    ? Repeat::AtLogin
                      : m_weekdays->isChecked() ? Repeat::Weekdays
                                                : Repeat::Daily;
    schedule.time = m_time->time();
    for (int day = 1; day <= 7; ++day) {
        if (m_dayBoxes[day - 1]->isChecked()) {
            schedule.weekdays << day;
        }
    }
    return app::scheduler::NormalizedSchedule(schedule);
}

// Enabling is derived only from the present state of the widgets, so calling this any number of
// times, in any order, gives the same result.
void VelSchedulerWindow::updateEnabling()
{
    m_scheduleBox->setEnabled(!m_arguments.isEmpty());
    for (QCheckBox* dayBox : m_dayBoxes) {
        dayBox->setEnabled(m_weekdays->isChecked());
    }
    m_time->setEnabled(!m_atLogin->isChecked());
    // The button gives a first guard; removeSelectedTask checks the selection again itself.
    m_remove->setEnabled(!m_list->selectedItems().isEmpty());
}

// m_clock() supplies the time handed to install; the constructor's default is
// QDateTime::currentDateTime. A SchedulerError shows an error box and leaves the status line as it
// was. The list is read again in both cases.
void VelSchedulerWindow::installTask()
{
    try {
        const ScheduledTask task = m_installer.install(m_backend, schedule(), {m_arguments, m_environment}, m_clock());
        m_status->setText(QStringLiteral("Aufgabe angelegt: %1 (%2).")
                              .arg(app::scheduler::DescribeSchedule(task.schedule, task.backend),
                                   app::scheduler::BackendName(task.backend)));
    } catch (const SchedulerError& error) {
        m_messages.TaskMessageDlg(QStringLiteral("Aufgabe nicht angelegt"), error.text(), app::MessageKind::Error, 0,
                                  app::MessageButton::Ok);
    }
    refreshTasks();
}

void VelSchedulerWindow::removeSelectedTask()
{
    const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
    if (selected.isEmpty()) {
        return;
    }
    // A row index matches m_tasks because refreshTasks adds one top-level item per task, in the
    // same order. The range check returns quietly if the two ever differ.
    const qsizetype row = m_list->indexOfTopLevelItem(selected.front());
    if (row < 0 || row >= m_tasks.size()) {
        return;
    }
    // The task is copied because the refreshTasks call at the end replaces m_tasks.
    const ScheduledTask task = m_tasks[row];
    const QString described = app::scheduler::DescribeSchedule(task.schedule, task.backend);
    // Any answer other than Yes leaves the task in place.
    if (m_messages.TaskMessageDlg(QStringLiteral("Aufgabe entfernen?"),
                                  QStringLiteral("Die geplante Sicherung „%1“ wird entfernt:\n%2")
                                      .arg(described, app::JoinCommandLine(task.command.arguments)),
                                  app::MessageKind::Confirmation, 0,
                                  app::MessageButton::Yes | app::MessageButton::No) != app::MessageResult::Yes) {
        return;
    }
    try {
        m_installer.remove(task);
        m_status->setText(QStringLiteral("Aufgabe entfernt: %1.").arg(described));
    } catch (const SchedulerError& error) {
        m_messages.TaskMessageDlg(QStringLiteral("Aufgabe nicht entfernt"), error.text(), app::MessageKind::Error, 0,
                                  app::MessageButton::Ok);
    }
    refreshTasks();
}

// When listing fails, the list empties and the error replaces the status line, including a success
// text that installTask or removeSelectedTask just set. Rebuilding clears the selection, so the
// updateEnabling call at the end disables "Entfernen".
void VelSchedulerWindow::refreshTasks()
{
    try {
        m_tasks = m_installer.list();
    } catch (const SchedulerError& error) {
        m_tasks.clear();
        m_status->setText(error.text());
    }
    m_list->clear();
    for (const ScheduledTask& task : m_tasks) {
        auto* item = new QTreeWidgetItem({app::scheduler::DescribeSchedule(task.schedule, task.backend),
                                          app::scheduler::BackendName(task.backend),
                                          app::JoinCommandLine(task.command.arguments)});
        // The command column gets a tooltip with the whole command, which stays readable even when
        // the column is cut off.
        item->setToolTip(2, item->text(2));
        m_list->addTopLevelItem(item);
    }
    updateEnabling();
}

} // namespace ui
