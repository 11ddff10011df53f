// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/run/run_priority.h"

#include "platform/errors.h"

#include <algorithm>

namespace app {

RunPriority PriorityOfRun(const ProgramSettings& settings, bool unattended, int cores)
{
    // cores below 1 count as 1.
    cores = std::max(1, cores);
    const int setting = unattended ? settings.ThreadsUnattended : settings.ThreadsWindow;
    RunPriority priority;
    priority.gentle = unattended ? settings.LowPriorityUnattended : settings.LowPriorityWindow;
    // Only a positive setting is taken as a thread count; 0 or less means automatic.
    if (setting > 0) {
        priority.threads = setting;
    } else {
        // Example: 8 cores give 8 threads from the window and 4 unattended; 1 core gives 1 either
        // way.
        priority.threads = unattended ? std::max(1, cores / 2) : cores;
    }
    return priority;
}

QString GentleRunRefusedLine(int errnoValue)
{
    return QStringLiteral("Die Sicherung konnte nicht mit niedriger Priorität laufen: %1")
        .arg(QString::fromStdString(platform::errnoTextGerman(errnoValue)));
}

} // namespace app
