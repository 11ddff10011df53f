// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/file_system.h"

#include "platform/dos_time.h"
#include "platform/errors.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform {

namespace {

// Owns a file descriptor.
class Fd {
public:
    // Takes ownership of fd, which may be negative; a negative value means nothing is owned.
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    [[nodiscard]] int get() const { return m_fd; }
    [[nodiscard]] bool valid() const { return m_fd >= 0; }
    // Closes now and reports whether close succeeded.
    bool close()
    {
        // m_fd is cleared before closing, so the destructor never closes the same descriptor a
        // second time; with nothing owned, close reports success.
        const int fd = m_fd;
        m_fd = -1;
        return fd < 0 || ::close(fd) == 0;
    }
    // Gives up the ownership.
    int release()
    {
        // After release the destructor no longer closes the descriptor; the caller must close it.
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

// "a/b/c" gives "c", and a path without "/" comes back whole.
std::string lastComponent(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::int64_t mtimeNsOf(const struct stat& st)
{
    // Example: 2 s and 5 ns give 2000000005.
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// The mark stored when the archive attribute is cleared: "<mtime-ns> <size>".
std::string archivedMark(std::int64_t mtimeNs, std::int64_t size)
{
    // Example: an mtime of 2000000005 ns and a size of 4096 give "2000000005 4096"; a change to
    // either one makes the stored mark stop matching.
    return std::to_string(mtimeNs) + " " + std::to_string(size);
}

std::string archivedMark(const struct stat& st)
{
    return archivedMark(mtimeNsOf(st), static_cast<std::int64_t>(st.st_size));
}

// Whether a stored mark (n bytes read of it, or the failed read's result)
// leaves the archive attribute set for a file in the state of mark.
bool archiveSetBy(ssize_t n, const std::array<char, 64>& buf, const std::string& mark)
{
    // A negative n (no attribute, an unreadable attribute, or a stored value longer than the
    // 64-byte buffer) and an empty value both read as set; otherwise the bytes read must equal
    // mark exactly.
    return n <= 0 || std::string_view(buf.data(), static_cast<std::size_t>(n)) != mark;
}

bool archiveSetFor(const std::string& path, const struct stat& st)
{
    std::array<char, 64> buf{};
    const ssize_t n = ::getxattr(path.c_str(), ArchivedXattrName, buf.data(), buf.size());
    // The mark is built from the status the caller already holds, so a file written after that
    // stat can still compare against its older time and size.
    return archiveSetBy(n, buf, archivedMark(st));
}

// Attributes and record of an item whose (link-followed) status is st.
// fullPath empty: the archive attribute is not looked up (it costs a system
// call per file and the folder search leaves it to the caller).
SearchRec makeRec(const std::string& name, const std::string& fullPath, const struct stat& st)
{
    SearchRec rec;
    rec.name = name;
    rec.mode = st.st_mode;
    rec.mtimeNs = mtimeNsOf(st);
    rec.mtime = st.st_mtim.tv_sec;
    rec.atime = st.st_atim.tv_sec;
    rec.uid = st.st_uid;
    rec.gid = st.st_gid;
    rec.dosTime = dosDateTimeFromUnix(st.st_mtim.tv_sec);
    rec.device = st.st_dev;
    rec.inode = st.st_ino;
    if ((st.st_mode & S_IWUSR) == 0) {
        rec.attributes |= AttrReadOnly;
    }
    // Only the item's own name counts; a hidden parent folder does not make the item hidden.
    if (!name.empty() && name[0] == '.') {
        rec.attributes |= AttrHidden;
    }
    if (S_ISDIR(st.st_mode)) {
        rec.attributes |= AttrDirectory;
    } else if (S_ISREG(st.st_mode)) {
        // The size is kept only for regular files, so folders and special files keep 0.
        rec.sizeBytes = st.st_size;
        if (!fullPath.empty() && archiveSetFor(fullPath, st)) {
            rec.attributes |= AttrArchive;
        }
    }
    return rec;
}

// Tells hook of a link the enumeration passes over, when the link (as the
// item it stands for) passes the search attribute.
void reportPassedLink(const FolderSearch::PassedLinkHook& hook, std::uint32_t searchAttr, const std::string& name,
                      const struct stat& st, PassedLink kind)
{
    // The record serves only the filter: a dangling link arrives with its own lstat status and so
    // never counts as a folder, while a link to a folder carries the target's status and is told
    // only when searchAttr admits folders.
    if (hook && passesSearchAttr(makeRec(name, std::string(), st).attributes, searchAttr)) {
        hook(name, kind);
    }
}

} // namespace

bool passesSearchAttr(std::uint32_t attributes, std::uint32_t searchAttr)
{
    // Example: a hidden read-only file (0x03) with searchAttr 0 keeps 0x02 after the mask and
    // fails; with searchAttr AttrHidden nothing is left and it passes.
    constexpr std::uint32_t filtering = AttrHidden | AttrSystem | AttrDirectory;
    return (attributes & filtering & ~searchAttr) == 0;
}

FolderSearch::FolderSearch(const std::string& folder, std::uint32_t searchAttr, PassedLinkHook onPassedLink)
    : m_folder(folder), m_searchAttr(searchAttr), m_onPassedLink(std::move(onPassedLink))
{
    if (m_folder.empty() || m_folder.back() != '/') {
        m_folder += '/';
    }
    // m_opened records whether opendir worked, because atEnd alone cannot tell an unopened folder
    // from an empty one.
    m_dir = ::opendir(m_folder.c_str());
    m_opened = m_dir != nullptr;
    // Makes the first matching item current at once, so a caller can check atEnd() straight after
    // construction.
    next();
}

FolderSearch::~FolderSearch()
{
    close();
}

void FolderSearch::close()
{
    if (m_dir != nullptr) {
        ::closedir(static_cast<DIR*>(m_dir));
        m_dir = nullptr;
    }
}

void FolderSearch::next()
{
    while (m_dir != nullptr) {
        const dirent* entry = ::readdir(static_cast<DIR*>(m_dir));
        if (entry == nullptr) {
            // At the end of the listing the handle is released at once, and atEnd() turns true.
            close();
            return;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        // Looked up relative to the open folder: no path to resolve again.
        const int folderFd = ::dirfd(static_cast<DIR*>(m_dir));
        struct stat st {};
        if (::fstatat(folderFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            continue; // vanished meanwhile
        }
        if (S_ISLNK(st.st_mode)) {
            // Only a link to a regular file is reported, as that file.
            struct stat target {};
            // The second fstatat follows the link; ENOENT or ELOOP mark it as dangling, and any
            // other failure drops the entry without telling the hook.
            if (::fstatat(folderFd, entry->d_name, &target, 0) != 0) {
                if (errno == ENOENT || errno == ELOOP) {
                    reportPassedLink(m_onPassedLink, m_searchAttr, name, st, PassedLink::Dangling);
                }
                continue;
            }
            if (S_ISDIR(target.st_mode)) {
                reportPassedLink(m_onPassedLink, m_searchAttr, name, target, PassedLink::ToFolder);
            }
            if (!S_ISREG(target.st_mode)) {
                continue;
            }
            // From here on the link is described by its target's mode, size and times, but it
            // keeps the link's own name.
            st = target;
        } else if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
            continue; // FIFO, socket, device node
        }
        // An empty full path skips the extended-attribute read, so AttrArchive is never set in
        // enumerated records.
        SearchRec rec = makeRec(name, std::string(), st);
        if (passesSearchAttr(rec.attributes, m_searchAttr)) {
            m_current = std::move(rec);
            return;
        }
    }
}

bool findFile(const std::string& path, std::uint32_t searchAttr, SearchRec& rec, bool withArchiveBit)
{
    struct stat st {};
    // stat follows links, so a link to a file is found as that file, and a dangling link counts as
    // not found.
    if (path.empty() || path.back() == '/' || ::stat(path.c_str(), &st) != 0) {
        return false;
    }
    SearchRec found = makeRec(lastComponent(path), withArchiveBit ? path : std::string(), st);
    if (!passesSearchAttr(found.attributes, searchAttr)) {
        return false;
    }
    rec = std::move(found);
    return true;
}

bool findLink(const std::string& path, SearchRec& rec, std::string& target)
{
    struct stat st {};
    if (path.empty() || path.back() == '/' || ::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
        return false;
    }
    std::string text(static_cast<std::size_t>(PATH_MAX), '\0');
    const ssize_t n = ::readlink(path.c_str(), text.data(), text.size());
    // readlink does not add a terminator, and a result that fills the whole buffer may be cut
    // short, so that case counts as failure too.
    if (n <= 0 || static_cast<std::size_t>(n) >= text.size()) {
        return false;
    }
    text.resize(static_cast<std::size_t>(n));
    rec = makeRec(lastComponent(path), std::string(), st);
    target = std::move(text);
    return true;
}

bool sameFile(const std::string& a, const std::string& b)
{
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

bool fileExists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool isSymbolicLink(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::string resolveLinkedFile(const std::string& path)
{
    struct stat link {};
    struct stat target {};
    // Both stat calls must succeed, and the target must not be a folder, before the path is
    // resolved; in every other case the path is returned as given.
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode) || ::stat(path.c_str(), &target) != 0 ||
        S_ISDIR(target.st_mode)) {
        return path;
    }
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : path;
}

std::optional<std::string> realPath(const std::string& path)
{
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real) {
        return std::nullopt;
    }
    return std::string(real.get());
}

bool directoryExists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::uint32_t> getAttributes(const std::string& path)
{
    SearchRec rec;
    // AttrAnyFile lets hidden items and folders through, and the archive bit is looked up with the
    // default withArchiveBit.
    if (!findFile(path, AttrAnyFile, rec)) {
        return std::nullopt;
    }
    return rec.attributes;
}

bool isArchiveAttributeSet(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // A missing or unreadable file reads as changed, so it is not left out of a backup.
        return true;
    }
    return archiveSetFor(path, st);
}

void readArchiveAttribute(int fd, SearchRec& rec)
{
    std::array<char, 64> buf{};
    const ssize_t n = ::fgetxattr(fd, ArchivedXattrName, buf.data(), buf.size());
    // The mark is compared with the time and size already in rec; the else branch clears any
    // AttrArchive that rec held before.
    if (archiveSetBy(n, buf, archivedMark(rec.mtimeNs, rec.sizeBytes))) {
        rec.attributes |= AttrArchive;
    } else {
        rec.attributes &= ~AttrArchive;
    }
}

bool describeOpenFile(int fd, const std::string& path, SearchRec& rec)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return false;
    }
    // No path is passed, so makeRec reads no attribute by name; the attribute is read through fd
    // below, and only for a regular file.
    rec = makeRec(lastComponent(path), std::string(), st);
    if (S_ISREG(st.st_mode)) {
        readArchiveAttribute(fd, rec);
    }
    return true;
}

bool clearArchiveAttribute(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return false;
    }
    // The mark is taken before any chmod, from the status at this moment.
    const std::string mark = archivedMark(st);
    auto store = [&] { return ::setxattr(path.c_str(), ArchivedXattrName, mark.data(), mark.size(), 0) == 0; };
    if (store()) {
        return true;
    }
    // User extended attributes need write permission on the file; lend it to
    // the owner for the moment of the change. chmod leaves the mtime alone.
    if ((errno == EACCES || errno == EPERM) && (st.st_mode & S_IWUSR) == 0 &&
        ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0) {
        // The original mode is put back whether or not the second store worked.
        const bool stored = store();
        ::chmod(path.c_str(), st.st_mode & 07777);
        return stored;
    }
    return false;
}

