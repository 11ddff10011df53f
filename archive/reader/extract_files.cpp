// SPDX-License-Identifier: GPL-3.0-or-later
// The file side of the extraction run.
//
// Names: an entry whose name holds a control character (NUL included, which
// the system would take as the end of the name), an absolute folder or a ".."
// component is refused with srCreateError; with ReplaceControlChars the
// control characters become "_" first. A folder entry whose name reduces to
// nothing ("", "./", "././") would stand for the destination itself: it is
// skipped (cfNoName).
//
// Folders: the destination folder is opened once; an entry's folders are
// opened (and created) one name at a time below it, never following a
// symbolic link, so nothing planted in the destination can lead a write, a
// mode or a time out of it.
//
// Files: an entry is written into a new temporary file in its folder; only
// when it verified (CRC, password, size) are its time and mode set on the open
// file and is it renamed over the target. A failed entry leaves an existing
// file byte for byte, and an existing file (or another hard link to it) is
// never written through. In a folder the run created itself nothing of the
// user's can stand at the name: the entry is written under its own name,
// created exclusively (no look-up before, no rename after; a name already
// taken there, by an earlier entry of the same name, goes the usual way),
// and removed again when it fails.
//
// Folder modes and times of directory entries are applied at the end of the
// run, deepest folder first, so a read-only folder can still be filled, and
// only to folders the run created: the destination and the folders that were
// there before keep their own.
#include "archive/format/name_encoding.h"
#include "archive/format/zip_header_info.h"
#include "archive/reader/detail/extraction_run.h"
#include "platform/dos_time.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/paths.h"

#include <algorithm>
#include <cerrno>

namespace archive::reader {

using namespace archive::format;

namespace {

constexpr std::uint32_t OwnerWrite = 0200;
constexpr std::uint32_t PermissionMask = 07777;

bool hasDotDot(const std::string& path)
{
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        if (path.compare(start, slash == std::string::npos ? std::string::npos : slash - start, "..") == 0) {
            return true;
        }
        if (slash == std::string::npos) {
            return false;
        }
        start = slash + 1;
    }
}

// The folder names of a relative path, without empty and "." parts; false
// for an absolute path or one with a ".." part.
bool splitFolders(const std::string& path, std::vector<std::string>& folders)
{
    folders.clear();
    if ((!path.empty() && path.front() == '/') || hasDotDot(path)) {
        return false;
    }
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos) {
            slash = path.size();
        }
        std::string part = path.substr(start, slash - start);
        if (!part.empty() && part != ".") {
            folders.push_back(std::move(part));
        }
        start = slash + 1;
    }
    return true;
}

TCreateFault createFaultOf(int error)
{
    switch (platform::accessFaultOf(error)) {
    case platform::AccessFault::Blocked:
        return cfBlockedPath;
    case platform::AccessFault::Permission:
        return cfPermission;
    default:
        return cfOtherError;
    }
}

// The first count folder names joined with "/".
std::string joinedFolders(const std::vector<std::string>& folders, std::size_t count)
{
    std::string out;
    for (std::size_t i = 0; i < count && i < folders.size(); ++i) {
        if (i > 0) {
            out += '/';
        }
        out += folders[i];
    }
    return out;
}

// The longest link target made as a link.
constexpr std::uint64_t MaxLinkTarget = 4095;

// The names of a path, without empty and "." parts (".." kept).
std::vector<std::string> namesOf(const std::string& path)
{
    std::vector<std::string> names;
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos) {
            slash = path.size();
        }
        std::string part = path.substr(start, slash - start);
        if (!part.empty() && part != ".") {
            names.push_back(std::move(part));
        }
        start = slash + 1;
    }
    return names;
}

// Whether a link in the folders below the destination, holding target, points
// inside the destination. A relative target may climb with leading ".." no
// higher than the destination, then only descend: a ".." after a name could
// climb out again through a link made meanwhile. An absolute target must lie
// below one of roots, also without "..".
bool linkStaysInside(const std::string& target, const std::vector<std::string>& folders,
                     const std::vector<std::vector<std::string>>& roots)
{
    if (target.empty() || target.find('\0') != std::string::npos) {
        return false;
    }
    const std::vector<std::string> names = namesOf(target);
    if (target.front() == '/') {
        for (const std::vector<std::string>& root : roots) {
            if (names.size() >= root.size() && std::equal(root.begin(), root.end(), names.begin()) &&
                std::find(names.begin() + static_cast<std::ptrdiff_t>(root.size()), names.end(), "..") == names.end()) {
                return true;
            }
        }
        return false;
    }
    std::size_t up = 0;
    bool descended = false;
    for (const std::string& name : names) {
        if (name != "..") {
            descended = true;
        } else if (descended) {
            return false;
        } else {
            ++up;
        }
    }
    return up <= folders.size();
}

