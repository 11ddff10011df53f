// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/transfer/sshd_test_server.h"

#include "tests/support/temp_dir.h"
#include "tests/transfer/ftp_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace transfer_testing {

namespace {

std::string readText(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void run(const std::string& command)
{
    std::string output;
    if (testing_support::runCommand(command + " 2>&1", &output) != 0)
        throw std::runtime_error(command + ": " + output);
}

} // namespace

std::string SshdTestServer::sshdProgram()
{
    // sshd must be started by its absolute path.
    return ::access("/usr/sbin/sshd", X_OK) == 0 ? "/usr/sbin/sshd" : "";
}

std::string SshdTestServer::user()
{
    const passwd* entry = ::getpwuid(::getuid());
    return entry != nullptr ? entry->pw_name : "";
}

SshdTestServer::SshdTestServer(const std::string& folder) : m_folder(folder)
{
    if (sshdProgram().empty())
        throw std::runtime_error("openssh-server is not installed");
    if (::access((m_folder + "/host_key").c_str(), F_OK) != 0) {
        run("ssh-keygen -q -t ed25519 -N '' -C test-host -f '" + m_folder + "/host_key'");
        run("ssh-keygen -q -t ed25519 -N '' -C test-client -f '" + m_folder + "/client_key'");
        run("cp '" + m_folder + "/client_key.pub' '" + m_folder + "/authorized_keys'");
    }
    m_port = unusedPort();
    start();
}

SshdTestServer::~SshdTestServer()
{
    stop();
}

void SshdTestServer::start()
{
    // Started by root, sshd insists on its privilege separation folder (an
    // empty folder that the system's service would create at its start).
    if (::geteuid() == 0)
        ::mkdir("/run/sshd", 0755);
    std::ofstream(m_folder + "/sshd_config", std::ios::trunc)
        << "ListenAddress 127.0.0.1:" << m_port << "\nHostKey " << m_folder << "/host_key\nPidFile " << m_folder
        << "/sshd.pid\nAuthorizedKeysFile " << m_folder
        << "/authorized_keys\nStrictModes no\nUsePAM no\nPermitRootLogin yes\nPasswordAuthentication yes\n"
           "KbdInteractiveAuthentication no\nMaxAuthTries 3\nSubsystem sftp internal-sftp\nLogLevel ERROR\n";
    const std::string program = sshdProgram();
    const std::string config = m_folder + "/sshd_config";
    const std::string log = m_folder + "/sshd.log";
    m_pid = ::fork();
    if (m_pid < 0)
        throw std::runtime_error("fork failed");
    if (m_pid == 0) {
        ::execl(program.c_str(), program.c_str(), "-D", "-e", "-f", config.c_str(), "-E", log.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (acceptsConnections(m_port))
            return;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            throw std::runtime_error("sshd ended at its start: " + readText(log));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    stop();
    throw std::runtime_error("sshd did not start: " + readText(log));
}

void SshdTestServer::stop()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
    }
}

std::string SshdTestServer::knownHostsLine() const
{
    std::istringstream key(readText(m_folder + "/host_key.pub"));
    std::string type;
    std::string blob;
    key >> type >> blob;
    return "[127.0.0.1]:" + std::to_string(m_port) + " " + type + " " + blob + "\n";
}

std::string SshdTestServer::fingerprint() const
{
    std::string output;
    testing_support::runCommand("ssh-keygen -l -E sha256 -f '" + m_folder + "/host_key.pub'", &output);
    std::istringstream fields(output);
    std::string bits;
    std::string print;
    fields >> bits >> print;
    return print;
}

void SshdTestServer::changeHostKey()
{
    stop();
    ::unlink((m_folder + "/host_key").c_str());
    ::unlink((m_folder + "/host_key.pub").c_str());
    run("ssh-keygen -q -t ed25519 -N '' -C test-host -f '" + m_folder + "/host_key'");
    start();
}

} // namespace transfer_testing
