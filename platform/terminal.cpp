// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/terminal.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <termios.h>
#include <unistd.h>

namespace platform {

bool stdinIsTerminal()
{
    return ::isatty(STDIN_FILENO) != 0;
}

bool stdoutIsTerminal()
{
    return ::isatty(STDOUT_FILENO) != 0;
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

namespace {

// While askSecret has the echo off: the terminal's settings before, and the
// signals that end or stop the program, which put them back first.
termios g_savedTerminal{};
constexpr int RestoringSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction g_previousActions[std::size(RestoringSignals)]{};

extern "C" void restoreTerminalAndPassOn(int signal)
{
    // Only async-signal-safe calls: tcsetattr, write, sigaction, raise.
    ::tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
    if (::write(STDERR_FILENO, "\n", 1) < 0) {
        // nothing more to do: the line end is cosmetic
    }
    for (std::size_t i = 0; i < std::size(RestoringSignals); ++i) {
        if (RestoringSignals[i] == signal) {
            ::sigaction(signal, &g_previousActions[i], nullptr);
        }
    }
    // Delivered as before once this handler returns: the default action ends
    // (or stops) the program, a handler of the program runs.
    ::raise(signal);
}

// Echo off on standard input for its lifetime; the settings come back at
// the end and also when one of RestoringSignals arrives meanwhile (Ctrl-C at
// the prompt must not leave the shell without echo).
class EchoOff {
public:
    EchoOff()
    {
        if (!stdinIsTerminal() || ::tcgetattr(STDIN_FILENO, &g_savedTerminal) != 0) {
            return;
        }
        struct sigaction action {};
        action.sa_handler = &restoreTerminalAndPassOn;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(RestoringSignals); ++i) {
            ::sigaction(RestoringSignals[i], &action, &g_previousActions[i]);
        }
        termios quiet = g_savedTerminal;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        m_active = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
        if (!m_active) {
            restoreHandlers();
        }
    }
    ~EchoOff()
    {
        if (!m_active) {
            return;
        }
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
        restoreHandlers();
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

    [[nodiscard]] bool active() const { return m_active; }

private:
    static void restoreHandlers()
    {
        for (std::size_t i = 0; i < std::size(RestoringSignals); ++i) {
            ::sigaction(RestoringSignals[i], &g_previousActions[i], nullptr);
        }
    }

    bool m_active = false;
};

} // namespace

std::optional<std::string> askSecret(const std::string& prompt)
{
    std::optional<std::string> line;
    {
        const EchoOff echoOff;
        line = askLine(prompt);
        if (echoOff.active()) {
            std::cerr << '\n';
        }
    }
    return line;
}

} // namespace platform

namespace platform {

namespace {

// Length of the well-formed UTF-8 sequence at text[i] (0 when it is not one).
std::size_t utf8Length(std::string_view text, std::size_t i)
{
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = b(i);
    std::size_t n = 0;
    unsigned lowest = 0;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        lowest = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        lowest = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        lowest = 0x10000;
    } else {
        return 0;
    }
    if (i + n > text.size()) {
        return 0;
    }
    unsigned cp = c & (0x7Fu >> n);
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (b(i + k) & 0x3Fu);
    }
    if (cp < lowest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || (cp >= 0x80 && cp <= 0x9F)) {
        return 0; // overlong, out of range, a surrogate, or a C1 control
    }
    return n;
}

} // namespace

std::string escapeControlChars(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        const std::size_t n = c >= 0x80 ? utf8Length(text, i) : 0;
        if (n > 0) {
            out.append(text.substr(i, n));
            i += n;
            continue;
        }
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\x%02X", c);
        out += buf;
        ++i;
    }
    return out;
}

} // namespace platform