std::time_t entryTime(const TZipHeaderInfo& e)
{
    return e.ModifiedTime().value_or(std::time(nullptr));
}

} // namespace

void ExtractionRun::openDestination()
{
    const std::string& dest = m_r.FDestDir;
    if (!dest.empty() && !platform::directoryExists(dest)) {
        platform::forceDirectories(dest);
    }
    m_dest = platform::DirectoryHandle::open(dest.empty() ? std::string(".") : dest);
    if (!m_dest.valid()) {
        const int err = errno;
        throw platform::EFCreateError("Cannot open folder \"" + dest + "\". " + platform::errnoText(err), err);
    }
    m_defaultMode = platform::defaultFileMode();
    m_destRoots.clear();
    const std::string shown = dest.empty() ? std::string(".") : dest;
    for (const std::optional<std::string>& root :
         {shown.front() == '/' ? std::optional<std::string>(shown) : std::nullopt, platform::realPath(shown)}) {
        if (root) {
            std::vector<std::string> names = namesOf(*root);
            if (std::find(names.begin(), names.end(), "..") == names.end()) {
                m_destRoots.push_back(std::move(names));
            }
        }
    }
}

void ExtractionRun::createFault(TCreateFault fault, int error, const std::string& name, int index)
{
    m_r.FCreateFault = fault;
    m_r.FCreateErrno = error;
    skip(srCreateError, name, index);
}

// Checks the entry's name and works out its folders below the destination,
// its file name and the output path reported to the caller.
bool ExtractionRun::resolveName(int index)
{
    const std::string full = m_work.FullName();
    const bool replace = HasControlChars(full);
    if (replace && !m_r.ReplaceControlChars) {
        createFault(cfControlChars, 0, full, index);
        return false;
    }
    std::string d = !m_r.RecreateDirs ? std::string()
                    : replace         ? ControlCharsReplaced(m_work.directory())
                                      : m_work.directory();
    for (const std::string& rel : m_r.RelativePathList) {
        if (!rel.empty() && d.size() >= rel.size() && SameTextAscii(d.substr(0, rel.size()), rel)) {
            d.erase(0, rel.size());
            break;
        }
    }
    const std::string name = replace ? ControlCharsReplaced(m_work.filename()) : m_work.filename();
    if (!splitFolders(d, m_outFolders) || name.find('/') != std::string::npos || name == "." || name == "..") {
        createFault(cfUnsafePath, 0, full, index);
        return false;
    }
    m_outName = name;
    const std::string base = m_r.FDestDir.empty() ? std::string(".") : m_r.FDestDir;
    m_outPath = platform::includeTrailingPathDelimiter(platform::joinPath(base, d)) + name;
    return true;
}

// OnStartUnZip named another output path: the caller's own choice, taken as
// given (links followed), but never empty and never with a ".." part.
bool ExtractionRun::useCallersPath(int index, const std::string& path)
{
    if (path.empty() || hasDotDot(path) || path.back() == '/') {
        createFault(cfUnsafePath, 0, m_work.FullName(), index);
        return false;
    }
    const std::string folder = platform::extractFilePath(path);
    if (!folder.empty() && !platform::directoryExists(folder)) {
        platform::forceDirectories(folder);
    }
    m_folder = platform::DirectoryHandle::open(folder.empty() ? std::string(".") : folder);
    if (!m_folder.valid()) {
        const int err = errno;
        createFault(createFaultOf(err), err, path, index);
        return false;
    }
    m_outFolders.clear();
    m_freshFolder = false;
    m_outName = platform::extractFileName(path);
    m_outPath = path;
    return true;
}

