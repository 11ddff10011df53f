// SPDX-License-Identifier: GPL-3.0-or-later
// The secret prompt on a real (pseudo) terminal: a signal at the prompt puts
// the echo back before the program ends or its own handler runs.
#include "platform/terminal.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t g_handled = 0;

extern "C" void programHandler(int /*signal*/)
{
    g_handled = 1;
}

bool echoOn(int terminal)
{
    termios settings{};
    return ::tcgetattr(terminal, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
}

// Waits for the child's end; kills it when it does not end within 20 s.
int waitForChild(pid_t child)
{
    int status = 0;
    for (int round = 0; round < 2000; ++round) {
        if (::waitpid(child, &status, WNOHANG) == child) {
            return status;
        }
        ::usleep(10000);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    ADD_FAILURE() << "the prompt did not end";
    return status;
}

TEST(AskSecret, SignalAtThePromptRestoresTheEcho)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_TRUE(echoOn(terminal));

    const struct {
        const char* name;
        int signal;
        bool ownHandler; // the program handles the signal itself
    } cases[] = {
        {"Ctrl-C ends the program", SIGINT, false},
        {"SIGTERM ends the program", SIGTERM, false},
        {"the program's own SIGINT handler still runs", SIGINT, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::dup2(terminal, STDIN_FILENO);
            const int devNull = ::open("/dev/null", O_WRONLY);
            ::dup2(devNull, STDERR_FILENO);
            if (c.ownHandler) {
                struct sigaction action {};
                action.sa_handler = &programHandler;
                sigemptyset(&action.sa_mask);
                ::sigaction(c.signal, &action, nullptr);
            }
            const auto answer = platform::askSecret("Passwort: ");
            ::_exit(g_handled != 0 && !answer ? 3 : 4);
        }
        // The child is at the prompt once the echo is off.
        for (int round = 0; round < 2000 && echoOn(terminal); ++round) {
            ::usleep(10000);
        }
        ASSERT_FALSE(echoOn(terminal)) << "the prompt never switched the echo off";
        ::kill(child, c.signal);
        const int status = waitForChild(child);
        if (c.ownHandler) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
        }
        EXPECT_TRUE(echoOn(terminal));
    }
    ::close(terminal);
    ::close(master);
}

} // namespace
