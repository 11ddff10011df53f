// SPDX-License-Identifier: GPL-3.0-or-later
// File-name helpers and the well-known folders of the program.
#include "platform/paths.h"

#include "platform/errors.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// Position just after the last "/", 0 when there is none.
std::string::size_type fileNameStart(const std::string& fileName)
{
    const std::string::size_type slash = fileName.rfind(PathDelim);
    return slash == std::string::npos ? 0 : slash + 1;
}

// Position of the extension's dot, npos when the file-name part has none.
std::string::size_type extensionStart(const std::string& fileName)
{
    const std::string::size_type dot = fileName.rfind('.');
    // A dot before the last "/" belongs to a folder name: for "/a.b/c" the dot at 2 lies before
    // the name start 5, so there is no extension.
    return dot == std::string::npos || dot < fileNameStart(fileName) ? std::string::npos : dot;
}

// Value of an environment variable; "" when unset.
std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

} // namespace

std::string homeFolder()
{
    std::string home = environment("HOME");
    if (!home.empty()) {
        return home;
    }
    // This is reached only when HOME is unset or empty; when the lookup fails or finds no entry,
    // home stays empty.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
        home = found->pw_dir;
    }
    return home;
}

std::string extractFilePath(const std::string& fileName)
{
    return fileName.substr(0, fileNameStart(fileName));
}

std::string extractFileName(const std::string& fileName)
{
    return fileName.substr(fileNameStart(fileName));
}

std::string extractFileDir(const std::string& fileName)
{
    return excludeTrailingPathDelimiter(extractFilePath(fileName));
}

std::string extractFileExt(const std::string& fileName)
{
    const std::string::size_type dot = extensionStart(fileName);
    return dot == std::string::npos ? std::string() : fileName.substr(dot);
}

std::string changeFileExt(const std::string& fileName, const std::string& extension)
{
    const std::string::size_type dot = extensionStart(fileName);
    return (dot == std::string::npos ? fileName : fileName.substr(0, dot)) + extension;
}

std::string includeTrailingPathDelimiter(const std::string& path)
{
    if (path.empty() || path.back() == PathDelim) {
        return path;
    }
    return path + PathDelim;
}

std::string excludeTrailingPathDelimiter(const std::string& path)
{
    const std::string::size_type last = path.find_last_not_of(PathDelim);
    if (last == std::string::npos) {
        return path.empty() ? path : std::string(1, PathDelim);
    }
    return path.substr(0, last + 1);
}

bool isAbsolutePath(const std::string& path)
{
    return !path.empty() && path.front() == PathDelim;
}

std::string joinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty()) {
        return name;
    }
    // For the name "//etc", start is 2 and "etc" is appended; a name made of "/" only adds nothing
    // after the folder's trailing "/".
    const std::string::size_type start = name.find_first_not_of(PathDelim);
    return includeTrailingPathDelimiter(folder) + (start == std::string::npos ? std::string() : name.substr(start));
}

std::string programPath()
{
    std::vector<char> buffer(4096);
    for (;;) {
        // readlink writes no terminating zero and returns the number of bytes it stored, so that
        // length marks where the text ends.
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            const int err = errno;
            throw Exception("Cannot determine the program folder. " + errnoText(err));
        }
        // A length equal to the buffer size may mean the target was cut short, so only a shorter
        // result is accepted; 4096 grows to 8192, and so on.
        if (static_cast<std::size_t>(length) < buffer.size()) {
            return std::string(buffer.data(), static_cast<std::size_t>(length));
        }
        buffer.resize(buffer.size() * 2); // the link may have been cut short
    }
}

std::string programFolder()
{
    return extractFilePath(programPath());
}

std::string currentFolder()
{
    std::vector<char> buffer(4096);
    // getcwd fails with ERANGE when the buffer is too small; that case doubles the buffer and
    // tries again, while any other error throws.
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        const int err = errno;
        if (err != ERANGE) {
            throw Exception("Cannot determine the current folder. " + errnoText(err));
        }
        buffer.resize(buffer.size() * 2);
    }
    return std::string(buffer.data());
}

std::string tempFolder()
{
    const std::string folder = environment("TMPDIR");
    return includeTrailingPathDelimiter(folder.empty() ? std::string("/tmp") : folder);
}

std::string appDataFolder()
{
    const std::string config = environment("XDG_CONFIG_HOME");
    // A relative or empty XDG_CONFIG_HOME is ignored and the default under the home folder is
    // used.
    if (isAbsolutePath(config)) {
        return includeTrailingPathDelimiter(config);
    }
    // With an empty home folder, joinPath returns ".config" unchanged, so the result is the
    // relative ".config/".
    return joinPath(homeFolder(), ".config") + PathDelim;
}

std::string userDataFolder()
{
    const std::string data = environment("XDG_DATA_HOME");
    if (isAbsolutePath(data)) {
        return includeTrailingPathDelimiter(data);
    }
    // This follows the same fallback rule as appDataFolder; an empty home folder gives the
    // relative ".local/share/".
    return joinPath(joinPath(homeFolder(), ".local"), "share") + PathDelim;
}

std::string createTempFile(const std::string& folder, const std::string& prefix)
{
    std::string pattern = includeTrailingPathDelimiter(folder) + prefix + "XXXXXX";
    // mkstemp replaces the six trailing X characters of pattern in place, which is why the
    // writable data() buffer is passed and pattern itself is returned.
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
        const int err = errno;
        throw EFCreateError("Cannot create a temporary file in the folder \"" + folder + "\". " + errnoText(err), err);
    }
    // Only the name is handed back; the descriptor is closed at once, so the caller opens the file
    // again by that name.
    close(fd);
    return pattern;
}

} // namespace platform