std::optional<std::time_t> lastWriteTime(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return st.st_mtim.tv_sec;
}

std::int64_t fileSize(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return -1;
    }
    return st.st_size;
}

bool forceDirectories(const std::string& path)
{
    if (path.empty()) {
        return false;
    }
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        // Each pass takes the next prefix: for "a/b/c" these are "a", "a/b" and then, when find
        // gives npos, all of "a/b/c".
        pos = path.find('/', pos + 1);
        const std::string prefix = path.substr(0, pos);
        // EEXIST is accepted for every prefix, even one that is a plain file, so the final
        // directoryExists call decides the result.
        if (!prefix.empty() && prefix != "/" && ::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return directoryExists(path);
}

bool deleteFile(const std::string& path)
{
    return ::unlink(path.c_str()) == 0;
}

bool renameFile(const std::string& from, const std::string& to)
{
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool copyFile(const std::string& from, const std::string& to)
{
    // O_NONBLOCK: a FIFO must never block us; it is refused below anyway.
    Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!in.valid() || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!out.valid()) {
        return false;
    }
    bool ok = true;
    std::array<char, 65536> buf{};
    while (ok) {
        const ssize_t n = ::read(in.get(), buf.data(), buf.size());
        // A read broken by a signal is retried; 0 means the end of the file, and any other
        // negative result fails the copy.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = ::write(out.get(), buf.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) {
                continue;
            }
            // A write of 0 bytes counts as failure, so the loop cannot spin without making
            // progress.
            ok = w > 0;
            done += ok ? w : 0;
        }
    }
    if (ok) {
        // UTIME_OMIT leaves the access time as it is; only the source's modification time is
        // copied, with nanoseconds.
        const std::array<timespec, 2> times{timespec{0, UTIME_OMIT}, st.st_mtim};
        // The mask 01777 drops set-uid and set-gid from the copied mode.
        ok = ::fchmod(out.get(), st.st_mode & 01777) == 0 && ::futimens(out.get(), times.data()) == 0;
    }
    // close runs on every path, even after an earlier failure, and a failing close fails the copy
    // too.
    ok = out.close() && ok;
    if (!ok) {
        ::unlink(to.c_str());
    }
    return ok;
}

