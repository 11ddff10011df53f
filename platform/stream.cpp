// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/stream.h"

#include "platform/errors.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::string errnoText(int errnoValue)
{
    // The text from strerror is copied into the returned string at once, before a later call could
    // replace it.
    return std::strerror(errnoValue);
}

// This is the default for streams without a cheaper way. It remembers the position, seeks to the
// end (whose offset is the size) and seeks back, so the position is unchanged afterwards.
std::int64_t Stream::size()
{
    const std::int64_t pos = position();
    const std::int64_t end = seek(0, soEnd);
    seek(pos, soBeginning);
    return end;
}

void Stream::setSize(std::int64_t)
{
    throw EStreamError("Stream size cannot be changed");
}

void Stream::readBuffer(void* buffer, std::size_t count)
{
    // A count of 0 never calls read, so it succeeds even at the end of a stream; any short read
    // throws.
    if (count != 0 && read(buffer, count) != count) {
        throw EStreamError("Stream read error");
    }
}

void Stream::writeBuffer(const void* buffer, std::size_t count)
{
    if (count != 0 && write(buffer, count) != count) {
        throw EStreamError("Stream write error");
    }
}

std::int64_t Stream::copyFrom(Stream& source, std::int64_t count)
{
    std::array<std::uint8_t, 65536> buf{};
    std::int64_t copied = 0;
    // A negative count copies until source.read returns 0; a non-negative count copies exactly
    // count bytes and throws when the source ends first.
    while (count < 0 || copied < count) {
        std::size_t want = buf.size();
        if (count >= 0) {
            // The last chunk is cut to what is left: a count of 70000 reads 65536 bytes and then
            // 4464.
            want = static_cast<std::size_t>(std::min<std::int64_t>(count - copied, buf.size()));
        }
        const std::size_t got = source.read(buf.data(), want);
        if (got == 0) {
            if (count >= 0) {
                throw EStreamError("Stream read error");
            }
            break;
        }
        writeBuffer(buf.data(), got);
        copied += static_cast<std::int64_t>(got);
    }
    return copied;
}

// ---------------------------------------------------------------- FileStream

FileStream::FileStream(const std::string& fileName, std::uint32_t mode) : m_fileName(fileName)
{
    int flags = O_CLOEXEC;
    // Creation needs all bits of 0xFF00 set; the access bits are then ignored, and the file is
    // opened for reading and writing and truncated.
    const bool create = (mode & 0xFF00u) == fmCreate;
    if (create) {
        flags |= O_RDWR | O_CREAT | O_TRUNC;
    } else {
        // Only the low two bits choose the access; the value 3, like 0, falls to the default and
        // opens read-only.
        switch (mode & 3u) {
        case fmOpenWrite:
            flags |= O_WRONLY;
            break;
        case fmOpenReadWrite:
            flags |= O_RDWR;
            break;
        default:
            flags |= O_RDONLY;
            break;
        }
        // Never block on a FIFO or device that has no writer.
        flags |= O_NONBLOCK;
    }
    // Reading leaves the file's access time alone where the system lets us
    // (owner or root): a backup does not count as a use of the file, and the
    // access time it stores stays the same from one run to the next.
    const bool readOnly = !create && (mode & 3u) != fmOpenWrite && (mode & 3u) != fmOpenReadWrite;
    if (readOnly) {
        flags |= O_NOATIME;
    }
    do {
        m_fd = ::open(fileName.c_str(), flags, 0666);
    } while (m_fd < 0 && errno == EINTR);
    // O_NOATIME fails with EPERM when the caller neither owns the file nor has the privilege, so a
    // read-only open is tried once more without it.
    if (m_fd < 0 && readOnly && errno == EPERM) {
        flags &= ~O_NOATIME;
        do {
            m_fd = ::open(fileName.c_str(), flags, 0666);
        } while (m_fd < 0 && errno == EINTR);
    }
    if (m_fd < 0) {
        const int err = errno;
        if (create) {
            throw EFCreateError("Cannot create file \"" + fileName + "\". " + errnoText(err), err);
        }
        throw EFOpenError("Cannot open file \"" + fileName + "\". " + errnoText(err), err);
    }
    if (!create) {
        // Back to blocking reads for regular files. The status flags are
        // those just opened with (F_SETFL takes only those it can change),
        // so no F_GETFL call is needed: one system call less per file.
        ::fcntl(m_fd, F_SETFL, flags & ~O_NONBLOCK);
    }
}

