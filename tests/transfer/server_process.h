// SPDX-License-Identifier: GPL-3.0-or-later
// The running program of a test server (sshd, Apache, s3rver, the FTP
// server): started in a child process that ends with the test program,
// waited for until it serves, and stopped (SIGTERM, then waited for) when
// it goes. Its configuration, ports and folders are the server's own.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace transfer_testing {

// Where a server program's standard output and error go: a file
// descriptor of the test program, or /dev/null for -1. Its standard input
// is /dev/null.
struct ServerOutput {
    int out = -1;
    int error = -1;
};

class ServerProcess {
public:
    ServerProcess() = default;
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Starts arguments[0] (found on PATH when it has no "/") with the
    // arguments. Throws std::runtime_error when it cannot be started.
    void start(const std::vector<std::string>& arguments, ServerOutput output = {});
    // Asks ready() every 50 ms, at most attempts times, until it is true.
    // Throws std::runtime_error naming the server and ending with the text
    // of logFile when the program ends first or is not ready in time; it
    // is stopped then.
    void waitUntil(const std::function<bool()>& ready, int attempts, const std::string& name,
                   const std::string& logFile);
    // Ends the program and waits for it; nothing when it does not run.
    void stop();

private:
    pid_t m_pid = -1;
};

// The text of a file, "" when it cannot be read (a log not written yet).
[[nodiscard]] std::string readText(const std::string& path);

// Runs a shell command; throws std::runtime_error with its output when it
// fails.
void runOrThrow(const std::string& command);

} // namespace transfer_testing
