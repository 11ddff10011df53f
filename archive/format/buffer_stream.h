// SPDX-License-Identifier: GPL-3.0-or-later
// TS_BufferStream: a read/write buffer in front of another stream, so that
// the many small reads and writes of headers do not reach the operating
// system one by one. TLFNFileStream: a buffered stream that owns its file.
//
// The buffer is in one of three states: bsUnknown (empty), bsRead (holds
// read-ahead from the current pointer to the end pointer) or bsWrite (holds
// pending bytes from its start to the current pointer). The logical position
// is the underlying position minus the unread read-ahead, or plus the pending
// bytes. Switching from reading to writing repositions the underlying stream
// at the logical position; switching from writing to reading flushes.
//
// Destruction flushes pending bytes but cannot report a failed write: callers
// that must know call Flush() first.
#pragma once

#include "platform/stream.h"

#include <functional>
#include <memory>
#include <vector>

namespace archive::format {

inline constexpr std::size_t DefaultBufferSize = 8192;

enum TS_BufferState : std::uint8_t {
    bsUnknown = 0,
    bsRead = 1,
    bsWrite = 2,
};

class TS_BufferStream : public platform::Stream {
public:
    TS_BufferStream(platform::Stream& stream, std::size_t bufferSize = DefaultBufferSize);
    ~TS_BufferStream() override;

    std::size_t read(void* buffer, std::size_t count) override;
    std::size_t write(const void* buffer, std::size_t count) override;
    std::int64_t seek(std::int64_t offset, platform::SeekOrigin origin) override;
    std::int64_t size() override;
    void setSize(std::int64_t newSize) override;
    [[nodiscard]] int handle() const override { return m_stream.handle(); }

    [[nodiscard]] bool IsEof();
    // Steps back one byte in the read-ahead and stores b there.
    void PutBack(std::uint8_t b);
    // Writes pending bytes; throws EStreamError when the write is short.
    void Flush();

    bool FlushOnDestroy = false;
    std::function<void()> OnFillBuffer;
    std::function<void()> OnFlushBuffer;

    [[nodiscard]] TS_BufferState State() const { return m_state; }
    [[nodiscard]] std::int64_t LogicalPosition() const;

protected:
    // Flushes and, when asked for and anything was written, forces the
    // operating-system buffers of a file to disk. Called by destructors.
    void finish() noexcept;

private:
    bool fillBuffer();
    bool flushBuffer();

    platform::Stream& m_stream;
    std::vector<std::uint8_t> m_buffer;
    std::size_t m_cur = 0;
    std::size_t m_end = 0;
    TS_BufferState m_state = bsUnknown;
    bool m_written = false;
    bool m_finished = false;
};

namespace detail {
// Holds the file so that it is created before and destroyed after the buffer.
struct OwnedFile {
    explicit OwnedFile(std::unique_ptr<platform::FileStream> f) : theFile(std::move(f)) {}
    std::unique_ptr<platform::FileStream> theFile;
};
} // namespace detail

class TLFNFileStream : private detail::OwnedFile, public TS_BufferStream {
public:
    // Opens fileName with an open-mode word (see platform::FileMode).
    // Throws platform::EFOpenError / EFCreateError when that fails.
    TLFNFileStream(const std::string& fileName, std::uint32_t mode, bool flushOut = false,
                   std::size_t bufSize = DefaultBufferSize);
    ~TLFNFileStream() override;

    [[nodiscard]] int Handle() const { return theFile->handle(); }
    [[nodiscard]] const std::string& FileName() const { return theFile->fileName(); }
    std::int64_t size() override;
    void setSize(std::int64_t newSize) override;
};

} // namespace archive::format
