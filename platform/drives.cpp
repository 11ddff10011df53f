// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/drives.h"

#include "platform/file_system.h"
#include "platform/paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <limits.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

constexpr const char* kLabelFile = ".volume-label";
constexpr const char* kUuidFile = ".volume-uuid";
constexpr const char* kCapacityFile = ".volume-capacity";

// The nearest existing parent of path, made absolute and free of links.
std::string resolvedExisting(const std::string& path)
{
    // An empty path is treated as the current folder. Each pass strips one trailing component
    // until realpath succeeds. For /media/x/new/dir where only /media/x exists, this returns the
    // resolved /media/x.
    std::string p = path.empty() ? std::string(".") : path;
    for (;;) {
        char buf[PATH_MAX];
        if (::realpath(p.c_str(), buf) != nullptr) {
            return buf;
        }
        const std::string parent = extractFileDir(excludeTrailingPathDelimiter(p));
        // No parent is left, or stripping made no progress, so the loop must stop; "/" is the
        // fallback.
        if (parent.empty() || parent == p) {
            return "/";
        }
        p = parent;
    }
}

bool isBelow(const std::string& path, const std::string& root)
{
    // Every absolute path lies below "/". Without this case the '/' boundary test below would look
    // for "//".
    if (root == "/") {
        return true;
    }
    // A match must end at a path component: /mnt/ab is not below /mnt/a, because the character
    // after the prefix is 'b' and not '/'.
    return path == root ||
           (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/');
}

std::optional<std::string> overrideRootOf(const std::string& resolved)
{
    // An unset or empty variable turns the test override off completely.
    const char* env = std::getenv("KASTELLO_REMOVABLE_ROOTS");
    if (env == nullptr || *env == '\0') {
        return std::nullopt;
    }
    std::stringstream roots(env);
    std::string root;
    // Roots are separated by ':' and empty entries are skipped. Each root is resolved the same way
    // as the path, and the first root containing the path wins.
    while (std::getline(roots, root, ':')) {
        if (root.empty()) {
            continue;
        }
        const std::string r = resolvedExisting(root);
        if (isBelow(resolved, r)) {
            return r;
        }
    }
    return std::nullopt;
}

// Octal escapes of /proc/self/mountinfo ("\040" for a blank).
std::string unescapeMount(const std::string& s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Expects a backslash followed by three octal digits; the digits are not validated.
        if (s[i] == '\\' && i + 3 < s.size()) {
            const int v = (s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0');
            out += static_cast<char>(v);
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

struct Mount {
    std::string point;
    std::string fsType;
    std::string source;
    unsigned major = 0;
    unsigned minor = 0;
};

// The mount entry with the longest mount point that contains path.
Mount mountOf(const std::string& resolved)
{
    // The fallback is the "/" mount with length 0, so any entry whose point contains the path
    // replaces it.
    Mount best{std::string(1, '/'), {}, {}, 0, 0};
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    std::size_t bestLen = 0;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string id, parent, devno, root, point;
        // mountinfo fields are: id, parent id, major:minor, root within the file system, and mount
        // point. A variable number of optional fields follow, ended by "-", then the file system
        // type and the source.
        f >> id >> parent >> devno >> root >> point;
        std::string field;
        while (f >> field && field != "-") {
        }
        std::string fsType, source;
        f >> fsType >> source;
        point = unescapeMount(point);
        // Using >= means that when two entries share the deepest mount point, the later line wins.
        if (isBelow(resolved, point) && point.size() >= bestLen) {
            bestLen = point.size();
            best.point = point;
            best.fsType = fsType;
            best.source = unescapeMount(source);
            // devno is "major:minor". When it has no colon, best keeps the numbers of whichever
            // entry set them before.
            const auto colon = devno.find(':');
            if (colon != std::string::npos) {
                best.major = static_cast<unsigned>(std::strtoul(devno.c_str(), nullptr, 10));
                best.minor = static_cast<unsigned>(std::strtoul(devno.c_str() + colon + 1, nullptr, 10));
            }
        }
    }
    return best;
}

std::string readFirstLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// sysfs folder of the block device with this number.
std::string sysfsBlock(unsigned major, unsigned minor)
{
    char buf[PATH_MAX];
    const std::string link = "/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
    // realpath turns the /sys/dev/block link into the device's own sysfs folder, whose parent is
    // the disk when the device is a partition.
    if (::realpath(link.c_str(), buf) == nullptr) {
        return {};
    }
    return buf;
}

bool deviceIsRemovable(const Mount& m)
{
    const std::string dev = sysfsBlock(m.major, m.minor);
    if (dev.empty()) {
        return false;
    }
    // A partition's own folder has no "removable"; its disk (the parent) has.
    for (const std::string& dir : {dev, extractFileDir(dev)}) {
        const std::string removable = readFirstLine(dir + "/removable");
        if (removable == "1") {
            return true;
        }
        const std::string name = extractFileName(dir);
        // Block devices named sr are optical drives and count as removable whatever their
        // removable flag says.
        if (name.rfind("sr", 0) == 0) {
            return true; // optical drive
        }
    }
    return false;
}

int runTool(const std::vector<std::string>& argv)
{
    // On fork failure the result is -1, the same as for a child that did not exit normally.
    const pid_t pid = ::fork();
    if (pid < 0) {
        return -1;
    }
    if (pid == 0) {
        std::vector<char*> args;
        for (const std::string& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        // The child's standard streams go to /dev/null, so the tool's output never mixes with this
        // program's. If exec fails, the child exits with 127.
        const int devnull = ::open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            ::dup2(devnull, STDIN_FILENO);
            ::dup2(devnull, STDOUT_FILENO);
            ::dup2(devnull, STDERR_FILENO);
        }
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    // waitpid is retried when a signal interrupts it, so the child is always reaped.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Removes everything inside dir without following links; false on the first
// failure (recorded in errorText).
bool removeContents(int dirFd, const std::string& shown, bool keepLabel, std::string* errorText)
{
    // fdopendir is given a duplicate, and closedir closes that duplicate. The caller's dirFd stays
    // open for the *at calls below.
    DIR* d = ::fdopendir(::dup(dirFd));
    if (d == nullptr) {
        if (errorText) {
            *errorText = shown + ": " + std::strerror(errno);
        }
        return false;
    }
    bool ok = true;
    std::vector<std::string> names;
    // All names are read first and removed afterwards, so the folder is not changed while readdir
    // is walking it. keepLabel spares the label and UUID files only at the top level; recursive
    // calls pass false.
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != ".." && !(keepLabel && (name == kLabelFile || name == kUuidFile))) {
            names.push_back(name);
        }
    }
    ::closedir(d);
    for (const std::string& name : names) {
        struct stat st {};
        // A name that can no longer be inspected is skipped without counting as a failure.
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            // The O_NOFOLLOW and O_DIRECTORY flags refuse the open if the folder was replaced by a
            // link in the meantime. The folder is emptied first and then removed with
            // AT_REMOVEDIR.
            const int sub = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0 || !removeContents(sub, shown + "/" + name, false, errorText)) {
                ok = false;
            }
            if (sub >= 0) {
                ::close(sub);
            }
            // Only an emptied folder is unlinked; after an earlier failure the unlink is not
            // attempted.
            if (ok && ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0) {
                ok = false;
            }
        } else if (::unlinkat(dirFd, name.c_str(), 0) != 0) {
            ok = false;
        }
        if (!ok) {
            // Only the deepest failure is recorded, because a recursive call has already filled
            // errorText before the outer level checks it.
            if (errorText && errorText->empty()) {
                *errorText = shown + "/" + name + ": " + std::strerror(errno);
            }
            return false;
        }
    }
    return ok;
}

// path without "/" at its end, with runs of "/" taken as one.
std::string plainPath(const std::string& path)
{
    std::string out;
    for (const char c : path) {
        // A '/' is kept only when the previous kept character is not '/': "//a//b/" gives "/a/b".
        if (c != '/' || out.empty() || out.back() != '/') {
            out += c;
        }
    }
    return excludeTrailingPathDelimiter(out);
}

// The mount points (second field) of a table in the fstab layout; comment
// lines, swap and entries without an absolute mount point are left out.
std::vector<std::string> mountPointsIn(const std::string& table)
{
    std::vector<std::string> points;
    std::ifstream in(table);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string source, point, fsType;
        // /proc/self/mounts shares the fstab layout of source, point and type. Lines with fewer
        // than two fields and comment lines are skipped.
        if (!(f >> source >> point) || source.starts_with('#')) {
            continue;
        }
        f >> fsType;
        point = unescapeMount(point);
        if (fsType != "swap" && point.starts_with('/')) {
            points.push_back(plainPath(point));
        }
    }
    return points;
}

} // namespace