std::unique_ptr<FileStream> FileStream::createUnique(const std::string& folder, const std::string& prefix,
                                                     std::uint32_t permissions)
{
    // sizeof counts the terminating zero, hence the -1 below: there are 62 letters to choose from.
    static constexpr char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // A "/" is added only when folder is non-empty and lacks one at its end, so an empty folder
    // leaves the name relative to the current folder.
    const std::string stem = (folder.empty() || folder.back() == '/' ? folder : folder + "/") + prefix;
    std::random_device random;
    std::string name;
    int err = EEXIST;
    // A clash with an existing name is rare; a hundred tries make a failure
    // for that reason practically impossible.
    for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
        name = stem;
        for (int i = 0; i < 6; ++i) {
            name += Letters[random() % (sizeof(Letters) - 1)];
        }
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              static_cast<mode_t>(permissions & 0777u));
        if (fd >= 0) {
            return std::make_unique<FileStream>(fd, name);
        }
        // An interrupted open counts as a clash, so the loop tries a fresh name; any other error
        // ends the loop and is reported below.
        err = errno == EINTR ? EEXIST : errno;
    }
    // This is reached after a hundred clashes (err is still EEXIST) or at the first other error.
    throw EFCreateError("Cannot create a temporary file in the folder \"" +
                            (folder.empty() ? std::string(".") : folder) + "\". " + errnoText(err),
                        err);
}

FileStream::~FileStream()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

