// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/terminal.h"

#include <cstdio>
#include <iostream>
#include <termios.h>
#include <unistd.h>

namespace platform {

bool stdinIsTerminal()
{
    return ::isatty(STDIN_FILENO) != 0;
}

bool stderrIsTerminal()
{
    return ::isatty(STDERR_FILENO) != 0;
}

std::optional<std::string> askLine(const std::string& prompt)
{
    std::cerr << prompt << std::flush;
    std::string line;
    if (!std::getline(std::cin, line)) {
        return std::nullopt;
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

std::optional<std::string> askSecret(const std::string& prompt)
{
    termios old {};
    const bool terminal = stdinIsTerminal() && ::tcgetattr(STDIN_FILENO, &old) == 0;
    if (terminal) {
        termios quiet = old;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    auto line = askLine(prompt);
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
        std::cerr << '\n';
    }
    return line;
}

} // namespace platform
