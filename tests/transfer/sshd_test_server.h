// SPDX-License-Identifier: GPL-3.0-or-later
// OpenSSH's sshd for the SFTP tests: started as the current user on
// 127.0.0.1 and a free port, with its own configuration, host key and
// authorized_keys in a folder of the test (never the system's sshd or its
// configuration). Only the current user can log in, with the client key
// the server made (key login); password logins are offered but, with no
// password known to the test, always refused.
#pragma once

#include "tests/support/temp_dir.h"
#include "tests/transfer/server_process.h"

#include <cstdint>
#include <memory>
#include <string>

namespace transfer_testing {

class SshdTestServer {
public:
    // The sshd program, or "" when openssh-server is not installed.
    [[nodiscard]] static std::string sshdProgram();

    // Makes host key, client key and configuration in folder (when they are
    // not there yet: a restarted server keeps its key) and starts sshd.
    // Throws std::runtime_error when it does not come up.
    explicit SshdTestServer(const std::string& folder);
    // A server in dir's folder "sshd" whose host key dir's "known_hosts"
    // trusts; dir's folder "ablage" is made for the stored files.
    [[nodiscard]] static std::unique_ptr<SshdTestServer> startIn(const testing_support::TempDir& dir);
    ~SshdTestServer();
    SshdTestServer(const SshdTestServer&) = delete;
    SshdTestServer& operator=(const SshdTestServer&) = delete;

    [[nodiscard]] std::uint16_t port() const { return m_port; }
    [[nodiscard]] static std::string user();
    // The private key that may log in.
    [[nodiscard]] std::string clientKey() const { return m_folder + "/client_key"; }
    // A known-hosts line trusting this server's host key.
    [[nodiscard]] std::string knownHostsLine() const;
    // The host key's fingerprint as ssh-keygen -l shows it ("SHA256:...").
    [[nodiscard]] std::string fingerprint() const;
    // A new host key: the server is restarted with it on the same port.
    void changeHostKey();

private:
    void start();

    std::string m_folder;
    std::uint16_t m_port = 0;
    ServerProcess m_process;
};

} // namespace transfer_testing