MountTables systemMountTables()
{
    MountTables tables;
    // An empty variable is ignored, and the default table path stays in place.
    if (const char* fstab = std::getenv("KASTELLO_FSTAB"); fstab != nullptr && *fstab != '\0') {
        tables.fstab = fstab;
    }
    if (const char* mounts = std::getenv("KASTELLO_MOUNTS"); mounts != nullptr && *mounts != '\0') {
        tables.mounts = mounts;
    }
    return tables;
}

std::optional<std::string> unmountedMediumOf(const std::string& path, const MountTables& tables)
{
    const std::string target = plainPath(path);
    const std::vector<std::string> mounted = mountPointsIn(tables.mounts);
    // Example: with only "/" mounted, holder stays "/" for /media/user/stick/docs.
    std::string holder = "/"; // the deepest mounted file system holding target
    for (const std::string& point : mounted) {
        if (isBelow(target, point) && point.size() > holder.size()) {
            holder = point;
        }
    }
    for (const char* rootName : {"/media", "/run/media", "/mnt"}) {
        const std::string root = rootName;
        // Continuing the example: the target is below /media, and holder "/" is not below /media.
        // The '/' found after index 7 ends at "/media/user", which is returned. A mount at
        // /media/user/stick would make holder lie below /media and skip this root.
        if (target.size() > root.size() && isBelow(target, root) && !isBelow(holder, root)) {
            const std::size_t end = target.find('/', root.size() + 1);
            return target.substr(0, end);
        }
    }
    for (const std::string& point : mountPointsIn(tables.fstab)) {
        // An fstab mount point is reported only when it contains the target and is absent from the
        // current mount table; "/" is never reported.
        if (point != "/" && isBelow(target, point) &&
            std::find(mounted.begin(), mounted.end(), point) == mounted.end()) {
            return point;
        }
    }
    return std::nullopt;
}