namespace {

// Reads until count bytes are there or the file ends; readSome(at, n) is one
// read or pread call for n bytes after the first at. Interrupted calls are
// repeated; a failure throws EStreamError naming the file.
template <class ReadSome> std::size_t readFully(ReadSome readSome, std::size_t count, const std::string& fileName)
{
    std::size_t done = 0;
    while (done < count) {
        // readSome gets the count already read as its offset into the buffer, so each call
        // continues where the last one stopped.
        const ssize_t n = readSome(done, count - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int err = errno;
            throw EStreamError("Read error in \"" + fileName + "\". " + errnoText(err), err);
        }
        // A result of 0 means the end of the file: the caller gets a short count instead of an
        // error.
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

} // namespace

std::size_t FileStream::read(void* buffer, std::size_t count)
{
    auto* p = static_cast<std::uint8_t*>(buffer);
    return readFully(
        [&](std::size_t at, std::size_t n) {
            const ssize_t got = ::read(m_fd, p + at, n);
            if (got > 0) {
                m_pos += got; // also right when a later call throws
            }
            return got;
        },
        count, shownName());
}

std::size_t FileStream::readAt(void* buffer, std::size_t count, std::uint64_t offset) const
{
    auto* p = static_cast<std::uint8_t*>(buffer);
    // pread takes the absolute offset, offset + at, and leaves both the descriptor's offset and
    // m_pos alone, which is what lets readAt be const.
    return readFully(
        [&](std::size_t at, std::size_t n) { return ::pread(m_fd, p + at, n, static_cast<off_t>(offset + at)); }, count,
        shownName());
}

std::size_t FileStream::write(const void* buffer, std::size_t count)
{
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(m_fd, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int err = errno;
            throw EStreamError("Write error in \"" + shownName() + "\". " + errnoText(err), err);
        }
        // A write that accepts 0 bytes ends the loop, and the short count is returned instead of
        // looping forever.
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
        m_pos += n; // also right when a later call of this loop throws
    }
    return done;
}

std::int64_t FileStream::seek(std::int64_t offset, SeekOrigin origin)
{
    // Asking for the position, or seeking to where m_pos already is once it is exact, returns
    // m_pos without an lseek call.
    if ((origin == soCurrent && offset == 0) || (origin == soBeginning && offset == m_pos && m_posExact)) {
        return m_pos;
    }
    int whence = SEEK_SET;
    switch (origin) {
    case soBeginning:
        whence = SEEK_SET;
        break;
    case soCurrent:
        whence = SEEK_CUR;
        break;
    case soEnd:
        whence = SEEK_END;
        break;
    // This is reached only by a number outside the three origins, as SeekOrigin is an int enum
    // that callers may pass as a number.
    default:
        throw EStreamError("Invalid seek origin (" + std::to_string(static_cast<int>(origin)) + ")");
    }
    const off_t r = ::lseek(m_fd, static_cast<off_t>(offset), whence);
    if (r < 0) {
        const int err = errno;
        throw EStreamError("Seek error in \"" + shownName() + "\". " + errnoText(err), err);
    }
    // After a successful lseek the kernel's offset is known, so a later seek to the same place can
    // take the shortcut above.
    m_pos = static_cast<std::int64_t>(r);
    m_posExact = true;
    return m_pos;
}

std::int64_t FileStream::size()
{
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) {
        const int err = errno;
        throw EStreamError("Seek error in \"" + shownName() + "\". " + errnoText(err), err);
    }
    // The size of a regular file comes from fstat, without touching the offset.
    if (S_ISREG(st.st_mode)) {
        return static_cast<std::int64_t>(st.st_size);
    }
    // Block devices and the like: their size is where the end lies.
    const off_t end = ::lseek(m_fd, 0, SEEK_END);
    // The lseek to the end moves the offset, so it is put back to m_pos; a failure of either call
    // throws.
    if (end < 0 || ::lseek(m_fd, m_pos, SEEK_SET) < 0) {
        const int err = errno;
        throw EStreamError("Seek error in \"" + shownName() + "\". " + errnoText(err), err);
    }
    return static_cast<std::int64_t>(end);
}

void FileStream::setSize(std::int64_t newSize)
{
    // ftruncate can shorten or lengthen the file; it leaves the offset and m_pos where they were,
    // even past the new end.
    if (::ftruncate(m_fd, static_cast<off_t>(newSize)) != 0) {
        const int err = errno;
        throw EStreamError("Cannot set the size of \"" + shownName() + "\". " + errnoText(err), err);
    }
}

void FileStream::flushToDisk()
{
    // EINVAL and EROFS are passed over because fsync returns them for descriptors that do not
    // support synchronisation, such as pipes; only other errors throw.
    if (::fsync(m_fd) != 0 && errno != EINVAL && errno != EROFS) {
        const int err = errno;
        throw EStreamError("Cannot flush \"" + shownName() + "\" to disk. " + errnoText(err), err);
    }
}

// -------------------------------------------------------------- MemoryStream

std::size_t MemoryStream::read(void* buffer, std::size_t count)
{
    const auto sz = static_cast<std::int64_t>(m_data.size());
    // A position at or past the end, set by seek, delivers 0 bytes rather than an error.
    if (m_pos >= sz || count == 0) {
        return 0;
    }
    const std::size_t n = std::min<std::size_t>(count, static_cast<std::size_t>(sz - m_pos));
    std::memcpy(buffer, m_data.data() + m_pos, n);
    m_pos += static_cast<std::int64_t>(n);
    return n;
}

std::size_t MemoryStream::write(const void* buffer, std::size_t count)
{
    if (count == 0) {
        return 0;
    }
    // A write after a seek past the end first grows the vector, and resize fills the gap with zero
    // bytes. With 10 bytes and m_pos 20, writing 5 gives 25 bytes, with bytes 10 to 19 zero.
    const std::size_t end = static_cast<std::size_t>(m_pos) + count;
    if (end > m_data.size()) {
        m_data.resize(end);
    }
    std::memcpy(m_data.data() + m_pos, buffer, count);
    m_pos = static_cast<std::int64_t>(end);
    return count;
}

