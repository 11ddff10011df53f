// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding the next entries of a test or extraction ahead on worker threads.
//
// The run knows its chosen entries in order. Each one that is neither
// encrypted nor longer than a whole buffer, stored or deflated, is read from
// the archive file by a worker (one shared handle, read with pread), inflated (libdeflate) and
// given its CRC. The run takes the result when it reaches that entry, after
// its own events and checks for it, and writes it (or only counts it when
// testing) on its own thread in entry order. Only data that decode cleanly
// to exactly their stated size and CRC are handed over; any other entry is
// decoded by the run itself, which reports its fault as it always does.
//
// Memory: results waiting and entries being decoded hold at most `budget`
// bytes of output together (one entry more when a single one is larger).
#pragma once

#include "archive/format/ordered_ahead.h"
#include "archive/format/worker_pool.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace archive::reader {

// Whole-buffer size of entries decoded in one piece (compressed and
// uncompressed sizes both at most this).
inline constexpr std::size_t WholeDecodeLimit = 4 * 1024 * 1024;

// Inflates a whole raw deflate stream into out (its size is the room).
// Returns the bytes made when the stream ended inside the room, nothing when
// the data are damaged or make more than the room.
[[nodiscard]] std::optional<std::size_t> inflateWhole(const std::uint8_t* data, std::size_t size, std::uint8_t* out,
                                                      std::size_t room);

class DecodeAhead {
public:
    struct Candidate {
        bool wanted = false;      // false: nothing to prepare at this place
        std::uint64_t offset = 0; // of the local header
        std::uint64_t compressedSize = 0;
        std::uint64_t uncompressedSize = 0;
        std::uint16_t method = 0; // 0 or 8
        std::uint32_t crc32 = 0;  // as the directory states it
    };
    struct Decoded {
        std::vector<std::uint8_t> data;
        std::uint32_t crcState = 0; // running CRC-32 over data, not yet finished
    };

    DecodeAhead(format::WorkerPool& pool, const std::string& archiveName, std::vector<Candidate> candidates,
                std::size_t budget);
    ~DecodeAhead();
    DecodeAhead(const DecodeAhead&) = delete;
    DecodeAhead& operator=(const DecodeAhead&) = delete;

    void start();
    // The decoded data of candidate index (waiting; poll runs meanwhile and
    // may throw), or nothing. Earlier results are dropped, this one too once
    // taken.
    std::optional<Decoded> take(std::size_t index, const std::function<void()>& poll);

private:
    std::unique_ptr<format::OrderedAhead<Decoded>> m_ahead;
};

} // namespace archive::reader
