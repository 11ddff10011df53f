// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/reader/detail/decode_ahead.h"

#include "archive/concurrency/polled_wait.h"
#include "archive/format/crc32.h"
#include "archive/format/errors.h"
#include "archive/format/zip_records.h"
#include "archive/reader/method_decoder.h"
#include "platform/errors.h"
#include "platform/stream.h"

#include <libdeflate.h>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace archive::reader {

namespace {

struct Decompressor {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    ~Decompressor() { libdeflate_free_decompressor(d); }
    Decompressor() = default;
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;
};

} // namespace

std::optional<std::size_t> inflateWhole(const std::uint8_t* data, std::size_t size, std::uint8_t* out, std::size_t room)
{
    thread_local Decompressor decompressor;
    if (decompressor.d == nullptr) {
        return std::nullopt;
    }
    std::size_t made = 0;
    const libdeflate_result rc =
        libdeflate_deflate_decompress_ex(decompressor.d, data, size, out, room, nullptr, &made);
    if (rc != LIBDEFLATE_SUCCESS) {
        return std::nullopt;
    }
    return made;
}

void throwIfDamaged(DeflateEnd end)
{
    if (end == DeflateEnd::Damaged) {
        throw EZCompressionError(Z_DATA_ERROR);
    }
    if (end == DeflateEnd::Cut) {
        throw EZCompressionError(Z_BUF_ERROR);
    }
}

namespace {

// Blocks of a long entry's data: read and inflated, handed through the pipe
// between worker and run.
constexpr std::size_t StreamBlock = 256 * 1024;
// Made blocks waiting in the pipe, at most.
constexpr std::size_t PipeBlocks = 4;

// Thrown by a worker's input when the archive ends before the entry's data.
struct ArchiveEnded {};

// Inflates size bytes of raw deflate data at offset of the archive in
// blocks. Nothing when the archive ends before them (as the run's own
// reading reports it: at once, without the block begun).
std::optional<DeflateEnd> inflateRange(const platform::FileStream& archive, std::uint64_t offset, std::uint64_t size,
                                       const std::function<bool(std::uint8_t*, std::size_t)>& sink)
{
    std::vector<std::uint8_t> in(StreamBlock);
    std::vector<std::uint8_t> out(StreamBlock);
    std::uint64_t read = 0;
    try {
        return inflateDeflate(
            in, out,
            [&](std::uint8_t* buffer) {
                const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(in.size(), size - read));
                const std::size_t got = want == 0 ? 0 : archive.readAt(buffer, want, offset + read);
                if (got < want) {
                    throw ArchiveEnded{};
                }
                read += got;
                return got;
            },
            sink);
    } catch (const ArchiveEnded&) {
        return std::nullopt;
    }
}

// Where an entry's data start, from its local header; nothing without one.
std::optional<std::uint64_t> dataOffsetOf(const platform::FileStream& archive, std::uint64_t headerOffset)
{
    std::uint8_t raw[format::local_file_header::Size];
    format::local_file_header local;
    if (archive.readAt(raw, sizeof raw, headerOffset) != sizeof raw || !format::parseLocalHeader(raw, local)) {
        return std::nullopt;
    }
    return headerOffset + sizeof raw + std::uint64_t{local.filename_length} + local.extra_field_length;
}

// Inflates a long entry only to check its size and CRC.
std::optional<DecodeAhead::Decoded> check(const platform::FileStream& archive, const DecodeAhead::Candidate& c,
                                          std::uint64_t dataOffset, const std::atomic<bool>& stop)
{
    std::uint32_t crc = format::Crc32Begin;
    std::uint64_t made = 0;
    const std::optional<DeflateEnd> r =
        inflateRange(archive, dataOffset, c.compressedSize, [&](const std::uint8_t* data, std::size_t n) {
            made += n;
            if (stop || made > c.uncompressedSize) {
                return false;
            }
            crc = format::crc32Update(crc, data, n);
            return true;
        });
    if (r != DeflateEnd::Ended || made != c.uncompressedSize || format::crc32Finish(crc) != c.crc32) {
        return std::nullopt;
    }
    return DecodeAhead::Decoded{{}, crc};
}

// Reads, inflates and checks one entry (on a worker).
std::optional<DecodeAhead::Decoded> decode(const platform::FileStream& archive, const DecodeAhead::Candidate& c,
                                           const std::atomic<bool>& stop)
{
    const std::optional<std::uint64_t> dataOffset = dataOffsetOf(archive, c.offset);
    if (!dataOffset) {
        return std::nullopt;
    }
    if (c.checkOnly) {
        return check(archive, c, *dataOffset, stop);
    }
    std::vector<std::uint8_t> packed(static_cast<std::size_t>(c.compressedSize));
    if (archive.readAt(packed.data(), packed.size(), *dataOffset) != packed.size()) {
        return std::nullopt;
    }
    DecodeAhead::Decoded d;
    if (c.method == 0) {
        if (c.compressedSize != c.uncompressedSize) {
            return std::nullopt;
        }
        d.data = std::move(packed);
    } else {
        // One byte of room more than stated, so that data making more show.
        d.data.resize(static_cast<std::size_t>(c.uncompressedSize) + 1);
        const auto made = inflateWhole(packed.data(), packed.size(), d.data.data(), d.data.size());
        if (!made || *made != c.uncompressedSize) {
            return std::nullopt;
        }
        d.data.resize(*made);
    }
    d.crcState = format::crc32Update(format::Crc32Begin, d.data.data(), d.data.size());
    if (format::crc32Finish(d.crcState) != c.crc32) {
        return std::nullopt;
    }
    return d;
}

