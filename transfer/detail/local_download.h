// SPDX-License-Identifier: GPL-3.0-or-later
// The local side of a download: the bytes go to a new file beside the final
// path (readable by the user only), and only a copy of the stored size is
// renamed into place. A download that fails or is cancelled deletes its
// file, so no partial copy is ever left where the final file belongs.
#pragma once

#include "platform/stream.h"

#include <cstdint>
#include <memory>
#include <string>

namespace transfer::detail {

class LocalDownload {
public:
    // Creates the temporary file in localPath's folder. Throws ERemoteError
    // (LocalFile) when it cannot be created.
    LocalDownload(std::string localPath, std::uint64_t expectedSize);
    ~LocalDownload();
    LocalDownload(const LocalDownload&) = delete;
    LocalDownload& operator=(const LocalDownload&) = delete;

    // Appends bytes. False when they would make the copy larger than the
    // stored size (tooLong()) or cannot be written (writeErrno()).
    [[nodiscard]] bool append(const char* data, std::size_t size);
    [[nodiscard]] std::uint64_t bytes() const { return m_bytes; }
    [[nodiscard]] std::uint64_t expectedSize() const { return m_expected; }
    [[nodiscard]] bool tooLong() const { return m_tooLong; }
    [[nodiscard]] int writeErrno() const { return m_writeErrno; }
    [[nodiscard]] const std::string& localPath() const { return m_localPath; }

    // Throws the error of an incomplete copy: LocalFile for a write error,
    // Verify for a copy larger or smaller than the stored file. name and
    // where (the target's address) name the stored file.
    void checkComplete(const std::string& name, const std::string& where) const;
    // checkComplete, then writes the copy to disk and renames it to
    // localPath (replacing a file there). Throws ERemoteError (LocalFile
    // when it cannot be put in place).
    void commit(const std::string& name, const std::string& where);

private:
    std::string m_localPath;
    std::string m_temporaryPath;
    std::unique_ptr<platform::FileStream> m_file;
    std::uint64_t m_expected;
    std::uint64_t m_bytes = 0;
    int m_writeErrno = 0;
    bool m_tooLong = false;
    bool m_committed = false;
};

} // namespace transfer::detail
