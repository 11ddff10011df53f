// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/transfer/sshd_test_server.h"

#include "tests/support/temp_dir.h"
#include "tests/transfer/ftp_test_server.h"
#include "tests/transfer/server_process.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace transfer_testing {

std::string SshdTestServer::sshdProgram()
{
    // sshd must be started by its absolute path.
    return ::access("/usr/sbin/sshd", X_OK) == 0 ? "/usr/sbin/sshd" : "";
}

std::string SshdTestServer::user()
{
    // getpwuid gives null for a uid without an entry; the user is "" then.
    const passwd* entry = ::getpwuid(::getuid());
    return entry != nullptr ? entry->pw_name : "";
}

SshdTestServer::SshdTestServer(const std::string& folder) : m_folder(folder)
{
    if (sshdProgram().empty())
        throw std::runtime_error("openssh-server is not installed");
    // Keys are made only when host_key is absent, so a server started again in the same folder
    // keeps its host key. authorized_keys is a copy of the client's public key, so only that key
    // can log in.
    if (::access((m_folder + "/host_key").c_str(), F_OK) != 0) {
        runOrThrow("ssh-keygen -q -t ed25519 -N '' -C test-host -f '" + m_folder + "/host_key'");
        runOrThrow("ssh-keygen -q -t ed25519 -N '' -C test-client -f '" + m_folder + "/client_key'");
        runOrThrow("cp '" + m_folder + "/client_key.pub' '" + m_folder + "/authorized_keys'");
    }
    // The port is chosen once here and kept, so changeHostKey restarts on the same port.
    m_port = unusedPort();
    start();
}

std::unique_ptr<SshdTestServer> SshdTestServer::startIn(const testing_support::TempDir& dir)
{
    std::filesystem::create_directories(dir.file("sshd"));
    std::filesystem::create_directories(dir.file("ablage"));
    auto server = std::make_unique<SshdTestServer>(dir.file("sshd"));
    dir.write("known_hosts", server->knownHostsLine());
    return server;
}

SshdTestServer::~SshdTestServer() = default;

void SshdTestServer::start()
{
    // Started by root, sshd insists on its privilege separation folder (an
    // empty folder that the system's service would create at its start).
    if (::geteuid() == 0)
        ::mkdir("/run/sshd", 0755);
    // The configuration is rewritten at each start. StrictModes no lets sshd read keys in the
    // test's folder whatever its permissions, and internal-sftp serves SFTP without a separate
    // program.
    std::ofstream(m_folder + "/sshd_config", std::ios::trunc)
        << "ListenAddress 127.0.0.1:" << m_port << "\nHostKey " << m_folder << "/host_key\nPidFile " << m_folder
        << "/sshd.pid\nAuthorizedKeysFile " << m_folder
        << "/authorized_keys\nStrictModes no\nUsePAM no\nPermitRootLogin yes\nPasswordAuthentication yes\n"
           "KbdInteractiveAuthentication no\nMaxAuthTries 3\nSubsystem sftp internal-sftp\nLogLevel ERROR\n";
    const std::string log = m_folder + "/sshd.log";
    // -D keeps sshd in the foreground, so the child that ServerProcess waits for and stops is the
    // server itself. -E sends its log to sshd.log, which waitUntil quotes on failure.
    m_process.start({sshdProgram(), "-D", "-e", "-f", m_folder + "/sshd_config", "-E", log});
    // The server is ready once the port accepts connections; 200 attempts of 50 ms allow 10
    // seconds.
    m_process.waitUntil([this] { return acceptsConnections(m_port); }, 200, "sshd", log);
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
    // ssh-keygen -l prints bits, fingerprint, comment and type, and the second field is taken. The
    // result is "" when the command gave no output.
    fields >> bits >> print;
    return print;
}

void SshdTestServer::changeHostKey()
{
    // The server stops before its key files go. They are unlinked first because ssh-keygen would
    // otherwise ask before overwriting them.
    m_process.stop();
    ::unlink((m_folder + "/host_key").c_str());
    ::unlink((m_folder + "/host_key.pub").c_str());
    runOrThrow("ssh-keygen -q -t ed25519 -N '' -C test-host -f '" + m_folder + "/host_key'");
    start();
}

} // namespace transfer_testing
