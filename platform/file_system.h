// SPDX-License-Identifier: GPL-3.0-or-later
// File-system services of the engine: enumerating a folder with the DOS-style
// attribute filter, attribute and time queries, and the small set of file
// operations the writer needs (create folders, delete, rename, copy, set times
// and permissions, free space).
//
// Paths use "/" and are byte strings (UTF-8 or raw bytes, never converted).
//
// The DOS attribute bits are derived from the Linux file:
//   0x01 read-only   the owner has no write permission
//   0x02 hidden      the name starts with "."
//   0x04 system      never set
//   0x10 directory   a directory
//   0x20 archive     "changed since it was last saved with reset archive bit";
//                    emulated with the extended attribute user.kastello.archived
//                    (see isArchiveAttributeSet)
//
// Symbolic links: a link to a regular file is reported as that file (its size,
// time and permissions). The folder enumeration never reports a link to a
// directory, a dangling link, or a special file (FIFO, socket, device node), so
// a walk built on it can neither loop nor leave the selected tree nor block on
// a FIFO; the links to folders and the dangling links it passes over are told
// to a hook, so a caller can name what it leaves out. A single-path lookup
// (findFile) does report special files, so that a special file named
// explicitly can be reported as unreadable by the caller.
//
// No function here throws on a missing or unreadable file: each reports
// failure through its return value.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

namespace platform {

// DOS attribute bits.
inline constexpr std::uint32_t AttrReadOnly = 0x01;
inline constexpr std::uint32_t AttrHidden = 0x02;
inline constexpr std::uint32_t AttrSystem = 0x04;
inline constexpr std::uint32_t AttrDirectory = 0x10;
inline constexpr std::uint32_t AttrArchive = 0x20;
// A search attribute that admits every item.
inline constexpr std::uint32_t AttrAnyFile = 0x1FF;

// Name of the extended attribute that marks a file as saved ("archive bit clear").
inline constexpr const char* ArchivedXattrName = "user.kastello.archived";

// One item as the file search reports it.
struct SearchRec {
    std::string name;             // the item's name, without folder
    std::uint32_t attributes = 0; // DOS attribute bits (above)
    std::uint32_t dosTime = 0;    // modification time: DOS date (high) and time (low), local
    std::int64_t sizeBytes = 0;   // 0 for folders and special files
    std::int64_t mtimeNs = 0;     // modification time, nanoseconds since the epoch
    std::uint32_t mode = 0;       // st_mode (of the target for a link to a file)
    std::int64_t mtime = 0;       // modification and access time, seconds since the epoch
    std::int64_t atime = 0;
    std::uint32_t uid = 0; // owner and group
    std::uint32_t gid = 0;
    std::uint64_t device = 0; // st_dev and st_ino: the file's identity
    std::uint64_t inode = 0;

    // A regular file (or a link to one).
    [[nodiscard]] bool regular() const { return (mode & 0170000u) == 0100000u; }
};

// True when an item with these attributes passes the search attribute: hidden,
// system and directory items need their bit in searchAttr; read-only and
// archive never exclude an item.
[[nodiscard]] bool passesSearchAttr(std::uint32_t attributes, std::uint32_t searchAttr);

// A symbolic link that the folder enumeration passes over.
enum class PassedLink {
    ToFolder, // a link to a folder (never followed)
    Dangling, // a link to nothing (or a loop of links)
};

// The items of one folder in the order the file system lists them, filtered
// by a search attribute. The archive attribute (0x20) is not filled in: it
// costs a look at the file's extended attributes, so callers that need it
// ask isArchiveAttributeSet. "." and ".." are never reported. Owns the open
// directory handle and releases it on destruction or when exhausted.
class FolderSearch {
public:
    // Called with the name of every link to a folder and every dangling link
    // that passes searchAttr, as the enumeration passes over it.
    using PassedLinkHook = std::function<void(const std::string& name, PassedLink kind)>;

    // Opens folder (with or without a trailing "/") and moves to the first item
    // that passes searchAttr. A folder that cannot be opened is at its end.
    FolderSearch(const std::string& folder, std::uint32_t searchAttr, PassedLinkHook onPassedLink = {});
    ~FolderSearch();
    FolderSearch(const FolderSearch&) = delete;
    FolderSearch& operator=(const FolderSearch&) = delete;

    // False when the folder could not be opened at all.
    [[nodiscard]] bool opened() const { return m_opened; }
    // True when no current item is left.
    [[nodiscard]] bool atEnd() const { return m_dir == nullptr; }
    // The current item; valid only while !atEnd().
    [[nodiscard]] const SearchRec& current() const { return m_current; }
    // Moves to the next item that passes the filter (no effect at the end).
    void next();

private:
    void close();