bool removeEmptyDirectory(const std::string& path)
{
    return ::rmdir(path.c_str()) == 0;
}

std::uint32_t effectiveUid()
{
    return ::geteuid();
}

std::uint32_t effectiveGid()
{
    return ::getegid();
}

bool setFileTime(const std::string& path, std::time_t modified)
{
    // Flags 0 make utimensat follow a link and set the time of its target.
    const std::array<timespec, 2> times{timespec{0, UTIME_OMIT}, timespec{modified, 0}};
    return ::utimensat(AT_FDCWD, path.c_str(), times.data(), 0) == 0;
}

bool setPermissions(const std::string& path, std::uint32_t mode)
{
    return ::chmod(path.c_str(), static_cast<mode_t>(mode & 01777)) == 0;
}

std::int64_t freeSpace(const std::string& path)
{
    struct statvfs vfs {};
    if (::statvfs(path.c_str(), &vfs) != 0) {
        return -1;
    }
    // f_bavail counts only the blocks free to unprivileged users, so space held back for root is
    // not included.
    return static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize);
}

std::int64_t clusterSize(const std::string& path)
{
    struct statvfs vfs {};
    if (::statvfs(path.c_str(), &vfs) != 0) {
        return -1;
    }
    return static_cast<std::int64_t>(vfs.f_bsize);
}

