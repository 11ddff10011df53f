// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/transfer/ftp_test_server.h"

#include "tests/support/temp_dir.h"
#include "tests/transfer/server_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

namespace transfer_testing {

// A loopback TCP socket bound to a free port; listening when backlog > 0.
int boundLoopbackSocket(int backlog, std::uint16_t& port)
{
    // SOCK_CLOEXEC keeps the descriptor out of child server processes.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // sin_port is left 0, so bind picks a free port. getsockname reads it back into address. On
    // any failure the socket is closed before the throw.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || (backlog > 0 && ::listen(fd, backlog) != 0) ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot bind a loopback socket");
    }
    port = ntohs(address.sin_port);
    return fd;
}

// The function-local static runs the probe at most once per process, and its initialisation is
// thread-safe. Later calls return the cached result.
std::string FtpTestServer::pythonWithPyftpdlib()
{
    // Debian's interpreter first: a python3 earlier on PATH (a version
    // manager's) does not see Debian's python3-pyftpdlib.
    static const std::string found = [] {
        // The first candidate that can import pyftpdlib wins. The result is empty when neither
        // can.
        for (const char* candidate : {"/usr/bin/python3", "python3"}) {
            const std::string probe = std::string(candidate) + " -c 'import pyftpdlib' >/dev/null";
            if (testing_support::runCommand(probe) == 0)
                return std::string(candidate);
        }
        return std::string();
    }();
    return found;
}

FtpTestServer::FtpTestServer(const std::string& home, const std::string& commandLog, const FtpServerOptions& options)
    : m_commandLog(commandLog)
{
    const std::string python = pythonWithPyftpdlib();
    if (python.empty())
        throw std::runtime_error("python3-pyftpdlib is not installed");
    std::vector<std::string> arguments = {
        python,       KASTELLO_FTP_SERVER_SCRIPT, "--home",        home,      "--user", options.user,
        "--password", options.password,           "--command-log", commandLog};
    if (options.refuseChmod)
        arguments.emplace_back("--refuse-chmod");
    if (options.noMlsd)
        arguments.emplace_back("--no-mlsd");
    if (options.stallData)
        arguments.emplace_back("--stall-data");
    if (!options.tlsCertificate.empty()) {
        arguments.emplace_back("--tls-certificate");
        arguments.emplace_back(options.tlsCertificate);
    }
    int pipeFds[2];
    // The write end goes to start(). The parent then closes its own copy, so the read below sees
    // end of file if the child exits without printing.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    try {
        m_process.start(arguments, {pipeFds[1], STDERR_FILENO});
    } catch (...) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        throw;
    }
    ::close(pipeFds[1]);

    // The first line on its standard output is the port it listens on.
    std::string line;
    pollfd waitFor{pipeFds[0], POLLIN, 0};
    // The loop reads until a newline, end of file, a read error, or 15000 ms without data. The
    // wait restarts after every chunk.
    while (line.find('\n') == std::string::npos && ::poll(&waitFor, 1, 15000) > 0) {
        char buffer[64];
        const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        line.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipeFds[0]);
    try {
        // stoi takes the leading digits, so "2121\n" gives 2121. A line without a number throws
        // and counts as 0, that is, as not started.
        m_port = static_cast<std::uint16_t>(std::stoi(line));
    } catch (const std::exception&) {
        m_port = 0;
    }
    // The child is stopped before the throw, because the destructor does not run for a constructor
    // that fails.
    if (m_port == 0) {
        m_process.stop();
        throw std::runtime_error("the FTP test server did not start");
    }
}

FtpTestServer::~FtpTestServer() = default;

std::vector<std::string> FtpTestServer::commands() const
{
    std::vector<std::string> lines;
    std::ifstream in(m_commandLog);
    // The log is read fresh on every call, one entry per line as the server wrote it.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Nothing ever calls accept here, so connections finish in the kernel and wait in the backlog of
// 4.
SilentListener::SilentListener() : m_socket(boundLoopbackSocket(4, m_port)) {}

SilentListener::~SilentListener()
{
    ::close(m_socket);
}

bool acceptsConnections(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // A successful connect on loopback means a listener is there. The socket is closed at once,
    // without sending anything.
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

std::uint16_t unusedPort()
{
    std::uint16_t port = 0;
    ::close(boundLoopbackSocket(0, port));
    return port;
}

} // namespace transfer_testing