    std::string m_folder; // ends in "/"
    std::uint32_t m_searchAttr;
    PassedLinkHook m_onPassedLink;
    void* m_dir = nullptr; // DIR* of opendir
    bool m_opened = false;
    SearchRec m_current;
};

// Looks up one path as the file search does, following a link. Special files
// are found too; a path ending in "/" is never found. Fills rec and returns
// true when the item exists and passes searchAttr. The archive attribute
// costs one more system call per file; with withArchiveBit false it is not
// looked up and AttrArchive stays clear in rec.attributes.
[[nodiscard]] bool findFile(const std::string& path, std::uint32_t searchAttr, SearchRec& rec,
                            bool withArchiveBit = true);

// The symbolic link itself (not followed): its record (mode S_IFLNK, size
// 0) and its target text. False when path is no link or cannot be read.
[[nodiscard]] bool findLink(const std::string& path, SearchRec& rec, std::string& target);

// True for an existing item that is not a directory (links followed).
[[nodiscard]] bool fileExists(const std::string& path);
// True when the last component of path is a symbolic link (dangling or not).
[[nodiscard]] bool isSymbolicLink(const std::string& path);
// True for an existing directory (links followed).
[[nodiscard]] bool directoryExists(const std::string& path);
// True when both paths name the same existing file (device and inode, links
// followed); false when either does not exist.
[[nodiscard]] bool sameFile(const std::string& a, const std::string& b);
// The file a path names for writing it in place of the old one: when the
// last component of path is a symbolic link (or a chain of them) to an
// existing file that is not a folder, the link's real target (absolute,
// every link resolved); otherwise path unchanged, also for a dangling link,
// which a writer then replaces instead of creating a file where it points.
[[nodiscard]] std::string resolveLinkedFile(const std::string& path);
// The absolute path of an existing item with every link resolved; nullopt
// when it does not exist.
[[nodiscard]] std::optional<std::string> realPath(const std::string& path);

// DOS attribute bits of the item, nullopt when it does not exist.
[[nodiscard]] std::optional<std::uint32_t> getAttributes(const std::string& path);

// The emulated archive attribute. It reads as set when the extended attribute
// is missing, unreadable or no longer matches the file's modification time and
// size, and always on a file system without user extended attributes.
[[nodiscard]] bool isArchiveAttributeSet(const std::string& path);
// The record of the file open as fd, found at path, as findFile gives it
// (archive attribute included) without looking the path up again; false
// when the file's status cannot be read.
[[nodiscard]] bool describeOpenFile(int fd, const std::string& path, SearchRec& rec);
// The archive attribute of a regular file already open as fd whose record (found
// without the archive attribute) is rec: sets AttrArchive in rec.attributes
// as the mark says. Reads through the open file, so the path is not walked
// a second time.
void readArchiveAttribute(int fd, SearchRec& rec);
// Clears the archive attribute by recording the file's current modification
// time and size. A read-only file is made writable for the owner for the
// moment of the change (permissions restored). Returns false when the mark
// could not be stored (for example no extended attributes on that file system);
// the attribute then keeps reading as set.
bool clearArchiveAttribute(const std::string& path);

// Last modification time (links followed), nullopt when the item is missing.
[[nodiscard]] std::optional<std::time_t> lastWriteTime(const std::string& path);
// Size in bytes (links followed), -1 when missing.
[[nodiscard]] std::int64_t fileSize(const std::string& path);

// Creates the folder and every missing parent ("mkdir -p"). True when the
// folder exists afterwards.
bool forceDirectories(const std::string& path);
// Deletes a file (not a folder). True on success.
bool deleteFile(const std::string& path);
// Renames, replacing an existing target. True on success.
bool renameFile(const std::string& from, const std::string& to);
// Copies a regular file's contents, permission bits and modification time into
// to (created or truncated). A partial target is removed on failure.
bool copyFile(const std::string& from, const std::string& to);
// Removes a folder that is empty. True on success.
bool removeEmptyDirectory(const std::string& path);
// The process's effective user and group; root is the user 0.
[[nodiscard]] std::uint32_t effectiveUid();
[[nodiscard]] std::uint32_t effectiveGid();
[[nodiscard]] inline bool runningAsRoot()
{
    return effectiveUid() == 0;
}

// Sets the modification time (the access time is left alone).
bool setFileTime(const std::string& path, std::time_t modified);
// Sets the permission bits (0777 and the sticky bit); set-uid and set-gid are
// never set.
bool setPermissions(const std::string& path, std::uint32_t mode);

// A path under which the data of descriptor fd (standard input, say) can be
// opened from its start, as long as the returned descriptor stays open: a
// regular file is opened where it is; anything else (a pipe, a socket) is read
// to its end into a file without a name in folder, which the system removes
// when its last descriptor closes, however the process ends. Returns the
// descriptor to close afterwards (-1 when none was made). Throws
// EFCreateError when the file cannot be made, EStreamError when reading or
// writing fails.
[[nodiscard]] int openReadableCopy(int fd, const std::string& folder, std::string& path);

// Bytes available to the user on the file system holding path, -1 on failure.
[[nodiscard]] std::int64_t freeSpace(const std::string& path);
// Block size of that file system, -1 on failure.
[[nodiscard]] std::int64_t clusterSize(const std::string& path);

} // namespace platform
