// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding the entries of a test or extraction on worker threads.
//
// The run knows its chosen entries in order. Each one that is neither
// encrypted nor legacy-compressed is decoded ahead by a worker, reading the
// archive file through one shared handle (pread):
//   - an entry that fits a whole buffer is inflated in one call of libdeflate
//     and given its CRC; the run takes the data when it reaches that entry,
//     after its own events and checks for it, and writes them (or only
//     counts them when testing) on its own thread in entry order;
//   - a longer deflated entry of a test is inflated in blocks and
//     only checked (size and CRC), so it needs no more than a block.
// Only entries that decode cleanly to exactly their stated size and CRC are
// handed over; any other entry is decoded by the run itself, which reports
// its fault as it always does.
//
// A long deflated entry being extracted is inflated by a worker while the
// run writes what it made so far (streamEntry): the calling thread then
// only writes and counts.
//
// Memory: results waiting and entries being decoded hold at most `budget`
// bytes of output together (one entry more when a single one is larger).
#pragma once

#include "archive/concurrency/ordered_ahead.h"
#include "archive/concurrency/worker_pool.h"
#include "archive/reader/method_decoder.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {
class FileStream;
}

namespace archive::reader {

// Whole-buffer size of entries decoded in one piece (compressed and
// uncompressed sizes both at most this).
inline constexpr std::size_t WholeDecodeLimit = 4 * 1024 * 1024;

// Inflates a whole raw deflate stream into out (its size is the room).
// Returns the bytes made when the stream ended inside the room, nothing when
// the data are damaged or make more than the room.
[[nodiscard]] std::optional<std::size_t> inflateWhole(const std::uint8_t* data, std::size_t size, std::uint8_t* out,
                                                      std::size_t room);

// Throws for a raw inflate in blocks (inflateDeflate of method_decoder.h)
// that did not end cleanly: EZCompressionError with zlib's code for damaged
// data, or for data that ended before the stream did (a buffer error).
void throwIfDamaged(DeflateEnd end);

class DecodeAhead {
public:
    struct Candidate {
        bool wanted = false;      // false: nothing to prepare at this place
        bool checkOnly = false;   // a long deflated entry of a test: check, keep nothing
        std::uint64_t offset = 0; // of the local header
        std::uint64_t compressedSize = 0;
        std::uint64_t uncompressedSize = 0;
        std::uint16_t method = 0; // 0 or 8
        std::uint32_t crc32 = 0;  // as the directory states it
    };
    struct Decoded {
        std::vector<std::uint8_t> data; // empty for a checked entry
        std::uint32_t crcState = 0;     // running CRC-32 over the data, not yet finished
    };

    DecodeAhead(concurrency::WorkerPool& pool, const std::string& archiveName, std::vector<Candidate> candidates,
                std::size_t budget);
    ~DecodeAhead();
    DecodeAhead(const DecodeAhead&) = delete;
    DecodeAhead& operator=(const DecodeAhead&) = delete;

    void start();
    // The decoded data of candidate index (waiting; poll runs meanwhile and
    // may throw), or nothing. Earlier results are dropped, this one too once
    // taken.
    std::optional<Decoded> take(std::size_t index, const std::function<void()>& poll);

    // Inflates size bytes of raw deflate data at offset of the archive on a
    // worker and hands the output to output() on the calling thread, in
    // order, while the worker goes on (poll runs while waiting; poll and
    // output may throw, which stops the worker). Throws as the streamed
    // decoder does: EZCompressionError for damaged data, EFatalUnzipError
    // when the archive ends first. False when the archive could not be
    // opened for the workers (nothing was output).
    bool streamEntry(std::uint64_t offset, std::uint64_t size, const std::function<void()>& poll,
                     const std::function<void(std::uint8_t*, std::size_t)>& output);

private:
    concurrency::WorkerPool& m_pool;
    std::shared_ptr<const platform::FileStream> m_archive;
    std::unique_ptr<concurrency::OrderedAhead<Decoded>> m_ahead;
};

} // namespace archive::reader
