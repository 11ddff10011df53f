// SPDX-License-Identifier: GPL-3.0-or-later
// Servers for the upload tests, all on 127.0.0.1 and a free port:
// a real FTP server (pyftpdlib, run by ftp_server.py in a child process),
// a listener that never greets, and a port nobody listens on.
#pragma once

#include "tests/transfer/server_process.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace transfer_testing {

struct FtpServerOptions {
    std::string user = "sicherung";
    std::string password = "Geheim-Passwort-42";
    bool refuseChmod = false;   // SITE CHMOD answered with 550
    bool stallData = false;     // data connections accepted, never read
    bool noMlsd = false;        // MLSD unknown (500): listings through LIST
    std::string tlsCertificate; // PEM with certificate and key: TLS required
};

class FtpTestServer {
public:
    // Empty when no Python with pyftpdlib is installed.
    [[nodiscard]] static std::string pythonWithPyftpdlib();

    // Starts the server with home as the user's folder; the command log
    // goes to commandLog. Throws std::runtime_error when it does not come up.
    FtpTestServer(const std::string& home, const std::string& commandLog, const FtpServerOptions& options);
    ~FtpTestServer();
    FtpTestServer(const FtpTestServer&) = delete;
    FtpTestServer& operator=(const FtpTestServer&) = delete;

    [[nodiscard]] std::uint16_t port() const { return m_port; }
    // The command lines received so far (PASS masked by the server).
    [[nodiscard]] std::vector<std::string> commands() const;

private:
    std::string m_commandLog;
    std::uint16_t m_port = 0;
    ServerProcess m_process;
};

// A listening socket that is never accepted from: connecting succeeds (the
// kernel completes it) but no greeting ever comes.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    [[nodiscard]] std::uint16_t port() const { return m_port; }

private:
    std::uint16_t m_port = 0; // before m_socket: set while m_socket is initialised
    int m_socket = -1;
};

// A loopback port with nothing listening on it (bound once, then released).
[[nodiscard]] std::uint16_t unusedPort();
// A loopback TCP socket bound to a free port (returned in port); listening
// when backlog > 0. Throws std::runtime_error.
[[nodiscard]] int boundLoopbackSocket(int backlog, std::uint16_t& port);
// True when something on 127.0.0.1 accepts a connection on port.
[[nodiscard]] bool acceptsConnections(std::uint16_t port);

} // namespace transfer_testing
