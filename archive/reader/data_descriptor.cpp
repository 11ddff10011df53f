// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/reader/detail/data_descriptor.h"

#include "archive/format/byte_cursor.h"
#include "archive/format/zip_records.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <vector>

namespace archive::reader::detail {

namespace {

constexpr std::size_t SearchBlock = 64 * 1024;
// Local header, central record, end record, Zip64 end record and locator.
constexpr std::size_t RecordKinds = 5;

// The body of a data descriptor: CRC-32 and both sizes, 4 bytes each, or 8
// each for Zip64 sizes; the signature before it is optional.
constexpr std::size_t BodyBytes = 12;
constexpr std::size_t WideBodyBytes = 20;
constexpr std::int64_t SignatureBytes = 4;

// Reads count bytes at pos into out; false when the stream ends first.
bool readAt(platform::Stream& s, std::int64_t pos, std::uint8_t* out, std::size_t count)
{
    s.seek(pos, platform::soBeginning);
    return s.read(out, count) == count;
}

// The descriptor body (CRC and sizes, no signature) at pos, if its
// compressed size says the data ran from dataStart up to pos.
std::optional<FoundDescriptor> bodyAt(platform::Stream& s, std::int64_t pos, bool wide, const DescriptorQuery& q)
{
    std::array<std::uint8_t, WideBodyBytes> raw{};
    const std::size_t bytes = wide ? WideBodyBytes : BodyBytes;
    if (pos < q.dataStart || pos + static_cast<std::int64_t>(bytes) > q.streamSize ||
        !readAt(s, pos, raw.data(), bytes)) {
        return std::nullopt;
    }
    format::ByteReader r(std::span<const std::uint8_t>(raw.data(), bytes));
    FoundDescriptor d;
    d.crc32 = r.u32();
    d.compressedSize = wide ? r.u64() : r.u32();
    d.uncompressedSize = wide ? r.u64() : r.u32();
    d.length = static_cast<std::int64_t>(bytes);
    if (d.compressedSize != static_cast<std::uint64_t>(pos - q.dataStart)) {
        return std::nullopt;
    }
    if (q.storedPlain && d.uncompressedSize != d.compressedSize) {
        return std::nullopt;
    }
    return d;
}

// True when pos is the end of the stream or a record signature starts there.
bool recordOrEndAt(platform::Stream& s, std::int64_t pos, std::int64_t streamSize,
                   const std::uint32_t (&records)[RecordKinds])
{
    if (pos == streamSize) {
        return true;
    }
    std::array<std::uint8_t, 4> raw{};
    if (!readAt(s, pos, raw.data(), raw.size())) {
        return false;
    }
    const std::uint32_t value =
        std::uint32_t{raw[0]} | std::uint32_t{raw[1]} << 8 | std::uint32_t{raw[2]} << 16 | std::uint32_t{raw[3]} << 24;
    return std::find(std::begin(records), std::end(records), value) != std::end(records);
}

} // namespace

std::optional<FoundDescriptor> findDataDescriptor(platform::Stream& s, const DescriptorQuery& q,
                                                  const std::function<void()>& poll)
{
    const format::ZipSignatures& sig = format::signatures();
    const std::uint32_t records[RecordKinds] = {sig.local, sig.central, sig.end, sig.zip64End, sig.zip64Locator};
    std::vector<std::uint8_t> block(SearchBlock);
    std::int64_t pos = q.dataStart;
    while (pos + 4 <= q.streamSize) {
        if (poll) {
            poll();
        }
        s.seek(pos, platform::soBeginning);
        const std::size_t n = s.read(block.data(), block.size());
        if (n < 4) {
            break;
        }
        for (std::size_t i = 0; i + 4 <= n; ++i) {
            if (block[i] != 0x50 || block[i + 1] != 0x4B) {
                continue; // every signature starts with "PK"
            }
            const std::uint32_t value = std::uint32_t{block[i]} | std::uint32_t{block[i + 1]} << 8 |
                                        std::uint32_t{block[i + 2]} << 16 | std::uint32_t{block[i + 3]} << 24;
            const std::int64_t at = pos + static_cast<std::int64_t>(i);
            std::optional<FoundDescriptor> found;
            if (value == format::DataDescriptorSignature) {
                // With its signature: the sizes are measured up to the
                // signature, and the next record (or the end) follows. That
                // tells 4-byte sizes from Zip64 sizes, whose high halves
                // would follow a misread short form.
                for (const bool wide : {false, true}) {
                    found = bodyAt(s, at + SignatureBytes, wide,
                                   DescriptorQuery{q.dataStart + SignatureBytes, q.streamSize, q.storedPlain});
                    if (found && recordOrEndAt(s, at + SignatureBytes + found->length, q.streamSize, records)) {
                        found->length += SignatureBytes;
                        break;
                    }
                    found.reset();
                }
            } else if (std::find(std::begin(records), std::end(records), value) != std::end(records)) {
                // Without a signature: the descriptor ends where the next record begins.
                found = bodyAt(s, at - std::int64_t{BodyBytes}, false, q);
                if (!found) {
                    found = bodyAt(s, at - std::int64_t{WideBodyBytes}, true, q);
                }
            }
            if (found) {
                return found;
            }
        }
        if (n < block.size()) {
            break;
        }
        pos += static_cast<std::int64_t>(n) - 3;
    }
    // The last entry of an archive cut after its data: a descriptor without
    // a signature ends where the archive ends.
    if (auto last = bodyAt(s, q.streamSize - std::int64_t{BodyBytes}, false, q)) {
        return last;
    }
    return bodyAt(s, q.streamSize - std::int64_t{WideBodyBytes}, true, q);
}

} // namespace archive::reader::detail
