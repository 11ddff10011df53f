// SPDX-License-Identifier: GPL-3.0-or-later
// The commands of kastello-zip. Each takes the arguments after the command
// word and returns the exit status (cli::ExitOk, ExitEntriesFailed, ExitError).
#pragma once

#include <string>
#include <vector>

namespace cli {

int runListCommand(const std::vector<std::string>& args);
int runTestCommand(const std::vector<std::string>& args);
int runExtractCommand(const std::vector<std::string>& args);
// a (add), u (update), f (freshen), r (replace).
int runWriteCommand(const std::string& command, const std::vector<std::string>& args);
// d (delete entries), fix (repair into a new archive), c (archive comment from standard input).
int runMultiCommand(const std::string& command, const std::vector<std::string>& args);
// sfx (self-extracting copy), unsfx (plain copy of a self-extracting archive).
int runSfxCommand(const std::string& command, const std::vector<std::string>& args);

} // namespace cli
