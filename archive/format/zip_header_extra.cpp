// SPDX-License-Identifier: GPL-3.0-or-later
// TZipHeaderInfo's extra blocks: the Zip64, AES, timestamp and owner
// companions, their sizes and bytes in a header being written, and the
// reading of an extra field.
#include "archive/format/zip_header_info.h"

#include "archive/format/errors.h"
#include "platform/codepage.h"

#include <algorithm>

namespace archive::format {

namespace {

// Data sizes of the timestamp block in a central header (flags and the
// modification time) and of the owner block (version, two sizes, two IDs).
constexpr std::uint16_t ExtTimeCentralSize = 5;
constexpr std::uint16_t UnixOwnerSize = 11;

} // namespace

// ---------------------------------------------------------------- companions

zip64_Extra_Field& TZipHeaderInfo::EnsureZip64()
{
    if (!FZip64) {
        FZip64 = std::make_unique<zip64_Extra_Field>();
    }
    return *FZip64;
}

AES_Extra_Field& TZipHeaderInfo::EnsureAES()
{
    if (!FAES) {
        FAES = std::make_unique<AES_Extra_Field>();
    }
    return *FAES;
}

std::uint16_t TZipHeaderInfo::Zip64BlockSize(bool local) const
{
    std::uint16_t size = 0;
    if (Funcompressed_size == Escape32) {
        size += 8;
    }
    if (Fcompressed_size == Escape32 || (local && Funcompressed_size == Escape32)) {
        size += 8;
    }
    if (Frelative_offset == Escape32) {
        size += 8;
    }
    if (Fdisk_number_start == Escape16) {
        size += 4;
    }
    return size;
}

void TZipHeaderInfo::WriteZip64Block(ByteWriter& w, bool local) const
{
    const std::uint16_t size = Zip64BlockSize(local);
    if (size == 0) {
        return;
    }
    w.u16(TagZip64);
    w.u16(size);
    if (Funcompressed_size == Escape32) {
        w.u64(uncompressed_size());
    }
    if (Fcompressed_size == Escape32) {
        w.u64(compressed_size());
    } else if (local && Funcompressed_size == Escape32) {
        w.u64(Fcompressed_size);
    }
    if (Frelative_offset == Escape32) {
        w.u64(relative_offset());
    }
    if (Fdisk_number_start == Escape16) {
        w.u32(disk_number_start());
    }
}

std::uint16_t TZipHeaderInfo::UnixBlocksSize(bool local) const
{
    if (!WriteUnixFields) {
        return 0;
    }
    int size = 0;
    if (UnixModified) {
        size += 4 + ExtTimeCentralSize + (local && UnixAccessed ? 4 : 0);
    }
    if (OwnerUid && OwnerGid) {
        size += 4 + UnixOwnerSize;
    }
    return static_cast<std::uint16_t>(size);
}

// As Info-ZIP writes them on Unix: the timestamp with flags "modification
// and access time" in both headers, the access time itself only in the
// local one; the owner with 4-byte UID and GID.
void TZipHeaderInfo::WriteUnixBlocks(ByteWriter& w, bool local) const
{
    if (!WriteUnixFields) {
        return;
    }
    if (UnixModified) {
        const bool withAccess = local && UnixAccessed;
        w.u16(TagExtTime);
        w.u16(static_cast<std::uint16_t>(ExtTimeCentralSize + (withAccess ? 4 : 0)));
        w.u8(UnixAccessed ? 0x03 : 0x01);
        w.u32(static_cast<std::uint32_t>(*UnixModified));
        if (withAccess) {
            w.u32(static_cast<std::uint32_t>(*UnixAccessed));
        }
    }
    if (OwnerUid && OwnerGid) {
        w.u16(TagUnixOwner);
        w.u16(UnixOwnerSize);
        w.u8(1);
        w.u8(4);
        w.u32(*OwnerUid);
        w.u8(4);
        w.u32(*OwnerGid);
    }
}

void TZipHeaderInfo::ParseExtraField(std::span<const std::uint8_t> extra)
{
    std::size_t pos = 0;
    while (pos + 4 <= extra.size()) {
        const std::uint16_t tag = loadLe16(extra.data() + pos);
        const std::uint16_t size = loadLe16(extra.data() + pos + 2);
        const std::size_t start = pos + 4;
        // A block may claim more bytes than the field holds: read only what is there.
        const std::size_t avail = std::min<std::size_t>(size, extra.size() - start);
        ByteReader r(extra.subspan(start, avail));
        switch (tag) {
        case TagZip64: {
            FOriginalZip64_Extra_length = static_cast<std::uint16_t>(size + 4);
            auto read64 = [&r](std::uint64_t& target) {
                const std::uint64_t v = r.u64();
                if (r.ok()) {
                    target = v;
                }
            };
            if (Funcompressed_size == Escape32) {
                read64(EnsureZip64().Uncompressed_Size);
            }
            if (Fcompressed_size == Escape32) {
                read64(EnsureZip64().Compressed_Size);
            }
            if (Frelative_offset == Escape32) {
                read64(EnsureZip64().Relative_Offset);
            }
            if (Fdisk_number_start == Escape16) {
                const std::uint32_t v = r.u32();
                if (r.ok()) {
                    EnsureZip64().DiskStart = v;
                }
            }
            break;
        }
        case TagUnicodePath: {
            if (avail >= 5 && avail == size) {
                const std::uint8_t version = r.u8();
                const std::uint32_t nameCrc = r.u32();
                const std::string name = r.bytes(avail - 5);
                if (!FUPath) {
                    FUPath = std::make_unique<UPATH_Extra_Field>();
                }
                FUPath->Size = size;
                FUPath->Version = version;
                FUPath->NameCRC32 = nameCrc;
                // Only a well-formed UTF-8 path replaces the header name.
                if (!name.empty() && platform::isValidUtf8(name)) {
                    SplitEntryName(name, Fdirectory, Ffilename);
                }
            }
            break;
        }
        case TagExtTime: {
            const std::uint8_t flags = r.u8();
            if ((flags & 0x01) != 0) {
                const std::uint32_t modified = r.u32();
                if (r.ok()) {
                    UnixModified = static_cast<std::time_t>(modified);
                }
            }
            if ((flags & 0x02) != 0) {
                // Present in a local header only; a central block ends before it.
                const std::uint32_t accessed = r.u32();
                if (r.ok()) {
                    UnixAccessed = static_cast<std::time_t>(accessed);
                }
            }
            break;
        }
        case TagUnixOwner: {
            // Version 1: a size byte before each of UID and GID (1 to 8 bytes,
            // little-endian); a value that does not fit 32 bits is ignored.
            if (r.u8() != 1) {
                break;
            }
            auto readId = [&r]() -> std::optional<std::uint32_t> {
                const std::uint8_t n = r.u8();
                if (!r.ok() || n == 0 || n > 8) {
                    return std::nullopt;
                }
                std::uint64_t v = 0;
                for (std::uint8_t i = 0; i < n; ++i) {
                    v |= std::uint64_t{r.u8()} << (8u * i);
                }
                if (!r.ok() || v > 0xFFFFFFFFu) {
                    return std::nullopt;
                }
                return static_cast<std::uint32_t>(v);
            };
            const std::optional<std::uint32_t> uid = readId();
            const std::optional<std::uint32_t> gid = uid ? readId() : std::nullopt;
            if (uid && gid) {
                OwnerUid = uid;
                OwnerGid = gid;
            }
            break;
        }
        case TagNtfs: {
            // Four reserved bytes, then attributes; attribute 1 holds the
            // modification time first, in 100 ns steps since 1601 (UTC).
            (void)r.u32();
            while (r.ok()) {
                const std::uint16_t attribute = r.u16();
                const std::uint16_t length = r.u16();
                if (!r.ok()) {
                    break;
                }
                if (attribute == 1 && length >= 8) {
                    const std::uint64_t ticks = r.u64();
                    constexpr std::uint64_t TicksPerSecond = 10000000;
                    constexpr std::int64_t SecondsTo1970 = 11644473600;
                    if (r.ok() && !UnixModified) {
                        UnixModified =
                            static_cast<std::time_t>(static_cast<std::int64_t>(ticks / TicksPerSecond) - SecondsTo1970);
                    }
                    break;
                }
                (void)r.bytes(length);
            }
            break;
        }
        case TagAes:
            if (extra.size() - pos >= AES_Extra_Field::Length) {
                ByteReader ar(extra.subspan(pos, AES_Extra_Field::Length));
                EnsureAES().read(ar);
            }
            break;
        default:
            break;
        }
        pos = start + size;
    }
}

} // namespace archive::format
