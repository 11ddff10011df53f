// SPDX-License-Identifier: GPL-3.0-or-later
// Questions on the terminal: a line of text, and a secret line read without
// echo. Both read standard input, so a script (or a test) may answer through
// a pipe; the prompt goes to standard error.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// True when standard input (standard output, standard error) is a terminal.
[[nodiscard]] bool stdinIsTerminal();
[[nodiscard]] bool stdoutIsTerminal();
[[nodiscard]] bool stderrIsTerminal();
// Shows prompt and reads one line (without its line end); nullopt at the end of input.
[[nodiscard]] std::optional<std::string> askLine(const std::string& prompt);
// As askLine, with echo switched off while a terminal is typed on.
[[nodiscard]] std::optional<std::string> askSecret(const std::string& prompt);

// Text from an archive made safe to print on a terminal: control characters
// (C0, DEL, and the C1 range whether encoded in UTF-8 or as a raw byte) and
// bytes that are not UTF-8 become \xNN, so a name or a comment can never
// move the cursor, change colours or retitle the window.
[[nodiscard]] std::string escapeControlChars(std::string_view text);

} // namespace platform
