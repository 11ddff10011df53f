// SPDX-License-Identifier: GPL-3.0-or-later
// The user's crontab as text: adding, finding and removing velScheduler's
// own entries. Pure functions; reading and writing the crontab is the job of
// TaskInstaller.
//
// An entry is two lines:
//
//   # velScheduler: Kastello-Aufgabe 20261213-063000
//   30 2 * * 1,3,5 unset DISPLAY WAYLAND_DISPLAY; HOME='/home/anna' LANG='de_DE.UTF-8'
//       '/opt/kastello/kastello' '/P:/home/anna/Sicherung.kst' '/S' # velScheduler:20261213-063000
//
// (one line in the file). The entry line is recognised by its trailing marker
// " # velScheduler:<id>" and by reading back as a line written here; the
// comment line above it is removed with it
// when it is exactly the header of the same task. Every other line of the
// crontab (the user's own entries, variables, comments) is kept byte for byte.
// "At log-in" becomes "@reboot": cron knows no log-in, only the system start.
#pragma once

#include "app/scheduler/scheduled_task.h"

#include <QList>
#include <QString>

namespace app::scheduler {

// The schedule fields ("30 2 * * *", "30 2 * * 1,3,5", "@reboot"); cron
// counts weekdays 0 (Sunday) to 6.
[[nodiscard]] QString CronScheduleFields(const Schedule& schedule);

// The command part: the display variables unset, the environment assigned,
// the program with its arguments, each word quoted by CronShellQuote, then
// the marker. Throws SchedulerError for a command CheckCommand refuses.
[[nodiscard]] QString CronCommandPart(const ScheduledTask& task);

// The two lines of a task, each ending in "\n".
[[nodiscard]] QString CronEntryLines(const ScheduledTask& task);

// crontab with the task's lines appended (a missing final line break of the
// old text is added first).
[[nodiscard]] QString AddCronEntry(const QString& crontab, const ScheduledTask& task);

// The tasks of velScheduler found in the text, in file order; lines with a
// marker that cannot be read back are skipped.
[[nodiscard]] QList<ScheduledTask> CronEntries(const QString& crontab);

// crontab without the entry line of task id (and its header line). Only a
// line that reads back as an entry of ours counts; the text is returned
// unchanged when there is no such line.
[[nodiscard]] QString RemoveCronEntry(const QString& crontab, const QString& id);

} // namespace app::scheduler
