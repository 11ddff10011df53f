// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/temp_dir.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/wait.h>

namespace testing_support {

namespace fs = std::filesystem;

// mkdtemp fills in the six X characters in place, so templ holds the real folder name afterwards.
// The base is TMPDIR, or /tmp when TMPDIR is unset or empty.
TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/kst-test-XXXXXX";
    if (::mkdtemp(templ.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_path = templ;
}

TempDir::~TempDir()
{
    // Errors go into ec instead of being thrown, because a destructor must not throw. Any error,
    // whether from the walk or from a permissions change, ends the loop, and remove_all still runs
    // after it.
    std::error_code ec;
    // Make everything writable again so read-only test files go too.
    for (auto it = fs::recursive_directory_iterator(m_path, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        // fs::permissions follows symbolic links, so links are skipped to leave their targets
        // alone, which may lie outside the folder.
        if (!it->is_symlink()) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
    }
    fs::remove_all(m_path, ec);
}

std::string TempDir::file(const std::string& relative) const
{
    return m_path + "/" + relative;
}

std::string TempDir::write(const std::string& relative, const std::string& content) const
{
    const std::string full = file(relative);
    // This lets relative name subfolders such as "a/b/c.txt". create_directories throws when it
    // cannot make them.
    fs::create_directories(fs::path(full).parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + full);
    }
    return full;
}

std::string TempDir::link(const std::string& relative, const std::string& target) const
{
    const std::string full = file(relative);
    fs::create_directories(fs::path(full).parent_path());
    fs::create_symlink(target, full);
    return full;
}

std::vector<std::uint8_t> readFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    // Reads the whole file unformatted, so newlines and zero bytes come back exactly as stored.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string readFileText(const std::string& path)
{
    const auto bytes = readFileBytes(path);
    return {bytes.begin(), bytes.end()};
}

std::string shellQuoted(const std::string& text)
{
    std::string out = "'";
    for (const char c : text) {
        // Each single quote becomes close-quote, escaped quote, reopen. For example, it's becomes
        // 'it'\''s', which the shell reads back as it's.
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

int runCommand(const std::string& command, std::string* output)
{
    // The appended 2>&1 sends stderr into the same pipe, so output holds both streams in the order
    // the shell wrote them.
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return -1;
    }
    std::array<char, 4096> buf{};
    std::string out;
    size_t n = 0;
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) {
        out.append(buf.data(), n);
    }
    const int status = ::pclose(pipe);
    if (output != nullptr) {
        *output = out;
    }
    // -1 stands for a failed popen or a shell that ended by a signal. Otherwise this is the
    // command's own exit code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool haveProgram(const std::string& name)
{
    // command -v is a shell builtin that exits with 0 only when it finds name. Its output is
    // discarded, and name goes into the command unquoted.
    return runCommand("command -v " + name + " >/dev/null") == 0;
}

} // namespace testing_support
