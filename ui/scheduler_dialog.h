// SPDX-License-Identifier: GPL-3.0-or-later
// The planning dialog "Aufgabe planen" behind "Planen..." on the profile page
// and "Zeitgesteuerte Sicherung...": when (daily, on chosen weekdays or at
// log-in, and at what time) and how (four options of the run) the profile
// runs unattended. velScheduler installs what the dialog chose.
#pragma once

#include "app/run/scheduled_run.h"
#include "app/scheduler/scheduled_task.h"

#include <QDialog>

#include <optional>

class QCheckBox;
class QRadioButton;
class QTimeEdit;

namespace app {
class MessageService;
namespace scheduler {
class ProfileSchedule;
}
} // namespace app

namespace ui {

// Fixed-size and created anew for every use. The schedule starts as
// current (a profile planned already) or daily at 20:00; the four option
// boxes (object names CbxSync, CbxClose, ChkHideProgressDialog,
// ChkHideEraseConfirmation) start checked. LblNachholen says what happens to
// a run missed while the computer was off, which depends on backend.
// "Planen" (BtnOK) is the default button, "Abbrechen" cancels, and "Nicht
// mehr planen" (BtnNichtPlanen, shown only when current is set) accepts
// with removeRequested() true.
class SchedulerDialog : public QDialog {
    Q_OBJECT

public:
    explicit SchedulerDialog(app::scheduler::Backend backend = app::scheduler::Backend::SystemdTimer,
                             const std::optional<app::scheduler::Schedule>& current = std::nullopt,
                             QWidget* parent = nullptr);

    [[nodiscard]] app::ScheduledRunOptions options() const;
    [[nodiscard]] app::scheduler::Schedule schedule() const;
    [[nodiscard]] bool removeRequested() const { return m_remove; }
    // What velScheduler is asked to do: plan schedule() or, after "Nicht
    // mehr planen", remove the tasks of profilePath.
    [[nodiscard]] app::PlannedRun plannedRun(const QString& profilePath) const;

private:
    void updateEnabling();

    bool m_remove = false;
    QRadioButton* m_daily;
    QRadioButton* m_weekdays;
    QRadioButton* m_atLogin;
    QList<QCheckBox*> m_dayBoxes;
    QTimeEdit* m_time;
    QCheckBox* m_CbxSync;
    QCheckBox* m_CbxClose;
    QCheckBox* m_ChkHideProgressDialog;
    QCheckBox* m_ChkHideEraseConfirmation;
};

// Runs velScheduler and waits for it; its standard error is the message of
// a failure.
[[nodiscard]] app::SchedulerOutcome runScheduler(const QString& program, const QStringList& arguments);

// The handler of "Planen..." and ActExtrasScheduler: "Kein Profil" without a
// saved profile, else the dialog (owned by owner, filled with the profile's
// first task as schedule knows it) and, after OK, velScheduler from the
// program folder. True when velScheduler did its work.
bool planScheduledRun(QWidget* owner, app::MessageService& messages, app::scheduler::ProfileSchedule& schedule,
                      const QString& FProfName);

} // namespace ui
