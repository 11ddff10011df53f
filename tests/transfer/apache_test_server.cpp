// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/transfer/apache_test_server.h"

#include "tests/support/temp_dir.h"
#include "tests/transfer/ftp_test_server.h"
#include "tests/transfer/server_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace transfer_testing {

namespace {

// These tools are looked up only at these fixed paths, never through PATH.
constexpr const char* Apache = "/usr/sbin/apache2";
constexpr const char* Modules = "/usr/lib/apache2/modules";
constexpr const char* Htpasswd = "/usr/bin/htpasswd";

// Root hands the served folders to the workers' user.
void handOver(const std::string& path)
{
    // The workers switch to nobody only under root (see the User line in the configuration). An
    // unprivileged run therefore keeps the test user as owner and needs no chown.
    if (::geteuid() != 0)
        return;
    // A missing nobody account or a failed chown throws, because the workers could not write into
    // the served folders otherwise.
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr || ::chown(path.c_str(), nobody->pw_uid, nobody->pw_gid) != 0)
        throw std::runtime_error("cannot hand " + path + " to nobody");
}

} // namespace

std::string ApacheTestServer::missingPrograms()
{
    // The checks run in order and the first missing piece is the one reported. Only these four
    // module files are checked, although the configuration loads more.
    if (::access(Apache, X_OK) != 0)
        return "apache2 is not installed (scripts/install-deps.sh installs apache2)";
    if (::access(Htpasswd, X_OK) != 0)
        return "htpasswd is not installed (scripts/install-deps.sh installs apache2-utils)";
    for (const char* module : {"mod_dav.so", "mod_dav_fs.so", "mod_ssl.so", "mod_auth_basic.so"}) {
        if (::access((std::string(Modules) + "/" + module).c_str(), R_OK) != 0)
            return std::string("the Apache module ") + module + " is missing";
    }
    return {};
}

