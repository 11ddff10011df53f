// SPDX-License-Identifier: GPL-3.0-or-later
// An open folder. Every operation names an item relative to the open folder
// (openat, fstatat, renameat, unlinkat, mkdirat), never a path string checked
// at some earlier moment, and never follows a symbolic link in the name it is
// given. Extraction walks down from the open destination folder one name at a
// time with these, so a link or a rename planted on the way cannot send a
// write, a mode or a time to another place.
//
// Failures are reported through the return value and errno; nothing throws.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace platform {

class DirectoryHandle {
public:
    DirectoryHandle() = default;
    ~DirectoryHandle();
    DirectoryHandle(DirectoryHandle&& other) noexcept;
    DirectoryHandle& operator=(DirectoryHandle&& other) noexcept;
    DirectoryHandle(const DirectoryHandle&) = delete;
    DirectoryHandle& operator=(const DirectoryHandle&) = delete;

    // Opens a folder by path. Links on the way are followed: the path is the
    // caller's own choice. Invalid on failure (errno set).
    [[nodiscard]] static DirectoryHandle open(const std::string& path);

    [[nodiscard]] bool valid() const { return m_fd >= 0; }
    // A second handle on the same folder.
    [[nodiscard]] DirectoryHandle duplicate() const;
    [[nodiscard]] int fd() const { return m_fd; }

    // Opens the child folder name (one component, no "/"), creating it first
    // when create is set and it is missing (created, when given, tells
    // whether this call made it). A symbolic link, a file or a name of "." or
    // ".." is never opened: the result is invalid with errno ELOOP, ENOTDIR
    // or EINVAL.
    [[nodiscard]] DirectoryHandle openChild(const std::string& name, bool create, bool* created = nullptr) const;

    enum class Kind { Missing, File, Folder, Link, Other };
    struct Item {
        Kind kind = Kind::Missing;
        std::uint32_t mode = 0;   // st_mode
        std::time_t modified = 0; // modification time
        std::uint64_t links = 0;  // hard-link count
    };
    // What the name is, without following a link.
    [[nodiscard]] Item lookup(const std::string& name) const;

    // Creates the new empty file name (mode 0600); its descriptor, or -1
    // (errno set, EEXIST when anything, a link too, has that name).
    [[nodiscard]] int createFile(const std::string& name) const;
    // Creates a new empty file (mode 0600) whose name starts with prefix and
    // is unique in the folder; returns its descriptor and the chosen name in
    // name, or -1 (errno set).
    [[nodiscard]] int createUniqueFile(const std::string& prefix, std::string& name) const;
    // Renames from to to inside the folder, replacing the directory entry to
    // (the file it named is not written: other hard links keep their data).
    bool renameItem(const std::string& from, const std::string& to) const;
    // Removes the file name (not a folder).
    bool removeFile(const std::string& name) const;
    // Creates the symbolic link name holding target under a new unique name
    // starting with prefix (returned in name). False with errno set.
    bool createUniqueLink(const std::string& prefix, const std::string& target, std::string& name) const;

    // Mode and modification time of the open folder itself. Set-uid and
    // set-gid are never set.
    bool setMode(std::uint32_t mode) const;
    bool setModified(std::time_t modified) const;
    bool setOwner(std::uint32_t uid, std::uint32_t gid) const;

private:
    explicit DirectoryHandle(int fd) : m_fd(fd) {}
    int m_fd = -1;
};

// What a failed call above means for the user.
enum class AccessFault {
    Blocked,    // a link, a file or a special file stands where a folder is needed (ELOOP, ENOTDIR)
    Permission, // permissions, a read-only file system (EACCES, EPERM, EROFS)
    Other,
};
[[nodiscard]] AccessFault accessFaultOf(int errnoValue);

// Mode (set-uid and set-gid never) and modification time of an open file.
bool setOpenFileMode(int fd, std::uint32_t mode);
bool setOpenFileModified(int fd, std::time_t modified);
// Owner and group of an open file (takes root, or the owner giving a file to
// one of their own groups).
bool setOpenFileOwner(int fd, std::uint32_t uid, std::uint32_t gid);
// The mode a new file gets from open(..., 0666) under the process's umask.
[[nodiscard]] std::uint32_t defaultFileMode();

} // namespace platform