std::int64_t MemoryStream::seek(std::int64_t offset, SeekOrigin origin)
{
    std::int64_t target = 0;
    switch (origin) {
    case soBeginning:
        target = offset;
        break;
    case soCurrent:
        target = m_pos + offset;
        break;
    case soEnd:
        target = static_cast<std::int64_t>(m_data.size()) + offset;
        break;
    default:
        throw EStreamError("Invalid seek origin (" + std::to_string(static_cast<int>(origin)) + ")");
    }
    // Positions past the end are allowed, and only a later read or write acts on them; a position
    // before the start is refused.
    if (target < 0) {
        throw EStreamError("Seek before the start of a memory stream");
    }
    m_pos = target;
    return m_pos;
}

void MemoryStream::setSize(std::int64_t newSize)
{
    if (newSize < 0) {
        throw EStreamError("Negative stream size");
    }
    m_data.resize(static_cast<std::size_t>(newSize));
    // A position past the new end is pulled back to it: size 100, position 80 and setSize(50)
    // leave the position at 50.
    m_pos = std::min(m_pos, newSize);
}

// ------------------------------------------------------------ SequentialWriteStream

namespace {
constexpr std::size_t SequentialBufferSize = 256 * 1024;
} // namespace

SequentialWriteStream::SequentialWriteStream(int fd, std::string name) : m_fd(fd), m_name(std::move(name))
{
    m_buffer.reserve(SequentialBufferSize);
}

SequentialWriteStream::~SequentialWriteStream()
{
    try {
        flush();
    } catch (const EStreamError&) {
        // Whoever needed the bytes called flush() and saw the error.
    }
}

std::size_t SequentialWriteStream::read(void*, std::size_t)
{
    throw EStreamError("Stream read error");
}

std::size_t SequentialWriteStream::write(const void* buffer, std::size_t count)
{
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    // Bytes that would push the buffer beyond 256 KiB first send out what it already holds, so the
    // order on the descriptor stays the order of the writes.
    if (m_buffer.size() + count > SequentialBufferSize) {
        flush();
    }
    // A block of 256 KiB or more goes out at once instead of being gathered. The buffer is empty
    // here, because the test above flushed it unless it was already empty.
    if (count >= SequentialBufferSize) {
        m_buffer.assign(bytes, bytes + count);
        m_pos += static_cast<std::int64_t>(count);
        flush();
        return count;
    }
    m_buffer.insert(m_buffer.end(), bytes, bytes + count);
    m_pos += static_cast<std::int64_t>(count);
    return count;
}

std::int64_t SequentialWriteStream::seek(std::int64_t offset, SeekOrigin origin)
{
    // soEnd and soCurrent both add to m_pos, which equals the size; only the current position is a
    // valid target, so position() and seek(0, soEnd) both work.
    const std::int64_t target = origin == soBeginning ? offset : m_pos + offset;
    if (target != m_pos) {
        throw EStreamError("Seek error in \"" + m_name + "\". " + errnoText(ESPIPE), ESPIPE);
    }
    return m_pos;
}

void SequentialWriteStream::setSize(std::int64_t)
{
    throw EStreamError("Stream size cannot be changed");
}

void SequentialWriteStream::flush()
{
    std::size_t done = 0;
    while (done < m_buffer.size()) {
        const ssize_t n = ::write(m_fd, m_buffer.data() + done, m_buffer.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A write that accepts nothing is reported as EIO, since errno is not set in that
            // case.
            const int err = n < 0 ? errno : EIO;
            // The buffer is dropped before throwing, so the destructor's flush does not send the
            // failed bytes again.
            m_buffer.clear();
            throw EStreamError("Write error in \"" + m_name + "\". " + errnoText(err), err);
        }
        done += static_cast<std::size_t>(n);
    }
    m_buffer.clear();
}

} // namespace platform