// The blocks of one long entry between the worker that makes them and the
// run that writes them.
struct Pipe {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::vector<std::uint8_t>> ready;
    std::vector<std::vector<std::uint8_t>> spare;
    bool finished = false;
    bool left = false;                // the run stopped taking blocks
    std::optional<DeflateEnd> result; // nothing: the archive ended first, or could not be read

    // Worker: waits for room, then queues a copy of the block.
    bool put(const std::uint8_t* data, std::size_t n)
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return left || ready.size() < PipeBlocks; });
        if (left) {
            return false;
        }
        std::vector<std::uint8_t> block;
        if (!spare.empty()) {
            block = std::move(spare.back());
            spare.pop_back();
        }
        block.assign(data, data + n);
        ready.push_back(std::move(block));
        changed.notify_all();
        return true;
    }

    void finish(std::optional<DeflateEnd> r)
    {
        const std::lock_guard lock(mutex);
        finished = true;
        result = r;
        changed.notify_all();
    }

    void leave()
    {
        const std::lock_guard lock(mutex);
        left = true;
        ready.clear();
        changed.notify_all();
    }
};

} // namespace

DecodeAhead::DecodeAhead(concurrency::WorkerPool& pool, const std::string& archiveName,
                         std::vector<Candidate> candidates, std::size_t budget)
    : m_pool(pool)
{
    // One handle for all workers: they read with pread, which moves no
    // shared position. Without it every entry is left to the run.
    try {
        m_archive =
            std::make_shared<const platform::FileStream>(archiveName, platform::fmOpenRead | platform::fmShareDenyNone);
    } catch (const platform::EStreamError&) {
        candidates.assign(candidates.size(), Candidate{});
    }
    auto shared = std::make_shared<const std::vector<Candidate>>(std::move(candidates));
    m_ahead = std::make_unique<concurrency::OrderedAhead<Decoded>>(
        pool, shared->size(), budget,
        [shared](std::size_t i) -> std::optional<std::size_t> {
            const Candidate& c = (*shared)[i];
            if (!c.wanted) {
                return std::nullopt;
            }
            return c.checkOnly ? 2 * StreamBlock : static_cast<std::size_t>(c.uncompressedSize);
        },
        [shared, archive = m_archive](std::size_t i, const std::atomic<bool>& stop) {
            return decode(*archive, (*shared)[i], stop);
        });
}

DecodeAhead::~DecodeAhead() = default;

void DecodeAhead::start()
{
    m_ahead->start();
}

std::optional<DecodeAhead::Decoded> DecodeAhead::take(std::size_t index, const std::function<void()>& poll)
{
    return m_ahead->take(index, poll);
}

bool DecodeAhead::streamEntry(std::uint64_t offset, std::uint64_t size, const std::function<void()>& poll,
                              const std::function<void(std::uint8_t*, std::size_t)>& output)
{
    if (!m_archive) {
        return false;
    }
    auto pipe = std::make_shared<Pipe>();
    m_pool.submit([pipe, archive = m_archive, offset, size] {
        std::optional<DeflateEnd> r;
        try {
            r = inflateRange(*archive, offset, size,
                             [&](const std::uint8_t* data, std::size_t n) { return pipe->put(data, n); });
        } catch (const std::exception&) {
            r.reset(); // a read error: the data cannot be had
        }
        pipe->finish(r);
    });
    // Stops the worker when this thread leaves early (cancel, a failed write).
    struct Leave {
        Pipe& pipe;
        ~Leave() { pipe.leave(); }
    } leave{*pipe};
    std::unique_lock lock(pipe->mutex);
    for (;;) {
        concurrency::waitPolling(
            lock, pipe->changed, [&] { return !pipe->ready.empty() || pipe->finished; }, poll);
        if (pipe->ready.empty()) {
            break; // finished, everything taken
        }
        std::vector<std::uint8_t> block = std::move(pipe->ready.front());
        pipe->ready.pop_front();
        pipe->changed.notify_all();
        lock.unlock();
        output(block.data(), block.size());
        lock.lock();
        pipe->spare.push_back(std::move(block));
    }
    if (!pipe->result) {
        throw EFatalUnzipError("Premature end of file reached");
    }
    throwIfDamaged(*pipe->result);
    return true;
}

} // namespace archive::reader
