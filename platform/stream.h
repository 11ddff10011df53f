// SPDX-License-Identifier: GPL-3.0-or-later
// Abstract byte stream with 64-bit sizes and positions, and the two concrete
// streams of the platform: a file stream over a POSIX file descriptor and a
// growable memory stream. Every stream of the engine derives from Stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace platform {

// A fixed-size byte block for stream buffers. Unlike a vector it is not
// zeroed: the pages of a large block get memory only where it is written,
// so a buffer a run ends up not needing costs next to nothing.
class ByteBlock {
public:
    explicit ByteBlock(std::size_t size) : m_data(std::make_unique_for_overwrite<std::uint8_t[]>(size)), m_size(size) {}

    [[nodiscard]] std::uint8_t* data() noexcept { return m_data.get(); }
    [[nodiscard]] const std::uint8_t* data() const noexcept { return m_data.get(); }
    [[nodiscard]] std::size_t size() const noexcept { return m_size; }
    operator std::span<std::uint8_t>() noexcept { return {m_data.get(), m_size}; }

private:
    std::unique_ptr<std::uint8_t[]> m_data;
    std::size_t m_size;
};

// Origins of Stream::seek; the numeric values are fixed (callers pass them as numbers).
enum SeekOrigin : int {
    soBeginning = 0,
    soCurrent = 1,
    soEnd = 2,
};

class Stream {
public:
    Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    virtual ~Stream() = default;

    // Reads up to count bytes; returns the number delivered (0 at the end).
    virtual std::size_t read(void* buffer, std::size_t count) = 0;
    // Writes up to count bytes; returns the number accepted.
    virtual std::size_t write(const void* buffer, std::size_t count) = 0;
    // Moves the position and returns the new one. soEnd adds offset to the size.
    virtual std::int64_t seek(std::int64_t offset, SeekOrigin origin) = 0;

    virtual std::int64_t size();
    virtual void setSize(std::int64_t newSize);
    // Operating-system file descriptor behind the stream, or -1.
    [[nodiscard]] virtual int handle() const { return -1; }

    std::int64_t position() { return seek(0, soCurrent); }
    void setPosition(std::int64_t pos) { seek(pos, soBeginning); }

    // Read or write exactly count bytes or throw EStreamError.
    void readBuffer(void* buffer, std::size_t count);
    void writeBuffer(const void* buffer, std::size_t count);

    // Copies count bytes (all remaining bytes for count < 0) from source at its
    // current position; returns the number copied.
    std::int64_t copyFrom(Stream& source, std::int64_t count);
};

// Open-mode word: access in the low two bits, sharing in bits 4-6,
// 0xFF00 for "create or truncate". Sharing bits are accepted and ignored.
enum FileMode : std::uint32_t {
    fmOpenRead = 0x0000,
    fmOpenWrite = 0x0001,
    fmOpenReadWrite = 0x0002,
    fmShareExclusive = 0x0010,
    fmShareDenyWrite = 0x0020,
    fmShareDenyRead = 0x0030,
    fmShareDenyNone = 0x0040,
    fmCreate = 0xFF00,
};

// A file opened by path. Throws EFOpenError (or EFCreateError for fmCreate)
// when the file cannot be opened. The descriptor is closed on destruction.
class FileStream : public Stream {
public:
    FileStream(const std::string& fileName, std::uint32_t mode);
    // Takes over an open descriptor (closed on destruction); fileName names
    // it in messages.
    FileStream(int fd, const std::string& fileName) : m_fd(fd), m_fileName(fileName), m_posExact(false) {}
    ~FileStream() override;

    // Creates a new file with a unique name folder + prefix + six random
    // characters and opens it for reading and writing. The name must not
    // exist yet, not even as a symbolic link (O_EXCL), so nothing outside
    // the folder is ever written through it. permissions are the requested
    // mode bits, reduced by the process's umask as for any new file. An empty
    // folder means the current folder. Throws EFCreateError (with errno),
    // whose text names the folder (the random name means nothing to anyone).
    [[nodiscard]] static std::unique_ptr<FileStream> createUnique(const std::string& folder, const std::string& prefix,
                                                                  std::uint32_t permissions);

    std::size_t read(void* buffer, std::size_t count) override;
    std::size_t write(const void* buffer, std::size_t count) override;
    std::int64_t seek(std::int64_t offset, SeekOrigin origin) override;
    std::int64_t size() override;
    void setSize(std::int64_t newSize) override;
    [[nodiscard]] int handle() const override { return m_fd; }
    // Reads at offset without moving the position (pread), so several
    // threads may read one open file at once. Short only at the end.
    std::size_t readAt(void* buffer, std::size_t count, std::uint64_t offset) const;

    // Asks the operating system to write the file's buffers to disk (fsync).
    void flushToDisk();
    [[nodiscard]] const std::string& fileName() const { return m_fileName; }
    // The name the file's error texts give instead of fileName(): a
    // temporary file stands for the file the user asked for.
    void setShownName(const std::string& name) { m_shownName = name; }
    [[nodiscard]] const std::string& shownName() const { return m_shownName.empty() ? m_fileName : m_shownName; }

private:
    int m_fd = -1;
    std::string m_fileName;
    std::string m_shownName;
    // The descriptor's offset as last set by this object, so that asking for
    // the position costs no system call (nothing else moves the offset).
    std::int64_t m_pos = 0;
    // m_pos is known to be the offset (a descriptor handed over may stand
    // anywhere until the first seek): seeking to it costs no system call.
    bool m_posExact = true;
};

// Writes to a descriptor that cannot go back (a pipe, standard output). The
// bytes written so far are its position and its size; a seek anywhere else
// raises EStreamError (ESPIPE), as do reading and setSize. Writes are
// gathered in a buffer: flush() passes them on (the destructor does too,
// silently).
class SequentialWriteStream : public Stream {
public:
    // name stands for the descriptor in error texts.
    SequentialWriteStream(int fd, std::string name);
    ~SequentialWriteStream() override;

    std::size_t read(void* buffer, std::size_t count) override;
    std::size_t write(const void* buffer, std::size_t count) override;
    std::int64_t seek(std::int64_t offset, SeekOrigin origin) override;
    std::int64_t size() override { return m_pos; }
    void setSize(std::int64_t newSize) override;
    // Writes out the buffer; throws EStreamError naming the stream.
    void flush();

private:
    int m_fd;
    std::string m_name;
    std::vector<std::uint8_t> m_buffer;
    std::int64_t m_pos = 0;
};

// A stream over a growable byte vector.
class MemoryStream : public Stream {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<std::uint8_t> data) : m_data(std::move(data)) {}

    std::size_t read(void* buffer, std::size_t count) override;
    std::size_t write(const void* buffer, std::size_t count) override;
    std::int64_t seek(std::int64_t offset, SeekOrigin origin) override;
    std::int64_t size() override { return static_cast<std::int64_t>(m_data.size()); }
    void setSize(std::int64_t newSize) override;

    [[nodiscard]] const std::vector<std::uint8_t>& data() const { return m_data; }
    std::vector<std::uint8_t>& data() { return m_data; }

private:
    std::vector<std::uint8_t> m_data;
    std::int64_t m_pos = 0;
};

} // namespace platform
