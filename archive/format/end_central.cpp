// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/format/end_central.h"

#include <algorithm>
#include <vector>

namespace archive::format {

namespace {
// 65535 bytes of comment plus the 22-byte record.
constexpr std::int64_t MaxEndSearch = 65557;
} // namespace

TEndCentral::TEndCentral()
{
    // Delegates to Clear(), so a new object is the same as a cleared one, signature included.
    Clear();
}

void TEndCentral::Clear()
{
    Fecrec = end_of_central{};
    // Value-initialisation zeroes every field, and then only the signature is filled in.
    Fecrec.ID = signatures().end;
    ZipComment.clear();
    ZipCommentPos = 0;
    Modified = false;
}

void TEndCentral::SetFromEndCentral(const end_of_central& rec)
{
    Fecrec = rec;
    // The new record's comment length is kept, but the text is dropped. Until a comment is set,
    // SaveToStream writes a length of 0 and no comment bytes.
    ZipCommentPos = 0;
    ZipComment.clear();
}

void TEndCentral::Assign(const TEndCentral& src)
{
    if (&src == this) {
        return;
    }
    Fecrec = src.Fecrec;
    // The text is copied only when the source has one. Otherwise this object keeps its own text,
    // while the length comes from the source record. Neither the zip64 records nor Modified are
    // copied.
    if (!src.ZipComment.empty()) {
        ZipComment = src.ZipComment;
        Fecrec.zip_comment_length = src.Fecrec.zip_comment_length;
    }
    ZipCommentPos = src.ZipCommentPos;
}

void TEndCentral::SetNewZipComment(const std::string& comment)
{
    // The comment is cut to 65535 bytes, the most a 16-bit length can describe.
    ZipComment = comment.substr(0, 0xFFFF);
    Fecrec.zip_comment_length = static_cast<std::uint16_t>(ZipComment.size());
}

zip64_end_of_central& TEndCentral::EnsureZip64End()
{
    if (!FZip64End) {
        // The record is created on first use with its signature set. Later calls return the same
        // record.
        FZip64End = std::make_unique<zip64_end_of_central>();
        FZip64End->ID = signatures().zip64End;
    }
    return *FZip64End;
}

zip64_end_of_central_locator& TEndCentral::EnsureZip64Locator()
{
    if (!FZip64Locator) {
        FZip64Locator = std::make_unique<zip64_end_of_central_locator>();
        FZip64Locator->ID = signatures().zip64Locator;
    }
    return *FZip64Locator;
}

// ------------------------------------------------------------ widened values

std::uint32_t TEndCentral::this_disk() const
{
    return static_cast<std::uint32_t>(
        widenedValue(Fecrec.this_disk, FZip64End.get(), &zip64_end_of_central::this_disk));
}

void TEndCentral::set_this_disk(std::uint32_t v)
{
    // The lambda creates the zip64 record only if storeWidened calls it.
    storeWidened(Fecrec.this_disk, v, FZip64End.get(), &zip64_end_of_central::this_disk,
                 [this]() -> zip64_end_of_central& { return EnsureZip64End(); });
}

std::uint32_t TEndCentral::start_central_disk() const
{
    return static_cast<std::uint32_t>(
        widenedValue(Fecrec.start_central_disk, FZip64End.get(), &zip64_end_of_central::start_central_disk));
}

void TEndCentral::set_start_central_disk(std::uint32_t v)
{
    storeWidened(Fecrec.start_central_disk, v, FZip64End.get(), &zip64_end_of_central::start_central_disk,
                 [this]() -> zip64_end_of_central& { return EnsureZip64End(); });
}

std::uint32_t TEndCentral::num_entries_this_disk() const
{
    return static_cast<std::uint32_t>(
        widenedValue(Fecrec.num_entries_this_disk, FZip64End.get(), &zip64_end_of_central::num_entries_this_disk));
}

void TEndCentral::set_num_entries_this_disk(std::uint32_t v)
{
    storeWidened(Fecrec.num_entries_this_disk, v, FZip64End.get(), &zip64_end_of_central::num_entries_this_disk,
                 [this]() -> zip64_end_of_central& { return EnsureZip64End(); });
}

std::uint64_t TEndCentral::num_entries() const
{
    return widenedValue(Fecrec.num_entries, FZip64End.get(), &zip64_end_of_central::num_entries);
}

void TEndCentral::set_num_entries(std::uint64_t v)
{
    storeWidened(Fecrec.num_entries, v, FZip64End.get(), &zip64_end_of_central::num_entries,
                 [this]() -> zip64_end_of_central& { return EnsureZip64End(); });
}

std::uint64_t TEndCentral::size_central() const
{
    return widenedValue(Fecrec.size_central, FZip64End.get(), &zip64_end_of_central::size_central);
}

void TEndCentral::set_size_central(std::uint64_t v)
{
    storeWidened(Fecrec.size_central, v, FZip64End.get(), &zip64_end_of_central::size_central,
                 [this]() -> zip64_end_of_central& { return EnsureZip64End(); });
}

std::uint64_t TEndCentral::offset_central() const
{
    return widenedValue(Fecrec.offset_central, FZip64End.get(), &zip64_end_of_central::offset_central);
}

void TEndCentral::set_offset_central(std::uint64_t v)
{
    storeWidened(Fecrec.offset_central, v, FZip64End.get(), &zip64_end_of_central::offset_central,
                 [this]() -> zip64_end_of_central& { return EnsureZip64End(); });
}

std::uint32_t TEndCentral::num_disk_start_zip64_end_central() const
{
    // Without a locator this returns 0 and creates nothing; only the setters create one.
    return FZip64Locator ? FZip64Locator->num_disk_start_zip64_end_central : 0;
}

void TEndCentral::set_num_disk_start_zip64_end_central(std::uint32_t v)
{
    EnsureZip64Locator().num_disk_start_zip64_end_central = v;
}

std::uint64_t TEndCentral::offset_zip64_end_central() const
{
    return FZip64Locator ? FZip64Locator->offset_zip64_end_central : 0;
}

void TEndCentral::set_offset_zip64_end_central(std::uint64_t v)
{
    EnsureZip64Locator().offset_zip64_end_central = v;
}

std::uint32_t TEndCentral::num_disks() const
{
    return FZip64Locator ? FZip64Locator->num_disks : 0;
}

void TEndCentral::set_num_disks(std::uint32_t v)
{
    EnsureZip64Locator().num_disks = v;
}

// ---------------------------------------------------------------- record I/O

void TEndCentral::SaveToStream(platform::Stream& s)
{
    ByteWriter w;
    if (FZip64End) {
        // Read before the locator is created or changed.
        const std::uint32_t thisDisk = this_disk();
        zip64_end_of_central_locator& loc = EnsureZip64Locator();
        // The zip64 end record is written at the stream's current position, so that position is
        // its offset. The locator follows it directly.
        loc.offset_zip64_end_central = static_cast<std::uint64_t>(s.position());
        loc.num_disk_start_zip64_end_central = thisDisk;
        // The disk count is one more than this disk's number: disk 0 gives 1.
        loc.num_disks = thisDisk + 1;

        zip64_end_of_central& z = *FZip64End;
        bool anyEscaped = false;
        // A classic field at its escape value means the real value lives only in the zip64 record,
        // so that field is left alone. Any other classic value overwrites the zip64 copy.
        // anyEscaped records whether zip64 is needed at all.
        auto widen16 = [&anyEscaped](std::uint16_t classic, auto& target) {
            if (classic == Escape16) {
                anyEscaped = true;
            } else {
                target = classic;
            }
        };
        auto widen32 = [&anyEscaped](std::uint32_t classic, std::uint64_t& target) {
            if (classic == Escape32) {
                anyEscaped = true;
            } else {
                target = classic;
            }
        };
        widen16(Fecrec.this_disk, z.this_disk);
        widen16(Fecrec.start_central_disk, z.start_central_disk);
        widen16(Fecrec.num_entries_this_disk, z.num_entries_this_disk);
        widen16(Fecrec.num_entries, z.num_entries);
        widen32(Fecrec.size_central, z.size_central);
        widen32(Fecrec.offset_central, z.offset_central);
        // With no field escaped, the classic record holds everything. Both zip64 records are freed
        // and not written, and later saves also go without them.
        if (anyEscaped) {
            z.write(w);
            loc.write(w);
        } else {
            FZip64End.reset();
            FZip64Locator.reset();
        }
    }
    // The comment is written only when the length is non-zero and the text is non-empty.
    const bool hasComment = Fecrec.zip_comment_length != 0 && !ZipComment.empty();
    end_of_central rec = Fecrec;
    rec.ID = signatures().end;
    if (!hasComment) {
        // The length must describe the bytes that follow.
        rec.zip_comment_length = 0;
    }
    rec.write(w);
    if (hasComment) {
        // Never writes more bytes than the length field says, so a longer text is cut to match.
        w.bytes(ZipComment.data(), std::min<std::size_t>(ZipComment.size(), rec.zip_comment_length));
    }
    // All records are assembled in memory and written with one call.
    s.writeBuffer(w.data().data(), w.size());
}

bool TEndCentral::ReadFromStream(platform::Stream& s)
{
    const std::int64_t size = s.size();
    if (size < static_cast<std::int64_t>(end_of_central::Size)) {
        // An empty stream counts as success. A non-empty stream shorter than one record fails.
        return size == 0;
    }
    // Only a comment of at most 65535 bytes can follow the record, so the record starts within the
    // last MaxEndSearch bytes.
    const std::int64_t window = std::min(MaxEndSearch, size);
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(window));
    s.seek(size - window, platform::soBeginning);
    if (s.read(buf.data(), buf.size()) != buf.size()) {
        return false;
    }
    const std::uint32_t endSig = signatures().end;
    std::int64_t found = -1;
    // The scan runs backwards from the last offset where a whole record fits, so the signature
    // nearest the end is taken. Example: a 100-byte file is searched from offset 78 down to 0.
    for (std::int64_t b = window - static_cast<std::int64_t>(end_of_central::Size); b >= 0; --b) {
        const auto* p = buf.data() + b;
        // The first byte is checked before the full 32-bit load as a cheap filter.
        if (*p == signatures().endFirstByte && loadLe32(p) == endSig) {
            found = b;
            break;
        }
    }
    if (found < 0) {
        return false;
    }
    const auto b = static_cast<std::size_t>(found);
    ByteReader r(std::span<const std::uint8_t>(buf.data() + b, end_of_central::Size));
    Fecrec.read(r);
    // The absolute offset just past the fixed record, where the comment bytes start. The comment
    // text is not read here.
    ZipCommentPos = size - window + found + static_cast<std::int64_t>(end_of_central::Size);

