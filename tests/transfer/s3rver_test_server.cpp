// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/transfer/s3rver_test_server.h"

#include "tests/support/temp_dir.h"
#include "tests/transfer/server_process.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace transfer_testing {

namespace {

// The s3rver package folder: KASTELLO_S3RVER_MODULE from the environment,
// else where scripts/install-deps.sh installs it.
std::string s3rverModule()
{
    // A set but empty KASTELLO_S3RVER_MODULE counts as unset, so the path given at build time by
    // the macro of the same name is used then. A non-empty value points the tests at another
    // install without a rebuild.
    const char* fromEnvironment = std::getenv("KASTELLO_S3RVER_MODULE");
    return fromEnvironment != nullptr && *fromEnvironment != '\0' ? fromEnvironment : KASTELLO_S3RVER_MODULE;
}

} // namespace

std::string S3rverTestServer::missing()
{
    // The checks run in a fixed order, node first and then the module's package.json, so the
    // reason names the first thing that is absent.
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
    // The test opens server.log and hands the descriptor to the child as both standard output and
    // standard error. The parent closes its copy right after start, and the child keeps its own
    // through dup2.
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0)
        throw std::runtime_error("cannot create " + output);
    // The script takes its settings by position, so this order must match it. The key and
    // certificate paths are appended only with tls.
    std::vector<std::string> arguments = {"node", KASTELLO_S3_SERVER_SCRIPT, module, data, bucketName, requestLog};
    if (m_tls) {
        arguments.push_back(key);
        arguments.push_back(certificate);
    }
    m_process.start(arguments, {out, out});
    ::close(out);
    const std::string marker = "listening on 127.0.0.1:";
    m_process.waitUntil(
        [&] {
            const std::string text = readText(output);
            const std::size_t at = text.find(marker);
            if (at == std::string::npos || text.find('\n', at) == std::string::npos)
                return false;
            m_port = static_cast<std::uint16_t>(std::stoul(text.substr(at + marker.size())));
            return true;
        },
        600, "s3rver", output);
}

S3rverTestServer::~S3rverTestServer() = default;

std::string S3rverTestServer::endpoint() const
{
    return (m_tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(m_port);
}

std::string S3rverTestServer::objectFile(const std::string& key) const
{
    // For example, key "a/b.zip" maps to <folder>/data/kastello-test/a/b.zip._S3rver_object.
    return m_folder + "/data/" + bucket() + "/" + key + "._S3rver_object";
}

std::vector<std::string> S3rverTestServer::pendingUploads() const
{
    std::vector<std::string> keys;
    // Each subfolder here is one upload, named by its upload id in the layout addPendingUpload
    // makes, with the object key in its file "key". No folder at all means no pending upload, not
    // an error.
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
    // Sorted so tests can compare with a fixed list whatever order the directory yields.
    std::sort(keys.begin(), keys.end());
    return keys;
}

void S3rverTestServer::addPendingUpload(const std::string& key, const std::string& uploadId) const
{
    // Writes the layout pendingUploads reads: a key file, metadata "{}" and one part file "1". A
    // repeated uploadId overwrites the same files.
    const fs::path folder = m_folder + "/data/" + bucket() + "/._S3rver_uploads/" + uploadId;
    fs::create_directories(folder);
    std::ofstream((folder / "key").string(), std::ios::binary) << key;
    std::ofstream((folder / "metadata").string(), std::ios::binary) << "{}";
    std::ofstream((folder / "1").string(), std::ios::binary) << "ein Teil";
}

void S3rverTestServer::cutConnectionsAtPart(int number) const
{
    // Written as text into cut-part in the server's folder; each call replaces the number before
    // it.
    std::ofstream(m_folder + "/cut-part", std::ios::trunc) << number;
}

std::vector<std::string> S3rverTestServer::requests() const
{
    std::vector<std::string> lines;
    // The log is read whole at the time of the call. Before the first request readText yields "",
    // so the list is empty.
    std::istringstream text(readText(m_folder + "/requests.log"));
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    return lines;
}

std::size_t S3rverTestServer::requestsContaining(const std::string& text) const
{
    const std::vector<std::string> lines = requests();
    // Lines are counted, not occurrences, so a line holding text twice counts once.
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [&text](const std::string& line) { return line.find(text) != std::string::npos; }));
}

} // namespace transfer_testing
