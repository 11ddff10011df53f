// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/cli_support.h"
#include "cli/commands.h"

namespace cli {

int runWriteCommand(const std::string& command, const std::vector<std::string>&)
{
    printError("Der Befehl " + command + " ist in dieser Version noch nicht verfügbar.");
    return ExitError;
}

} // namespace cli
