// SPDX-License-Identifier: GPL-3.0-or-later
// The unit files of a task kept as a systemd user timer. Pure functions;
// writing the files and calling systemctl is the job of TaskInstaller.
//
// A task <id> is the service "kastello-sicherung-<id>.service", which runs
// the command, and for a time-based schedule the timer of the same name,
// which starts it:
//
//   kastello-sicherung-<id>.service        kastello-sicherung-<id>.timer
//   # velScheduler: Kastello-Aufgabe <id>  # velScheduler: Kastello-Aufgabe <id>
//   [Unit]                                 [Unit]
//   Description=Kastello-Sicherung (<id>)  Description=...
//   [Service]                              [Timer]
//   UnsetEnvironment=DISPLAY ...           OnCalendar=Mon,Wed *-*-* 02:30:00
//   Environment="HOME=/home/anna"          Unit=kastello-sicherung-<id>.service
//   ExecStart="/opt/k/kastello" "/P:..."   Persistent=true
//                                          [Install]
//                                          WantedBy=timers.target
//
// Persistent=true makes systemd remember the last start: a run missed while
// the computer was off or asleep starts soon after the next start of the
// user's service manager. cron has nothing like it.
// A task at log-in has no timer; its service carries
// "[Install] WantedBy=default.target", so the user's service manager starts
// it when the user's first session begins. Files are recognised by name and
// by the marker in their first line; nothing else in the folder is touched.
#pragma once

#include "app/scheduler/scheduled_task.h"

#include <optional>

namespace app::scheduler {

// "kastello-sicherung-" + id; the unit names add ".service" / ".timer".
[[nodiscard]] QString UnitBaseName(const QString& id);
// The id of a unit file name of ours ("kastello-sicherung-<id>.service"), empty otherwise.
[[nodiscard]] QString UnitTaskId(const QString& fileName);

// "*-*-* 02:30:00" or "Mon,Wed,Fri *-*-* 02:30:00".
[[nodiscard]] QString OnCalendar(const Schedule& schedule);

struct UnitFiles {
    QString serviceText;
    QString timerText; // empty for a task at log-in
};

// The files of a task; throws SchedulerError for an invalid id, command or
// schedule.
[[nodiscard]] UnitFiles GenerateUnits(const ScheduledTask& task);

// Reads back files written by GenerateUnits (timerText empty when there is no
// timer); nullopt when the service does not carry the marker of id or cannot
// be read back.
[[nodiscard]] std::optional<ScheduledTask> ParseUnits(const QString& id, const QString& serviceText,
                                                      const QString& timerText);

} // namespace app::scheduler
