// SPDX-License-Identifier: GPL-3.0-or-later
// Apache httpd with mod_dav for the WebDAV tests: started on 127.0.0.1 with
// its own configuration, TLS certificate (made by the test, for the address
// 127.0.0.1 only) and Basic-auth user file in a folder of its own (never the
// system's configuration). One HTTPS and one plain HTTP port serve the same
// folders:
//   /ablage/   a normal WebDAV folder
//   /ohne-move/ the same folder as /ablage/, but MOVE is refused (403)
//   /klein/    refuses request bodies over 4 KiB (413)
// Started by root, the server's workers run as "nobody": the served folders
// belong to that user, and files the test lays there go through put().
//
// CutProxy: a loopback TCP relay in front of a port that closes a
// connection after it has passed a number of bytes towards the server.
#pragma once

#include "tests/transfer/server_process.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace transfer_testing {

class ApacheTestServer {
public:
    // Why the server cannot run here ("" when it can): apache2, its modules
    // or htpasswd missing.
    [[nodiscard]] static std::string missingPrograms();

    // Throws std::runtime_error when it does not come up.
    ApacheTestServer();
    ~ApacheTestServer();
    ApacheTestServer(const ApacheTestServer&) = delete;
    ApacheTestServer& operator=(const ApacheTestServer&) = delete;

    [[nodiscard]] std::uint16_t tlsPort() const { return m_tlsPort; }
    [[nodiscard]] std::uint16_t plainPort() const { return m_plainPort; }
    // The server's certificate (PEM): the CA file that trusts it.
    [[nodiscard]] std::string certificate() const { return m_folder + "/cert.pem"; }
    [[nodiscard]] static std::string user() { return "sicherung"; }
    [[nodiscard]] static std::string password() { return "Dav-Geheim-17"; }
    // The file system folder behind the URL path folder ("ablage", ...).
    [[nodiscard]] std::string served(const std::string& folder) const { return m_folder + "/store/" + folder; }
    // Writes a file below the served folders (relative to "store/"), owned
    // by the server's user; returns its path.
    std::string put(const std::string& relative, const std::string& content) const;

private:
    void stop();

    std::string m_folder;
    ServerProcess m_process;
    std::uint16_t m_tlsPort = 0;
    std::uint16_t m_plainPort = 0;
};

class CutProxy {
public:
    // Relays 127.0.0.1:port() to 127.0.0.1:upstream. Connections are cut
    // after cutAfterBytes sent towards the server: only the first one when
    // everyConnection is false, else each.
    CutProxy(std::uint16_t upstream, std::uint64_t cutAfterBytes, bool everyConnection);
    ~CutProxy();
    CutProxy(const CutProxy&) = delete;
    CutProxy& operator=(const CutProxy&) = delete;

    [[nodiscard]] std::uint16_t port() const { return m_port; }
    [[nodiscard]] int cuts() const { return m_cuts.load(); }

private:
    void run();

    std::uint16_t m_upstream;
    std::uint64_t m_cutAfter;
    bool m_every;
    int m_listener = -1;
    int m_stop[2] = {-1, -1};
    std::uint16_t m_port = 0;
    std::atomic<int> m_cuts{0};
    std::thread m_thread;
};

} // namespace transfer_testing
