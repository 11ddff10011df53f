// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/detail/local_download.h"

#include "platform/errors.h"
#include "platform/file_system.h"
#include "transfer/errors.h"

#include <cerrno>
#include <utility>

namespace transfer::detail {

namespace {

// Keeps the trailing slash, e.g. "/a/b.txt" gives "/a/"; a path with no slash gives an empty
// string.
std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string sizeMismatch(const std::string& name, const std::string& where, std::uint64_t stored,
                         std::uint64_t received)
{
    return "Die Datei \"" + name + "\" von " + where + " kam mit " + std::to_string(received) +
           " Bytes an; auf dem Ziel ist sie " + std::to_string(stored) +
           " Bytes groß. Die unvollständige Kopie wurde verworfen.";
}

} // namespace

// The temporary file gets a hidden name with a fixed prefix, a unique suffix from createUnique and
// mode 0600; an errno of 0 is replaced by EIO so the message always names a cause.
LocalDownload::LocalDownload(std::string localPath, std::uint64_t expectedSize)
    : m_localPath(std::move(localPath)), m_expected(expectedSize)
{
    const std::size_t slash = m_localPath.rfind('/');
    const std::string name = slash == std::string::npos ? m_localPath : m_localPath.substr(slash + 1);
    try {
        m_file = platform::FileStream::createUnique(folderOf(m_localPath), "." + name + ".kastello-download-", 0600);
    } catch (const platform::EStreamError& error) {
        throw ERemoteError(RemoteErrorKind::LocalFile,
                           "Die Datei \"" + m_localPath + "\" kann nicht angelegt werden: " +
                               platform::errnoTextGerman(error.errnoValue() != 0 ? error.errnoValue() : EIO));
    }
    // The name is kept because the destructor must delete the file after m_file has been closed.
    m_temporaryPath = m_file->fileName();
}

LocalDownload::~LocalDownload()
{
    m_file.reset();
    if (!m_committed)
        platform::deleteFile(m_temporaryPath);
}

// Once tooLong or a write error is set, every later call refuses, so the first failure is the one
// reported.
bool LocalDownload::append(const char* data, std::size_t size)
{
    if (m_tooLong || m_writeErrno != 0 || !m_file)
        return false;
    // m_bytes never exceeds m_expected, so the subtraction cannot wrap. With an expected size of
    // 100, 90 bytes written and 20 arriving, 20 > 10 sets tooLong and writes nothing.
    if (size > m_expected - m_bytes) {
        m_tooLong = true;
        return false;
    }
    try {
        // A short write carries no errno, so it is reported as ENOSPC.
        if (m_file->write(data, size) != size) {
            m_writeErrno = ENOSPC;
            return false;
        }
    } catch (const platform::EStreamError& error) {
        m_writeErrno = error.errnoValue() != 0 ? error.errnoValue() : EIO;
        return false;
    }
    m_bytes += size;
    return true;
}

// The checks run in a fixed order: an over-long copy first, then a write error, then a count that
// differs from the stored size.
void LocalDownload::checkComplete(const std::string& name, const std::string& where) const
{
    if (m_tooLong)
        throw ERemoteError(RemoteErrorKind::Verify, "Die Datei \"" + name + "\" von " + where + " ist größer als die " +
                                                        std::to_string(m_expected) +
                                                        " Bytes, die das Ziel für sie angibt. Die Kopie wurde "
                                                        "verworfen.");
    if (m_writeErrno != 0)
        throw ERemoteError(RemoteErrorKind::LocalFile,
                           "Die Datei \"" + m_localPath +
                               "\" kann nicht geschrieben werden: " + platform::errnoTextGerman(m_writeErrno));
    if (m_bytes != m_expected)
        throw ERemoteError(RemoteErrorKind::Verify, sizeMismatch(name, where, m_expected, m_bytes));
}

void LocalDownload::commit(const std::string& name, const std::string& where)
{
    checkComplete(name, where);
    try {
        m_file->flushToDisk();
    } catch (const platform::EStreamError& error) {
        throw ERemoteError(RemoteErrorKind::LocalFile,
                           "Die Datei \"" + m_localPath + "\" kann nicht geschrieben werden: " +
                               platform::errnoTextGerman(error.errnoValue() != 0 ? error.errnoValue() : EIO));
    }
    m_file.reset();
    // The stream is flushed and closed before the rename, and errno is read right after
    // renameFile, before another call can change it.
    if (!platform::renameFile(m_temporaryPath, m_localPath)) {
        const int cause = errno;
        throw ERemoteError(RemoteErrorKind::LocalFile,
                           "Die Datei \"" + m_localPath +
                               "\" kann nicht angelegt werden: " + platform::errnoTextGerman(cause));
    }
    // This flag is set only after a successful rename; a failure at any earlier step leaves it
    // false, so the destructor deletes the temporary file.
    m_committed = true;
}

} // namespace transfer::detail
