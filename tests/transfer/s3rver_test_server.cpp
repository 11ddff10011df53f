// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/transfer/s3rver_test_server.h"

#include "tests/support/temp_dir.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace transfer_testing {

namespace {

// The s3rver package folder: KASTELLO_S3RVER_MODULE from the environment,
// else where scripts/install-deps.sh installs it.
std::string s3rverModule()
{
    const char* fromEnvironment = std::getenv("KASTELLO_S3RVER_MODULE");
    return fromEnvironment != nullptr && *fromEnvironment != '\0' ? fromEnvironment : KASTELLO_S3RVER_MODULE;
}

std::string readText(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

std::string S3rverTestServer::missing()
{
    if (!testing_support::haveProgram("node"))
        return "node is not installed (scripts/install-deps.sh installs nodejs)";
    if (!fs::exists(s3rverModule() + "/package.json"))
        return "s3rver is not installed in " + s3rverModule() + " (scripts/install-deps.sh installs it)";
    return {};
}

S3rverTestServer::S3rverTestServer(const std::string& folder, bool tls) : m_folder(folder), m_tls(tls)
{
    fs::create_directories(m_folder + "/data");
    const std::string key = m_folder + "/key.pem";
    if (m_tls) {
        std::string output;
        if (testing_support::runCommand("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=kastello-test "
                                        "-addext subjectAltName=IP:127.0.0.1 -keyout " +
                                            testing_support::shellQuoted(key) + " -out " +
                                            testing_support::shellQuoted(caFile()) + " 2>&1",
                                        &output) != 0)
            throw std::runtime_error("openssl cannot make a certificate: " + output);
    }
    const std::string certificate = caFile();
    const std::string module = s3rverModule();
    const std::string data = m_folder + "/data";
    const std::string bucketName = bucket();
    const std::string requestLog = m_folder + "/requests.log";
    const std::string output = m_folder + "/server.log";
    m_pid = ::fork();
    if (m_pid < 0)
        throw std::runtime_error("fork failed");
    if (m_pid == 0) {
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (out >= 0) {
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
        }
        ::execlp("node", "node", KASTELLO_S3_SERVER_SCRIPT, module.c_str(), data.c_str(), bucketName.c_str(),
                 requestLog.c_str(), m_tls ? key.c_str() : static_cast<char*>(nullptr), certificate.c_str(),
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const std::string marker = "listening on 127.0.0.1:";
    for (int attempt = 0; attempt < 600; ++attempt) {
        const std::string text = readText(output);
        const std::size_t at = text.find(marker);
        if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
            m_port = static_cast<std::uint16_t>(std::stoul(text.substr(at + marker.size())));
            return;
        }
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            throw std::runtime_error("s3rver ended at its start: " + readText(output));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error("s3rver did not start: " + readText(output));
}

S3rverTestServer::~S3rverTestServer()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

std::string S3rverTestServer::endpoint() const
{
    return (m_tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(m_port);
}

std::string S3rverTestServer::objectFile(const std::string& key) const
{
    return m_folder + "/data/" + bucket() + "/" + key + "._S3rver_object";
}

std::vector<std::string> S3rverTestServer::pendingUploads() const
{
    std::vector<std::string> keys;
    const fs::path folder = m_folder + "/data/" + bucket() + "/._S3rver_uploads";
    if (!fs::exists(folder))
        return keys;
    for (const auto& upload : fs::directory_iterator(folder)) {
        // A part whose data were still arriving when its upload was aborted
        // may leave a folder without the upload's key behind: no pending
        // upload, and the server does not list it as one.
        if (!fs::exists(upload.path() / "key"))
            continue;
        keys.push_back(readText((upload.path() / "key").string()));
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

void S3rverTestServer::addPendingUpload(const std::string& key, const std::string& uploadId) const
{
    const fs::path folder = m_folder + "/data/" + bucket() + "/._S3rver_uploads/" + uploadId;
    fs::create_directories(folder);
    std::ofstream((folder / "key").string(), std::ios::binary) << key;
    std::ofstream((folder / "metadata").string(), std::ios::binary) << "{}";
    std::ofstream((folder / "1").string(), std::ios::binary) << "ein Teil";
}

void S3rverTestServer::cutConnectionsAtPart(int number) const
{
    std::ofstream(m_folder + "/cut-part", std::ios::trunc) << number;
}

std::vector<std::string> S3rverTestServer::requests() const
{
    std::vector<std::string> lines;
    std::istringstream text(readText(m_folder + "/requests.log"));
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    return lines;
}

std::size_t S3rverTestServer::requestsContaining(const std::string& text) const
{
    const std::vector<std::string> lines = requests();
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [&text](const std::string& line) { return line.find(text) != std::string::npos; }));
}

} // namespace transfer_testing
