// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/writer/archive_output.h"

#include "archive/format/errors.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/paths.h"

#include <utility>

namespace archive::writer {

// m_file is declared before m_buffer, so it is created first and the buffer can hold a reference
// to *m_file.
ArchiveOutputFile::ArchiveOutputFile(const std::string& fileName, std::size_t bufferSize)
    : m_fileName(fileName), m_file(std::make_unique<platform::FileStream>(fileName, platform::fmCreate)),
      m_buffer(std::make_unique<WriteBehindStream>(*m_file, bufferSize))
{
}

// m_fileName is initialized before m_file, so the name is read while file still owns the stream,
// before it is moved.
ArchiveOutputFile::ArchiveOutputFile(std::unique_ptr<platform::FileStream> file, std::size_t bufferSize)
    : m_fileName(file->fileName()), m_file(std::move(file)),
      m_buffer(std::make_unique<WriteBehindStream>(*m_file, bufferSize))
{
}

std::unique_ptr<ArchiveOutputFile> ArchiveOutputFile::createUnique(const std::string& folder, const std::string& prefix,
                                                                   std::uint32_t permissions, std::size_t bufferSize)
{
    auto file = platform::FileStream::createUnique(folder, prefix, permissions);
    const std::string name = file->fileName();
    // If the wrapper cannot be built, the unique file already exists on disk, so it is deleted by
    // name before the exception is rethrown.
    try {
        return std::unique_ptr<ArchiveOutputFile>(new ArchiveOutputFile(std::move(file), bufferSize));
    } catch (...) {
        platform::deleteFile(name);
        throw;
    }
}

ArchiveOutputFile::~ArchiveOutputFile()
{
    // In both branches the buffer goes before the file it writes into; after close() both pointers
    // are already null and the resets do nothing.
    if (m_keep) {
        m_buffer.reset(); // flushes what is pending (close() normally did)
        m_file.reset();
        return;
    }
    // Nothing of a discarded output needs to reach the disk.
    m_buffer.reset();
    m_file.reset();
    platform::deleteFile(m_fileName);
}

void ArchiveOutputFile::close(bool syncToDisk)
{
    // Buffered bytes must reach the file before flushToDisk, or the sync would miss them; stream()
    // must not be used after close().
    m_buffer->flush();
    if (syncToDisk) {
        m_file->flushToDisk();
    }
    m_buffer.reset();
    m_file.reset();
}

void syncFolderOf(const std::string& path) noexcept
{
    try {
        const std::string folder = platform::extractFileDir(path);
        // An empty folder part means a bare file name in the current folder; flushing the opened
        // folder handle commits its entries.
        platform::FileStream dir(folder.empty() ? "." : folder, platform::fmOpenRead);
        dir.flushToDisk();
    } catch (...) {
        // Best effort: the archive itself is complete on disk.
    }
}

void moveIntoPlace(const std::string& tempName, const std::string& target)
{
    if (platform::renameFile(tempName, target)) {
        syncFolderOf(target);
        return;
    }
    // Another file system (or a refused rename): copy into a file beside the
    // target, where the final rename is atomic.
    const std::string folder = platform::extractFilePath(target);
    // The file beside the target is in the target's own folder, so the final rename stays within
    // one file system.
    const std::string beside = platform::createTempFile(folder, "KST");
    try {
        if (!platform::copyFile(tempName, beside)) {
            throw EDADEveException("Error: Could not copy the new archive to " + target);
        }
        {
            platform::FileStream copy(beside, platform::fmOpenReadWrite);
            copy.flushToDisk();
        }
        if (!platform::renameFile(beside, target)) {
            throw EDADEveException("Error: Could not put the new archive in the place of " + target);
        }
    } catch (...) {
        platform::deleteFile(beside);
        throw;
    }
    syncFolderOf(target);
    // tempName goes only once target holds the new archive.
    platform::deleteFile(tempName);
}

} // namespace archive::writer