platform::DirectoryHandle ExtractionRun::walkFolders(const std::vector<std::string>& folders, bool create, int& error)
{
    // Open folders kept at most this deep: a crafted name of thousands of
    // levels must not use up the process's descriptors.
    constexpr std::size_t MaxKept = 64;
    std::size_t same = 0;
    while (same < m_walked.size() && same < folders.size() && m_walked[same].first == folders[same]) {
        ++same;
    }
    m_walked.erase(m_walked.begin() + static_cast<std::ptrdiff_t>(same), m_walked.end());
    platform::DirectoryHandle beyond; // below the kept levels
    for (std::size_t i = same; i < folders.size(); ++i) {
        const platform::DirectoryHandle& parent = beyond.valid()     ? beyond
                                                  : m_walked.empty() ? m_dest
                                                                     : m_walked.back().second;
        bool created = false;
        platform::DirectoryHandle child = parent.openChild(folders[i], create, &created);
        if (!child.valid()) {
            error = errno;
            return {};
        }
        if (created) {
            m_createdFolders.insert(joinedFolders(folders, i + 1));
        }
        if (i < MaxKept) {
            m_walked.emplace_back(folders[i], std::move(child));
        } else {
            beyond = std::move(child);
        }
    }
    error = 0;
    if (beyond.valid()) {
        return beyond;
    }
    return m_walked.empty() || folders.empty() ? m_dest.duplicate() : m_walked.back().second.duplicate();
}

bool ExtractionRun::openOutputFolder(int index)
{
    int error = 0;
    m_folder = walkFolders(m_outFolders, true, error);
    if (!m_folder.valid()) {
        createFault(createFaultOf(error), error, m_outPath, index);
        return false;
    }
    m_freshFolder =
        !m_outFolders.empty() && m_createdFolders.count(joinedFolders(m_outFolders, m_outFolders.size())) != 0;
    return true;
}

bool ExtractionRun::decideOverwrite(int index)
{
    using Kind = platform::DirectoryHandle::Kind;
    const auto existing = m_folder.lookup(m_outName);
    if (existing.kind == Kind::Missing) {
        return true;
    }
    bool replace = false;
    if (existing.kind == Kind::File) {
        switch (m_r.OverwriteMode) {
        case Always:
            replace = true;
            break;
        case Never:
            break;
        case ifNewer:
            replace = entryTime(m_work) > existing.modified;
            break;
        case ifOlder:
            replace = entryTime(m_work) < existing.modified;
            break;
        case Prompt:
        default:
            if (m_r.OnPromptForOverwrite) {
                std::string name = m_outPath;
                m_r.OnPromptForOverwrite(m_r, replace, index, name);
            } else {
                std::string text = "Replace existing file " + m_work.filename() + "?";
                if (text.size() > 300) {
                    text.resize(300);
                }
                replace =
                    m_r.HandleMessage(MsgReplaceFile, text, "File Exists Alert", MB_YESNO | MB_ICONQUESTION) == IDYES;
            }
            break;
        }
    }
    // A link, a folder or a special file at the target is never replaced.
    if (!replace) {
        skip(srNoOverwrite, m_outPath, index);
        return false;
    }
    if ((existing.mode & OwnerWrite) == 0 && !m_r.ReplaceReadOnly) {
        createFault(cfPermission, 0, m_outPath, index);
        return false;
    }
    return true;
}

bool ExtractionRun::openOutputFile(int index)
{
    m_direct = false;
    if (m_freshFolder) {
        const int fd = m_folder.createFile(m_outName);
        if (fd >= 0) {
            m_direct = true;
            m_tempName = m_outName;
            m_file = std::make_unique<platform::FileStream>(fd, m_outPath);
            return true;
        }
        if (errno != EEXIST) {
            const int err = errno;
            createFault(createFaultOf(err), err, m_outPath, index);
            return false;
        }
    }
    return decideOverwrite(index) && openTemporaryFile(index);
}

bool ExtractionRun::openTemporaryFile(int index)
{
    const int fd = m_folder.createUniqueFile(".kastello-", m_tempName);
    if (fd < 0) {
        const int err = errno;
        createFault(createFaultOf(err), err, m_outPath, index);
        return false;
    }
    m_file = std::make_unique<platform::FileStream>(fd, m_outPath);
    return true;
}

