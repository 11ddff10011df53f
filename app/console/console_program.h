// SPDX-License-Identifier: GPL-3.0-or-later
// The program without a display: start-up as the window would do it, the
// automatic backup for "/S", and a German usage text otherwise. Messages go to
// standard error as single lines and take their default answers, so nothing
// ever waits for input.
//
// Exit codes: 0 the run completed without errors (or no run was asked for and
// the usage was shown), 1 the report's error list is not empty, 2 the run
// failed or was refused, or start-up ended with an error.
#pragma once

#include "app/run/main_controller.h"

#include <QStringList>

#include <cstdio>

namespace app {

class FileDialogService;
class MessageService;
class SecretStore;

// The usage text printed without "/S".
[[nodiscard]] QString UsageText();

// Runs the program once without a display. arguments: the command-line
// parameters without the program name. runner: the backup run (empty: the
// run is reported as not available). The usage goes to out.
[[nodiscard]] int RunWithoutDisplay(const QStringList& arguments, MessageService& messages, FileDialogService& dialogs,
                                    SecretStore& secrets, StartupEnvironment environment,
                                    const MainController::BackupRunner& runner, std::FILE* out);

// The same with the console services, the per-user key and the running
// program's environment; what main() calls.
[[nodiscard]] int RunWithoutDisplay(const QStringList& arguments);

} // namespace app