ApacheTestServer::ApacheTestServer()
{
    const std::string missing = missingPrograms();
    if (!missing.empty())
        throw std::runtime_error(missing);
    // Unlike TempDir, this folder always sits under /tmp. stop() removes it, not a guard object.
    std::string pattern = "/tmp/kastello-apache-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    m_folder = pattern;
    // The workers (nobody when started by root) must reach the served
    // folders and the lock folder.
    ::chmod(m_folder.c_str(), 0755);
    // DocumentRoot is store, so store/ablage and store/klein are the URL folders /ablage/ and
    // /klein/. The lock folder holds the mutex files and the DAV lock database that the
    // configuration names.
    for (const char* folder : {"/store", "/store/ablage", "/store/klein", "/lock"}) {
        const std::string path = m_folder + folder;
        ::mkdir(path.c_str(), 0755);
        handOver(path);
    }
    runOrThrow(
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj '/CN=Kastello Test' "
        "-addext 'subjectAltName=IP:127.0.0.1' -keyout '" +
        m_folder + "/key.pem' -out '" + m_folder + "/cert.pem'");
    // htpasswd -c creates the user file and -i reads the password from stdin. printf '%s' sends it
    // without a trailing newline, and shellQuoted keeps any quote characters in it literal.
    runOrThrow("printf '%s' " + testing_support::shellQuoted(password()) + " | " + Htpasswd + " -ic '" + m_folder +
               "/users' " + user());
    ::chmod((m_folder + "/users").c_str(), 0644);

    // Two separate calls give two distinct free ports. Each probe socket is already closed when
    // the server binds them.
    m_tlsPort = unusedPort();
    m_plainPort = unusedPort();
    const std::string& f = m_folder;
    std::ofstream config(f + "/httpd.conf", std::ios::trunc);
    config << "ServerRoot " << f << "\nServerName 127.0.0.1\nListen 127.0.0.1:" << m_tlsPort
           << "\nListen 127.0.0.1:" << m_plainPort << "\nPidFile " << f << "/httpd.pid\nErrorLog " << f
           << "/error.log\nLogLevel warn\nMutex file:" << f << "/lock default\nDavLockDB " << f
           << "/lock/davlock\nDocumentRoot " << f << "/store\n";
    // The group is written as a number after '#'. It comes from nobody's entry, or is 65534 when
    // getpwnam finds no such user.
    if (::geteuid() == 0)
        config << "User nobody\nGroup #" << (::getpwnam("nobody") != nullptr ? ::getpwnam("nobody")->pw_gid : 65534)
               << "\n";
    // Each name yields both the symbol and the file name. For example, "dav_fs" becomes LoadModule
    // dav_fs_module <Modules>/mod_dav_fs.so.
    for (const char* module : {"mpm_event", "authz_core", "authz_user", "authn_core", "authn_file", "auth_basic", "dav",
                               "dav_fs", "ssl", "socache_shmcb", "alias"})
        config << "LoadModule " << module << "_module " << Modules << "/mod_" << module << ".so\n";
    // Only the TLS port's virtual host turns SSL on, and the plain port serves the same folders
    // without it. The Alias points /ohne-move at store/ablage and denies MOVE there. The klein
    // Directory caps request bodies at 4096 bytes.
    config << "<VirtualHost 127.0.0.1:" << m_tlsPort << ">\n  SSLEngine on\n  SSLCertificateFile " << f
           << "/cert.pem\n  SSLCertificateKeyFile " << f << "/key.pem\n</VirtualHost>\n"
           << "<Directory " << f << "/store>\n  Dav On\n  AuthType Basic\n  AuthName Kastello\n  AuthUserFile " << f
           << "/users\n  Require valid-user\n</Directory>\n"
           << "Alias /ohne-move " << f << "/store/ablage\n"
           << "<Location /ohne-move>\n  <Limit MOVE>\n    Require all denied\n  </Limit>\n</Location>\n"
           << "<Directory " << f << "/store/klein>\n  LimitRequestBody 4096\n</Directory>\n";
    // Closing flushes the file, so the server reads the complete configuration when it starts.
    config.close();

    try {
        // -DFOREGROUND keeps the server in the started child instead of detaching, so m_process
        // controls the real server.
        m_process.start({Apache, "-f", f + "/httpd.conf", "-DFOREGROUND"});
        // Startup counts as done only once both listeners accept connections. The error log path
        // goes along to waitUntil.
        m_process.waitUntil([this] { return acceptsConnections(m_tlsPort) && acceptsConnections(m_plainPort); }, 200,
                            "apache2", f + "/error.log");
    } catch (...) {
        // A constructor that throws gets no destructor call, so stop() must run here to end the
        // child and remove the folder.
        stop();
        throw;
    }
}

ApacheTestServer::~ApacheTestServer()
{
    stop();
}

void ApacheTestServer::stop()
{
    m_process.stop();
    // The process is stopped first, so the server no longer uses its files when they go. Clearing
    // m_folder makes a second call, from the destructor after this one, remove nothing.
    if (!m_folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
        m_folder.clear();
    }
}

std::string ApacheTestServer::put(const std::string& relative, const std::string& content) const
{
    const std::string path = m_folder + "/store/" + relative;
    // The parent folders of relative must already exist, because none are created here. handOver
    // then gives the new file to nobody when running as root.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    handOver(path);
    return path;
}

CutProxy::CutProxy(std::uint16_t upstream, std::uint64_t cutAfterBytes, bool everyConnection)
    : m_upstream(upstream), m_cutAfter(cutAfterBytes), m_every(everyConnection)
{
    // Backlog 8; m_port receives the free port the kernel chose.
    m_listener = boundLoopbackSocket(8, m_port);
    // m_stop is a self-pipe. The destructor writes one byte to m_stop[1], and the poll in run()
    // wakes on m_stop[0] and leaves the loop.
    if (::pipe2(m_stop, O_CLOEXEC) != 0) {
        ::close(m_listener);
        throw std::runtime_error("pipe failed");
    }
    // The thread starts last, after every member that run() reads has been set.
    m_thread = std::thread([this] { run(); });
}

CutProxy::~CutProxy()
{
    // The byte only asks run() to end. The descriptors are closed after join, because run() polls
    // them until it returns.
    const char stop = 1;
    (void)::write(m_stop[1], &stop, 1);
    m_thread.join();
    ::close(m_stop[0]);
    ::close(m_stop[1]);
    ::close(m_listener);
}