// The entry verified: time and mode go onto the open file, then it replaces
// the target.
bool ExtractionRun::commitFile(int index)
{
    if (m_work.IsSymbolicLink()) {
        return commitLink(index);
    }
    const int fd = m_file->handle();
    if (m_r.FlushFilesOnClose) {
        m_file->flushToDisk();
    }
    (void)platform::setOpenFileModified(fd, entryTime(m_work));
    if (const auto owner = ownerToRestore()) {
        // Before the mode: a change of owner may clear mode bits.
        (void)platform::setOpenFileOwner(fd, owner->first, owner->second);
    }
    std::uint32_t mode = m_defaultMode;
    if (m_r.RetainAttributes) {
        const std::uint32_t unixMode = m_work.external_file_attributes >> 16;
        if (unixMode != 0) {
            mode = unixMode & PermissionMask;
        } else if ((m_work.external_file_attributes & platform::AttrReadOnly) != 0) {
            mode = 0444;
        }
    }
    (void)platform::setOpenFileMode(fd, mode);
    m_file.reset();
    if (!m_direct && !m_folder.renameItem(m_tempName, m_outName)) {
        const int err = errno;
        (void)m_folder.removeFile(m_tempName);
        m_tempName.clear();
        createFault(createFaultOf(err), err, m_outPath, index);
        return false;
    }
    m_tempName.clear();
    return true;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> ExtractionRun::ownerToRestore() const
{
    if (!m_r.RestoreOwners || !m_work.OwnerUid || !m_work.OwnerGid || !platform::runningAsRoot()) {
        return std::nullopt;
    }
    return std::make_pair(*m_work.OwnerUid, *m_work.OwnerGid);
}

bool ExtractionRun::commitLink(int index)
{
    std::string target;
    if (m_outputDone <= MaxLinkTarget) {
        target.resize(static_cast<std::size_t>(m_outputDone));
        m_file->seek(0, platform::soBeginning);
        target.resize(m_file->read(target.data(), target.size()));
    }
    if (!linkStaysInside(target, m_outFolders, m_destRoots)) {
        // Kept as a small file holding the target text (a plain file's mode).
        if (m_r.OnLinkKeptAsFile) {
            m_r.OnLinkKeptAsFile(m_r, index, m_outPath, target);
        }
        m_work.external_file_attributes &= 0xFFFFu;
        return commitFile(index);
    }
    m_file.reset();
    (void)m_folder.removeFile(m_tempName);
    m_tempName.clear();
    std::string made;
    if (!m_folder.createUniqueLink(".kastello-", target, made)) {
        const int err = errno;
        createFault(createFaultOf(err), err, m_outPath, index);
        return false;
    }
    if (!m_folder.renameItem(made, m_outName)) {
        const int err = errno;
        (void)m_folder.removeFile(made);
        createFault(createFaultOf(err), err, m_outPath, index);
        return false;
    }
    return true;
}

void ExtractionRun::processFolderEntry(int index)
{
    const std::string base = m_r.FDestDir.empty() ? std::string(".") : m_r.FDestDir;
    std::string shown = platform::includeTrailingPathDelimiter(platform::joinPath(base, m_work.directory()));
    if (toFiles()) {
        std::vector<std::string> stored;
        if (splitFolders(m_work.directory(), stored) && stored.empty()) {
            createFault(cfNoName, 0, m_work.FullName(), index);
            return;
        }
        if (!resolveName(index)) {
            return;
        }
        shown = m_outPath;
        if (m_r.RecreateDirs) {
            int error = 0;
            if (!walkFolders(m_outFolders, true, error).valid()) {
                createFault(createFaultOf(error), error, m_work.FullName(), index);
                return;
            }
            if (m_createdFolders.count(joinedFolders(m_outFolders, m_outFolders.size())) != 0) {
                const std::uint32_t mode =
                    m_r.RetainAttributes ? (m_work.external_file_attributes >> 16) & PermissionMask : 0;
                m_folderAttributes.push_back({m_outFolders, mode, entryTime(m_work), ownerToRestore()});
            }
        }
    }
    ++m_good;
    if (m_r.OnEndUnZip) {
        m_r.OnEndUnZip(m_r, index, shown);
    }
}

void ExtractionRun::applyFolderAttributes() noexcept
{
    if (!m_dest.valid()) {
        return;
    }
    std::sort(m_folderAttributes.begin(), m_folderAttributes.end(),
              [](const FolderAttributes& a, const FolderAttributes& b) { return a.folders.size() > b.folders.size(); });
    for (const FolderAttributes& f : m_folderAttributes) {
        int error = 0;
        const platform::DirectoryHandle folder = walkFolders(f.folders, false, error);
        if (!folder.valid()) {
            continue;
        }
        (void)folder.setModified(f.modified);
        if (f.owner) {
            (void)folder.setOwner(f.owner->first, f.owner->second);
        }
        if (f.mode != 0) {
            (void)folder.setMode(f.mode);
        }
    }
    m_folderAttributes.clear();
}

} // namespace archive::reader
