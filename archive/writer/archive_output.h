// SPDX-License-Identifier: GPL-3.0-or-later
// The file a writer run produces, and how a finished temporary archive takes
// the place of the old one.
//
// Replacement is atomic: the temporary archive is forced to disk, then
// renamed over the target, which on one file system replaces it in a single
// step (a reader sees the old archive or the new one, never a mixture, and a
// crash leaves one of the two). When the temporary folder lies on another file
// system, the archive is first copied into a new temporary file beside the
// target, forced to disk there and then renamed. The old archive is never
// deleted before the new one is complete in its folder.
#pragma once

#include "archive/writer/run_streams.h"
#include "platform/stream.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace archive::writer {

// A newly created (or truncated) file behind a write buffer. Unless keep()
// was called, the destructor closes and deletes the file, so a failed run
// leaves nothing behind.
class ArchiveOutputFile {
public:
    // Creates (or truncates) fileName. Throws platform::EFCreateError when the
    // file cannot be created.
    ArchiveOutputFile(const std::string& fileName, std::size_t bufferSize);
    // A new file of a unique name in folder (platform::FileStream::createUnique):
    // an archive is written there and then renamed into place, so its final
    // name never holds a half-written archive and no link is followed.
    [[nodiscard]] static std::unique_ptr<ArchiveOutputFile> createUnique(const std::string& folder,
                                                                         const std::string& prefix,
                                                                         std::uint32_t permissions,
                                                                         std::size_t bufferSize);
    ~ArchiveOutputFile();
    ArchiveOutputFile(const ArchiveOutputFile&) = delete;
    ArchiveOutputFile& operator=(const ArchiveOutputFile&) = delete;

    [[nodiscard]] platform::Stream& stream() { return *m_buffer; }
    [[nodiscard]] const std::string& fileName() const { return m_fileName; }
    // The name its error texts give: the archive this file becomes.
    void setShownName(const std::string& name) { m_file->setShownName(name); }

    // Writes the pending bytes, forces the file to disk when syncToDisk is
    // set, and closes it. Throws platform::EStreamError when a write or the
    // flush to disk fails (the file is then still deleted on destruction).
    void close(bool syncToDisk);
    // The file stays when this object goes away.
    void keep() { m_keep = true; }

private:
    ArchiveOutputFile(std::unique_ptr<platform::FileStream> file, std::size_t bufferSize);

    std::string m_fileName;
    std::unique_ptr<platform::FileStream> m_file;
    std::unique_ptr<WriteBehindStream> m_buffer;
    bool m_keep = false;
};

// Puts the finished archive tempName in the place of target (see the top of
// this file) and removes tempName. On failure target is unchanged, the copy
// beside it is removed and tempName is left for the caller to delete.
// Throws archive::EDADEveException ("Error: Could not copy the new archive to
// Y") when
// the copy fails, platform::EFCreateError when no file can be created beside
// the target, platform::EStreamError when the copy cannot be forced to disk.
void moveIntoPlace(const std::string& tempName, const std::string& target);

// Forces the folder entry of path (its rename or creation) to disk; failures
// are ignored, the file itself is complete either way.
void syncFolderOf(const std::string& path) noexcept;

} // namespace archive::writer