int openReadableCopy(int fd, const std::string& folder, std::string& path)
{
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // A regular file is used where it is: no copy is made, -1 is returned, and the caller must
        // keep fd open while it uses path; reading starts from the beginning of the file, not from
        // fd's current offset.
        path = "/proc/self/fd/" + std::to_string(fd);
        return -1;
    }
    // A file that never has a name; where the file system cannot make one,
    // a named file is removed at once.
    int copy = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (copy < 0) {
        std::string name = folder + "/kastello-XXXXXX";
        copy = ::mkostemp(name.data(), O_CLOEXEC);
        if (copy >= 0) {
            ::unlink(name.c_str());
        }
    }
    if (copy < 0) {
        const int err = errno;
        throw EFCreateError("Cannot create a temporary file in the folder \"" + folder + "\". " + errnoText(err), err);
    }
    Fd owned(copy);
    // The data is copied in 1 MiB (1 << 20 byte) blocks, starting from wherever fd's offset
    // currently stands.
    std::vector<char> block(1 << 20);
    for (;;) {
        const ssize_t n = ::read(fd, block.data(), block.size());
        if (n == 0) {
            break;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int err = errno;
            // The input is named "-" in the message, because fd has no path.
            const std::string input = "-";
            throw EStreamError("Read error in \"" + input + "\". " + errnoText(err), err);
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(copy, block.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) {
                continue;
            }
            if (w <= 0) {
                // A write that returns 0 bytes is reported as ENOSPC, because it sets no errno of
                // its own.
                const int err = w < 0 ? errno : ENOSPC;
                throw EStreamError("Write error in \"" + folder + "\". " + errnoText(err), err);
            }
            done += w;
        }
    }
    path = "/proc/self/fd/" + std::to_string(copy);
    (void)owned.release();
    return copy;
}

} // namespace platform
