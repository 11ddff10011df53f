// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/scheduler_dialog.h"

#include "app/scheduler/profile_schedule.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace ui {

using app::scheduler::Backend;
using app::scheduler::Repeat;
using app::scheduler::Schedule;

namespace {

// Every option box starts checked; the constructor never changes these states afterwards.
QCheckBox* addBox(QVBoxLayout* layout, const char* name, const QString& caption)
{
    auto* box = new QCheckBox(caption);
    box->setObjectName(QString::fromLatin1(name));
    box->setChecked(true);
    layout->addWidget(box);
    return box;
}

// Returns the widget it was given, so a widget can be created, named and stored in one expression.
template <typename Widget> Widget* named(Widget* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The text is looked up under the dialog's translation context; only SystemdTimer gets the
// catch-up sentence, and every other backend gets the crontab one.
QString catchUpText(Backend backend)
{
    return backend == Backend::SystemdTimer
               ? QCoreApplication::translate("ui::SchedulerDialog",
                                             "Die Aufgabe wird als systemd-Timer eingerichtet. Ein Lauf, der "
                                             "verpasst wurde, weil der Computer aus war, wird nach dem nächsten "
                                             "Start nachgeholt.")
               : QCoreApplication::translate("ui::SchedulerDialog",
                                             "Ohne systemd-Benutzerdienst wird die Aufgabe in die Crontab "
                                             "eingetragen. Läufe, die verpasst werden, weil der Computer aus ist, "
                                             "werden nicht nachgeholt.");
}

} // namespace

SchedulerDialog::SchedulerDialog(Backend backend, const std::optional<Schedule>& current, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmCreateTask"));
    setWindowTitle(QStringLiteral("Aufgabe planen"));
    auto* layout = new QVBoxLayout(this);

    auto* when = named(new QGroupBox(QStringLiteral("Zeitplan")), "GrpZeitplan");
    auto* grid = new QGridLayout(when);
    m_daily = named(new QRadioButton(QStringLiteral("Täglich")), "RadTaeglich");
    m_weekdays = named(new QRadioButton(QStringLiteral("An diesen Wochentagen:")), "RadWochentage");
    // The caption depends on the backend, but the object name stays "RadAnmeldung" in both cases.
    m_atLogin = named(new QRadioButton(backend == Backend::SystemdTimer ? QStringLiteral("Bei der Anmeldung")
                                                                        : QStringLiteral("Beim Systemstart")),
                      "RadAnmeldung");
    grid->addWidget(m_daily, 0, 0);
    grid->addWidget(m_weekdays, 1, 0);
    auto* days = new QHBoxLayout;
    // Day numbers run from 1 (Mo) to 7 (So), so dayNames is indexed with day - 1; the same numbers
    // are used in ChkTag1 to ChkTag7 and in Schedule::weekdays.
    static const char* const dayNames[] = {"Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"};
    for (int day = 1; day <= 7; ++day) {
        auto* dayBox = new QCheckBox(QString::fromLatin1(dayNames[day - 1]));
        dayBox->setObjectName(QStringLiteral("ChkTag%1").arg(day));
        m_dayBoxes << dayBox;
        days->addWidget(dayBox);
    }
    days->addStretch();
    grid->addLayout(days, 1, 1);
    grid->addWidget(m_atLogin, 2, 0);
    grid->addWidget(new QLabel(QStringLiteral("Uhrzeit:")), 3, 0);
    m_time = named(new QTimeEdit, "EdtUhrzeit");
    m_time->setDisplayFormat(QStringLiteral("HH:mm"));
    grid->addWidget(m_time, 3, 1, Qt::AlignLeft);
    auto* catchUp = named(new QLabel(catchUpText(backend)), "LblNachholen");
    catchUp->setWordWrap(true);
    grid->addWidget(catchUp, 4, 0, 1, 2);
    layout->addWidget(when);

    auto* how = named(new QGroupBox(QStringLiteral("Ablauf")), "GrpAblauf");
    auto* boxes = new QVBoxLayout(how);
    m_CbxSync = addBox(boxes, "CbxSync", QStringLiteral("Sicherungsvorgang starten"));
    m_CbxClose = addBox(boxes, "CbxClose", QStringLiteral("Programm nach Sicherung beenden"));
    m_ChkHideProgressDialog =
        addBox(boxes, "ChkHideProgressDialog", QStringLiteral("Fortschrittsdialog nicht anzeigen"));
    m_ChkHideEraseConfirmation =
        addBox(boxes, "ChkHideEraseConfirmation",
               QStringLiteral("Sicherheitsabfrage vor dem Löschen von Wechseldatenträgern unterdrücken"));
    layout->addWidget(how);

    // Without a current schedule a default Schedule is used; any repeat other than AtLogin or
    // Weekdays selects the daily button.
    const Schedule start = current.value_or(Schedule{});
    (start.repeat == Repeat::AtLogin    ? m_atLogin
     : start.repeat == Repeat::Weekdays ? m_weekdays
                                        : m_daily)
        ->setChecked(true);
    for (int day = 1; day <= 7; ++day) {
        // Saved weekdays are only taken from a Weekdays schedule; otherwise Monday to Friday (days
        // 1 to 5) are preset, so switching to weekdays starts with the working week.
        m_dayBoxes[day - 1]->setChecked(start.repeat == Repeat::Weekdays ? start.weekdays.contains(day) : day <= 5);
    }
    // An invalid time, such as the one in a default Schedule, falls back to 20:00.
    m_time->setTime(start.time.isValid() ? start.time : QTime(20, 0));

    auto* buttons = new QDialogButtonBox(this);
    // The remove button only exists when a schedule is already planned; it sets m_remove before
    // accept(), so exec() returns Accepted and plannedRun() takes the unplanning path.
    if (current) {
        QPushButton* remove =
            buttons->addButton(QStringLiteral("Nicht mehr planen"), QDialogButtonBox::DestructiveRole);
        remove->setObjectName(QStringLiteral("BtnNichtPlanen"));
        connect(remove, &QPushButton::clicked, this, [this] {
            m_remove = true;
            accept();
        });
    }
    QPushButton* ok = buttons->addButton(QStringLiteral("Planen"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("BtnOK"));
    ok->setDefault(true);
    QPushButton* cancel = buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("BtnCancel"));
    // Only the AcceptRole and RejectRole buttons reach these signals; the DestructiveRole button
    // closes the dialog through its own connection above.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // Radio buttons with the same parent are exclusive, so one choice toggles two buttons and
    // updateEnabling runs for each of them; it only reads the current states.
    for (QRadioButton* radio : {m_daily, m_weekdays, m_atLogin}) {
        connect(radio, &QRadioButton::toggled, this, &SchedulerDialog::updateEnabling);
    }
    // This call sets the enabled state that matches the preset choice, because setChecked above
    // ran before these connections existed.
    updateEnabling();
    // Fixed size; a dialog without a parent is centred on the screen by Qt,
    // one with a parent over its parent.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void SchedulerDialog::updateEnabling()
{
    for (QCheckBox* dayBox : m_dayBoxes) {
        // The day boxes keep their checks while disabled; schedule() still reads them.
        dayBox->setEnabled(m_weekdays->isChecked());
    }
    // The time has no meaning for a run at login or start-up, so it is disabled then.
    m_time->setEnabled(!m_atLogin->isChecked());
}

app::ScheduledRunOptions SchedulerDialog::options() const
{
    app::ScheduledRunOptions options;
    options.CbxSync = m_CbxSync->isChecked();
    options.CbxClose = m_CbxClose->isChecked();
    options.ChkHideProgressDialog = m_ChkHideProgressDialog->isChecked();
    options.ChkHideEraseConfirmation = m_ChkHideEraseConfirmation->isChecked();
    return options;
}

Schedule SchedulerDialog::schedule() const
{
    Schedule schedule;
    schedule.repeat = m_atLogin->isChecked()    ? Repeat::AtLogin
                      : m_weekdays->isChecked() ? Repeat::Weekdays
                                                : Repeat::Daily;
    schedule.time = m_time->time();
    // The checked days are collected for every repeat kind; NormalizedSchedule receives them
    // together with the repeat and the time.
    for (int day = 1; day <= 7; ++day) {
        if (m_dayBoxes[day - 1]->isChecked()) {
            schedule.weekdays << day;
        }
    }
    return app::scheduler::NormalizedSchedule(schedule);
}

// The third field is true when a schedule is to be planned and false when the profile's tasks are
// to be removed; the options are passed along in both cases.
app::PlannedRun SchedulerDialog::plannedRun(const QString& profilePath) const
{
    if (m_remove) {
        return {options(), app::scheduler::UnplanSwitches(profilePath), false};
    }
    return {options(), app::scheduler::PlanSwitches(schedule()), true};
}

app::SchedulerOutcome runScheduler(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted()) {
        // A program that cannot be started gives a default-constructed outcome, which differs from
        // the {true, ...} results below.
        return {};
    }
    // Closing stdin gives the child end-of-file at once if it reads input, so it never waits for
    // the dialog.
    process.closeWriteChannel();
    // Installing runs crontab or systemctl; a minute is more than enough.
    if (!process.waitForFinished(60000)) {
        // After a timeout the process is killed, and the wait collects it before the QProcess
        // object is destroyed.
        process.kill();
        process.waitForFinished();
        return {true, QStringLiteral("velScheduler hat nicht rechtzeitig geantwortet.")};
    }
    // A crash counts as a failure even when it reports exit code 0.
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0) {
        return {true, {}};
    }
    const QString errors = QString::fromUtf8(process.readAllStandardError()).trimmed();
    // Example: exit code 2 with nothing on standard error gives the message with 2; any non-empty
    // standard error is passed on trimmed, in place of the code.
    return {true, errors.isEmpty()
                      ? QStringLiteral("velScheduler endete mit dem Rückgabewert %1.").arg(process.exitCode())
                      : errors};
}

bool planScheduledRun(QWidget* owner, app::MessageService& messages, app::scheduler::ProfileSchedule& schedule,
                      const QString& FProfName)
{
    app::SchedulerHandOff handOff;
    handOff.programPath = QCoreApplication::applicationFilePath();
    handOff.schedulerPath = app::SchedulerProgramPath(QCoreApplication::applicationDirPath() + u'/');
    // The lambda keeps a reference to schedule, which must outlive PlanScheduledRun; each call
    // reads the profile's tasks anew, fills the dialog with the first task only and returns
    // nullopt on cancel.
    handOff.ask = [owner, &schedule, FProfName]() -> std::optional<app::PlannedRun> {
        const QList<app::scheduler::ScheduledTask> tasks = schedule.tasks(FProfName);
        std::optional<Schedule> current;
        if (!tasks.isEmpty()) {
            current = tasks.front().schedule;
        }
        SchedulerDialog dialog(schedule.backend(), current, owner);
        if (dialog.exec() != QDialog::Accepted) {
            return std::nullopt;
        }
        return dialog.plannedRun(FProfName);
    };
    handOff.run = &runScheduler;
    return app::PlanScheduledRun(FProfName, messages, handOff);
}

} // namespace ui