std::string mountPointOf(const std::string& path)
{
    return mountOf(resolvedExisting(path)).point;
}

std::optional<std::string> removableRootOf(const std::string& path)
{
    const std::string resolved = resolvedExisting(path);
    if (auto root = overrideRootOf(resolved)) {
        return root;
    }
    const Mount m = mountOf(resolved);
    if (m.point != "/" && deviceIsRemovable(m)) {
        return m.point;
    }
    return std::nullopt;
}

std::int64_t mediumFreeSpace(const std::string& path)
{
    const std::string resolved = resolvedExisting(path);
    if (auto root = overrideRootOf(resolved)) {
        // A capacity file is what turns a test root into a simulated small medium. Without it, the
        // real free space of the file system is returned.
        const std::string capacity = readFirstLine(*root + "/" + kCapacityFile);
        if (!capacity.empty()) {
            std::int64_t used = 0;
            for (const auto& e : std::filesystem::recursive_directory_iterator(*root)) {
                const std::string name = e.path().filename().string();
                // The label and capacity files do not count as used space. Example: a capacity of
                // 1000 with 300 bytes of files gives 700; a negative difference is clamped to 0.
                if (e.is_regular_file() && name != kLabelFile && name != kCapacityFile) {
                    used += static_cast<std::int64_t>(e.file_size());
                }
            }
            return std::max<std::int64_t>(std::strtoll(capacity.c_str(), nullptr, 10) - used, 0);
        }
    }
    return freeSpace(resolved);
}