    // A zip64 locator sits directly before the record, and only one that lies inside the window is
    // looked for.
    if (b >= zip64_end_of_central_locator::Size &&
        loadLe32(buf.data() + b - zip64_end_of_central_locator::Size) == signatures().zip64Locator) {
        ByteReader lr(std::span<const std::uint8_t>(buf.data() + b - zip64_end_of_central_locator::Size,
                                                    zip64_end_of_central_locator::Size));
        EnsureZip64Locator().read(lr);
        std::uint8_t raw[zip64_end_of_central::Size];
        const std::uint64_t at = FZip64Locator->offset_zip64_end_central;
        // The bound is written as a subtraction so that at plus the record size cannot overflow.
        bool ok = size >= static_cast<std::int64_t>(zip64_end_of_central::Size) &&
                  at <= static_cast<std::uint64_t>(size) - zip64_end_of_central::Size;
        if (ok) {
            s.seek(static_cast<std::int64_t>(at), platform::soBeginning);
            ok = s.read(raw, sizeof raw) == sizeof raw;
        }
        if (ok) {
            ByteReader zr(raw);
            EnsureZip64End().read(zr);
        } else {
            // The locator points outside this stream: its values cannot be used.
            FZip64End.reset();
        }
    }
    // Returns true even when the zip64 end record was dropped. In that case the locator stays, and
    // the classic values are used.
    return true;
}

} // namespace archive::format
