// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/directory_handle.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Keeps the permission bits and the sticky bit (01000) but drops set-uid (04000) and set-gid
// (02000); for example 04755 becomes 0755.
constexpr std::uint32_t PermissionBits = 01777; // never set-uid or set-gid

// A plain name is exactly one path component: not empty, not "." or "..", and free of slashes and
// NUL bytes. The *at calls that check it therefore stay inside the handle's own folder.
bool isPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// openat is repeated only when a signal interrupts it (EINTR). Any other failure returns -1 with
// errno left for the caller.
int retryOpenAt(int dirFd, const char* name, int flags, mode_t mode)
{
    int fd;
    do {
        fd = ::openat(dirFd, name, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool setTimes(int fd, std::time_t modified)
{
    // The access time gets UTIME_OMIT and stays as it was. Only the modification time is set, in
    // whole seconds.
    const std::array<timespec, 2> times{timespec{0, UTIME_OMIT}, timespec{modified, 0}};
    return ::futimens(fd, times.data()) == 0;
}

} // namespace

DirectoryHandle::~DirectoryHandle()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

// The moved-from handle is left with -1, so only one destructor closes the descriptor.
DirectoryHandle::DirectoryHandle(DirectoryHandle&& other) noexcept : m_fd(other.m_fd)
{
    other.m_fd = -1;
}

DirectoryHandle& DirectoryHandle::operator=(DirectoryHandle&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

// An empty path opens the current folder. When openat fails, the handle holds -1 and errno tells
// why.
DirectoryHandle DirectoryHandle::open(const std::string& path)
{
    return DirectoryHandle(
        retryOpenAt(AT_FDCWD, path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
}

DirectoryHandle DirectoryHandle::duplicate() const
{
    // A handle without a descriptor duplicates to another empty handle. Otherwise the copy gets
    // its own close-on-exec descriptor for the same folder.
    return DirectoryHandle(m_fd < 0 ? -1 : ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0));
}

DirectoryHandle DirectoryHandle::openChild(const std::string& name, bool create, bool* created) const
{
    if (created != nullptr) {
        *created = false;
    }
    if (!isPlainName(name)) {
        errno = EINVAL;
        return {};
    }
    // O_NOFOLLOW refuses a link (ELOOP), O_DIRECTORY anything but a folder.
    constexpr int Flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    const int fd = retryOpenAt(m_fd, name.c_str(), Flags, 0);
    // An opened folder, a failure without create, or any error other than ENOENT is returned as it
    // is.
    if (fd >= 0 || !create || errno != ENOENT) {
        return DirectoryHandle(fd);
    }
    // EEXIST means the folder appeared between the open and the mkdirat. It is then opened like
    // one made here, but created stays false.
    if (::mkdirat(m_fd, name.c_str(), 0777) != 0) {
        if (errno != EEXIST) {
            return {};
        }
    } else if (created != nullptr) {
        *created = true;
    }
    // Reopened with the same flags, so a link put in the folder's place meanwhile is still
    // refused.
    return DirectoryHandle(retryOpenAt(m_fd, name.c_str(), Flags, 0));
}

DirectoryHandle::Item DirectoryHandle::lookup(const std::string& name) const
{
    Item item;
    struct stat st {};
    // With AT_SYMLINK_NOFOLLOW a link is reported as Kind::Link, not as its target. A refused name
    // or a failed stat returns the default Item.
    if (!isPlainName(name) || ::fstatat(m_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return item;
    }
    item.kind = S_ISREG(st.st_mode)   ? Kind::File
                : S_ISDIR(st.st_mode) ? Kind::Folder
                : S_ISLNK(st.st_mode) ? Kind::Link
                                      : Kind::Other;
    item.mode = st.st_mode;
    item.modified = st.st_mtime;
    item.links = st.st_nlink;
    return item;
}

int DirectoryHandle::createFile(const std::string& name) const
{
    // Fails with EEXIST when anything, a link included, already has this name. The new file is
    // readable and writable by its owner only.
    return retryOpenAt(m_fd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

int DirectoryHandle::createUniqueFile(const std::string& prefix, std::string& name) const
{
    // O_EXCL makes the name unique, not the randomness: a generator seeded
    // once per thread is enough (a random_device per file cost more than
    // the file's own system calls).
    thread_local std::mt19937 random{std::random_device{}()};
    // Up to 100 random eight-hex-digit suffixes are tried; prefix "tmp" gives names like
    // "tmp0a1b2c3d". Only EEXIST leads to another try, and after 100 taken names the call returns
    // -1 with errno EEXIST.
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
        const std::string candidate = prefix + suffix;
        const int fd = retryOpenAt(m_fd, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            name = candidate;
            return fd;
        }
        if (errno != EEXIST) {
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

bool DirectoryHandle::createUniqueLink(const std::string& prefix, const std::string& target, std::string& name) const
{
    thread_local std::mt19937 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
        const std::string candidate = prefix + suffix;
        // symlinkat fails with EEXIST when the name is taken, the only failure that tries the next
        // suffix.
        if (::symlinkat(target.c_str(), m_fd, candidate.c_str()) == 0) {
            name = candidate;
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    errno = EEXIST;
    return false;
}

bool DirectoryHandle::renameItem(const std::string& from, const std::string& to) const
{
    if (!isPlainName(from) || !isPlainName(to)) {
        errno = EINVAL;
        return false;
    }
    return ::renameat(m_fd, from.c_str(), m_fd, to.c_str()) == 0;
}

bool DirectoryHandle::removeFile(const std::string& name) const
{
    if (!isPlainName(name)) {
        errno = EINVAL;
        return false;
    }
    // With flags 0, unlinkat removes only non-folders; a folder makes it fail.
    return ::unlinkat(m_fd, name.c_str(), 0) == 0;
}

bool DirectoryHandle::setMode(std::uint32_t mode) const
{
    return setOpenFileMode(m_fd, mode);
}

bool DirectoryHandle::setModified(std::time_t modified) const
{
    return setTimes(m_fd, modified);
}

bool DirectoryHandle::setOwner(std::uint32_t uid, std::uint32_t gid) const
{
    return setOpenFileOwner(m_fd, uid, gid);
}

bool setOpenFileOwner(int fd, std::uint32_t uid, std::uint32_t gid)
{
    return ::fchown(fd, static_cast<uid_t>(uid), static_cast<gid_t>(gid)) == 0;
}

bool setOpenFileMode(int fd, std::uint32_t mode)
{
    return ::fchmod(fd, static_cast<mode_t>(mode & PermissionBits)) == 0;
}

bool setOpenFileModified(int fd, std::time_t modified)
{
    return setTimes(fd, modified);
}

// Blocked covers a link or a non-folder met on the way (ELOOP, ENOTDIR) and a name refused as not
// plain (EINVAL).
AccessFault accessFaultOf(int errnoValue)
{
    switch (errnoValue) {
    case ELOOP:
    case ENOTDIR:
    case EINVAL:
        return AccessFault::Blocked;
    case EACCES:
    case EPERM:
    case EROFS:
        return AccessFault::Permission;
    default:
        return AccessFault::Other;
    }
}

std::uint32_t defaultFileMode()
{
    // The umask can be read only by setting it, so it is restored right away. The change is
    // process-wide for that moment. A mask of 027 gives 0640.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return 0666u & ~static_cast<std::uint32_t>(mask);
}

} // namespace platform