namespace {

// The name of the udev link in folder ("/dev/disk/by-label", ".../by-uuid")
// that leads to the block device of mount m, with udev's \xHH escapes
// undone; empty when there is none.
std::string udevLinkName(const char* folder, const Mount& m)
{
    DIR* d = ::opendir(folder);
    if (d == nullptr) {
        return {};
    }
    std::string decoded;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        struct stat st {};
        // stat follows the udev link, so st describes the device node it points to, and its device
        // number is compared with the mount's.
        if (name == "." || name == ".." || ::stat((std::string(folder) + "/" + name).c_str(), &st) != 0) {
            continue;
        }
        if (S_ISBLK(st.st_mode) && major(st.st_rdev) == m.major && minor(st.st_rdev) == m.minor) {
            // udev escapes blanks and other bytes as \xHH.
            for (std::size_t i = 0; i < name.size(); ++i) {
                if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
                    // Each \xHH becomes the byte with hex value HH: "My\x20Disk" is decoded to "My
                    // Disk".
                    decoded += static_cast<char>(std::strtol(name.substr(i + 2, 2).c_str(), nullptr, 16));
                    i += 3;
                } else {
                    decoded += name[i];
                }
            }
            // Only the first link that matches the device is decoded.
            break;
        }
    }
    ::closedir(d);
    return decoded;
}

} // namespace

std::string volumeLabel(const std::string& path)
{
    const std::string resolved = resolvedExisting(path);
    if (auto root = overrideRootOf(resolved)) {
        return readFirstLine(*root + "/" + kLabelFile);
    }
    // Labels found through udev are cut to at most 27 characters, while a test root's label file
    // is returned whole.
    return udevLinkName("/dev/disk/by-label", mountOf(resolved)).substr(0, 27);
}

std::string volumeUuid(const std::string& path)
{
    const std::string resolved = resolvedExisting(path);
    if (auto root = overrideRootOf(resolved)) {
        return readFirstLine(*root + "/" + kUuidFile);
    }
    return udevLinkName("/dev/disk/by-uuid", mountOf(resolved));
}

bool setVolumeLabel(const std::string& path, const std::string& label)
{
    const std::string resolved = resolvedExisting(path);
    if (auto root = overrideRootOf(resolved)) {
        std::ofstream out(*root + "/" + kLabelFile, std::ios::trunc);
        out << label << '\n';
        return static_cast<bool>(out);
    }
    const Mount m = mountOf(resolved);
    // Refuses the root mount, non-removable drives, and sources that are not device nodes under
    // /dev/, since the labelling tools need the device.
    if (m.point == "/" || !deviceIsRemovable(m) || m.source.rfind("/dev/", 0) != 0) {
        return false;
    }
    if (m.fsType == "vfat") {
        // A tool that is not installed makes the child exit with 127, so the call reports false.
        return runTool({"fatlabel", m.source, label}) == 0;
    }
    if (m.fsType == "exfat") {
        return runTool({"exfatlabel", m.source, label}) == 0;
    }
    return false;
}

bool eraseRemovableMedium(const std::string& path, std::string* errorText)
{
    const auto root = removableRootOf(path);
    if (!root) {
        if (errorText) {
            *errorText = path + " is not on a removable medium";
        }
        return false;
    }
    // O_NOFOLLOW makes the open fail when the root itself is a symbolic link, so no link can
    // redirect the erase.
    const int fd = ::open(root->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errorText) {
            *errorText = *root + ": " + std::strerror(errno);
        }
        return false;
    }
    // Only a root from KASTELLO_REMOVABLE_ROOTS keeps its label and UUID files; a real medium is
    // emptied completely.
    const bool isTestRoot = overrideRootOf(*root).has_value();
    const bool ok = removeContents(fd, *root, isTestRoot, errorText);
    ::close(fd);
    return ok;
}

} // namespace platform
