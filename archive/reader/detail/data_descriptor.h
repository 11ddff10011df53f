// SPDX-License-Identifier: GPL-3.0-or-later
// Finding the data descriptor behind an entry whose local header leaves the
// sizes open (general-purpose bit 3, sizes 0 in the header), for the recovery
// scan of an archive without a usable central directory.
//
// The descriptor holds CRC-32, compressed and uncompressed size, with or
// without the signature 0x08074B50, with 4-byte sizes or (Zip64) 8-byte
// sizes. The entry's data is searched for a place where one of these forms
// begins and its compressed size is exactly the number of bytes from the
// start of the data to that place, and where the next record's signature
// (local header, central record, end records) or the end of the archive
// follows the descriptor; the form without a signature is only looked for
// right before such a signature or the end of the archive. A stored entry that is
// not encrypted must also hold as many bytes as its uncompressed size.
#pragma once

#include "platform/stream.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace archive::reader::detail {

struct FoundDescriptor {
    std::uint32_t crc32 = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    std::int64_t length = 0; // bytes of the descriptor itself (12 to 24)
};

struct DescriptorQuery {
    std::int64_t dataStart = 0;  // first byte of the entry's data
    std::int64_t streamSize = 0; // the search never reads beyond this
    bool storedPlain = false;    // stored and not encrypted: sizes must agree
};

// Searches s from query.dataStart (the stream position is changed). poll is
// called between blocks of the search (it may throw to cancel). nullopt when
// no descriptor fits.
[[nodiscard]] std::optional<FoundDescriptor> findDataDescriptor(platform::Stream& s, const DescriptorQuery& query,
                                                                const std::function<void()>& poll);

} // namespace archive::reader::detail
