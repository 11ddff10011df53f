// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/transfer/server_process.h"

#include "tests/support/temp_dir.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace transfer_testing {

ServerProcess::~ServerProcess()
{
    // Stopping here means a test that returns or throws never leaves its server running.
    stop();
}

void ServerProcess::start(const std::vector<std::string>& arguments, ServerOutput output)
{
    // A child still running from an earlier start is stopped first, so start also serves as a
    // restart.
    stop();
    // execvp wants mutable char* arrays ending in nullptr, so the arguments are copied and their
    // buffers pointed to. fork gives the child its own copy of them.
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv;
    for (std::string& argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    m_pid = ::fork();
    if (m_pid < 0) {
        m_pid = -1;
        throw std::runtime_error("fork failed");
    }
    if (m_pid == 0) {
        // A test program that dies takes the server with it. The server
        // writes nothing into the test's output: a runner waiting for its
        // end would wait for the server too.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If execvp fails, _exit(127) ends the child without running the parent's destructors, and
        // waitUntil then sees it end.
        const int quiet = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        ::dup2(quiet, STDIN_FILENO);
        ::dup2(output.out >= 0 ? output.out : quiet, STDOUT_FILENO);
        ::dup2(output.error >= 0 ? output.error : quiet, STDERR_FILENO);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
}

void ServerProcess::waitUntil(const std::function<bool()>& ready, int attempts, const std::string& name,
                              const std::string& logFile)
{
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (ready())
            return;
        int status = 0;
        // WNOHANG polls without blocking. Reaping the child here sets m_pid to -1, so stop has
        // nothing left to signal.
        if (m_pid > 0 && ::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            throw std::runtime_error(name + " ended at its start: " + readText(logFile));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    stop();
    throw std::runtime_error(name + " did not start: " + readText(logFile));
}

void ServerProcess::stop()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        // waitpid is repeated only when a signal interrupts it. It reaps the child, so no zombie
        // is left.
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
    }
}

std::string readText(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    // A file that cannot be opened gives nothing to copy, so the result is "".
    text << in.rdbuf();
    return text.str();
}

void runOrThrow(const std::string& command)
{
    std::string output;
    // 2>&1 puts the command's error messages into the exception text.
    if (testing_support::runCommand(command + " 2>&1", &output) != 0)
        throw std::runtime_error(command + ": " + output);
}

} // namespace transfer_testing