void CutProxy::run()
{
    // One relayed connection: the accepted client socket, its own upstream socket, the bytes
    // already passed towards the server, and whether this link gets cut.
    struct Link {
        int client = -1;
        int server = -1;
        std::uint64_t forwarded = 0;
        bool cutting = false;
    };
    std::vector<Link> links;
    // armed decides whether the next accepted link is cut. It starts true, so the first link
    // always is. After each successful accept it becomes m_every, so with false only the first
    // link is ever cut.
    bool armed = true;
    const auto closeLink = [](Link& link) {
        ::close(link.client);
        ::close(link.server);
        link.client = link.server = -1;
    };
    // send may take only part of the data, so the loop repeats until all of it went out.
    // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE. A zero or negative
    // result yields false.
    const auto sendAll = [](int fd, const char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            data += sent;
            size -= static_cast<std::size_t>(sent);
        }
        return true;
    };
    std::array<char, 16384> buffer{};
    for (;;) {
        // The poll list is rebuilt every turn: entry 0 is the stop pipe, entry 1 the listener,
        // then link i's client and server at 2+2i and 3+2i, as read below.
        std::vector<pollfd> fds = {{m_stop[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
        for (const Link& link : links) {
            fds.push_back({link.client, POLLIN, 0});
            fds.push_back({link.server, POLLIN, 0});
        }
        // The 1000 ms timeout only leads to a rebuilt list. EINTR goes round again, and any other
        // poll error ends the relay.
        if (::poll(fds.data(), fds.size(), 1000) < 0 && errno != EINTR)
            break;
        if (fds[0].revents != 0)
            break;
        // A link pushed below has no entries in fds yet, so the loop may only visit the links that
        // existed when fds was built.
        const std::size_t polled = links.size(); // a link accepted now is polled next time
        if ((fds[1].revents & POLLIN) != 0) {
            Link link;
            link.client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            link.server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(m_upstream);
            // When accept, socket or connect fails, both ends are closed. The failed attempt does
            // not use up armed.
            if (link.client < 0 || link.server < 0 ||
                ::connect(link.server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                closeLink(link);
            } else {
                link.cutting = armed;
                armed = m_every;
                links.push_back(link);
            }
        }
        for (std::size_t i = 0; i < polled; ++i) {
            Link& link = links[i];
            const short fromClient = fds[2 + 2 * i].revents;
            const short fromServer = fds[3 + 2 * i].revents;
            if (fromClient != 0 && link.client >= 0) {
                const ssize_t got = ::recv(link.client, buffer.data(), buffer.size(), 0);
                if (got <= 0) {
                    closeLink(link);
                    continue;
                }
                std::size_t pass = static_cast<std::size_t>(got);
                // Example: with m_cutAfter 100, forwarded 90 and got 30, 120 >= 100, so pass
                // becomes 10; those 10 bytes go out, m_cuts rises and the link closes. A sum of
                // exactly 100 passes all bytes and still cuts.
                const bool cut = link.cutting && link.forwarded + pass >= m_cutAfter;
                if (cut)
                    pass = static_cast<std::size_t>(m_cutAfter - link.forwarded);
                if (!sendAll(link.server, buffer.data(), pass) || cut) {
                    if (cut)
                        ++m_cuts;
                    closeLink(link);
                    continue;
                }
                link.forwarded += pass;
            }
            if (fromServer != 0 && link.server >= 0) {
                const ssize_t got = ::recv(link.server, buffer.data(), buffer.size(), 0);
                // Server-to-client data is only relayed and never cut. A failure either way closes
                // both ends.
                if (got <= 0 || !sendAll(link.client, buffer.data(), static_cast<std::size_t>(got)))
                    closeLink(link);
            }
        }
        // Closed links are dropped only after the loop, so the positions in fds match links
        // throughout it.
        std::erase_if(links, [](const Link& link) { return link.client < 0; });
    }
    // Links still open when the stop byte arrives or poll fails are closed here.
    for (Link& link : links)
        closeLink(link);
}

} // namespace transfer_testing
