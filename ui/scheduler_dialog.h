// SPDX-License-Identifier: GPL-3.0-or-later
// The dialog "Aufgabe planen" and the command "Zeitgesteuerte Sicherung..."
// (ActExtrasScheduler) that shows it and starts velScheduler.
#pragma once

#include "app/scheduled_run.h"

#include <QDialog>

#include <functional>

class QCheckBox;

namespace app {
class MessageService;
}

namespace ui {

// Fixed-size, centred, created anew for every use: its four boxes (object
// names CbxSync, CbxClose, ChkHideProgressDialog, ChkHideEraseConfirmation)
// start checked. "OK" is the default button, "Abbrechen" cancels.
class SchedulerDialog : public QDialog {
    Q_OBJECT

public:
    explicit SchedulerDialog(QWidget* parent = nullptr);

    [[nodiscard]] app::ScheduledRunOptions options() const;

private:
    QCheckBox* m_CbxSync;
    QCheckBox* m_CbxClose;
    QCheckBox* m_ChkHideProgressDialog;
    QCheckBox* m_ChkHideEraseConfirmation;
};

// Starts a program detached; false when it could not be started.
using ProgramStarter = std::function<bool(const QString& program, const QStringList& arguments)>;
[[nodiscard]] bool startDetached(const QString& program, const QStringList& arguments);

// The handler of ActExtrasScheduler: "Kein Profil" without a saved profile,
// else the dialog (owned by owner) and, after OK, velScheduler from the
// program folder with the command line of the scheduled run. programPath
// empty: the running executable. True when velScheduler was started.
bool planScheduledRun(QWidget* owner, app::MessageService& messages, const QString& FProfName,
                      const QString& programPath = {}, const ProgramStarter& start = &startDetached);

} // namespace ui
