// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/format/zip_header_info.h"

#include "archive/format/errors.h"
#include "platform/codepage.h"
#include "platform/dos_time.h"

#include <algorithm>
#include <vector>

namespace archive::format {

namespace {

// The timestamp holds unsigned 32-bit seconds (1970 to 2106).
bool fitsExtTime(std::time_t t)
{
    return t >= 0 && static_cast<std::uint64_t>(t) <= 0xFFFFFFFFu;
}

} // namespace

// Returns v unchanged when every field is already in range, so a valid stamp round-trips bit for
// bit. Otherwise each field is pulled to its nearest bound and the word is rebuilt. For example, v
// = 0 has month 0 and day 0; these become 1 and 1, giving 0x00210000, which is 1980-01-01
// 00:00:00.
std::uint32_t SanitizeDosDateTime(std::uint32_t v)
{
    // Time in the low 16 bits: seconds/2 (0-4), minute (5-10), hour (11-15).
    // Date in the high 16 bits: day (0-4), month (5-8), year - 1980 (9-15).
    std::uint32_t sec2 = v & 0x1Fu;
    std::uint32_t minute = (v >> 5) & 0x3Fu;
    std::uint32_t hour = (v >> 11) & 0x1Fu;
    std::uint32_t day = (v >> 16) & 0x1Fu;
    std::uint32_t month = (v >> 21) & 0x0Fu;
    std::uint32_t year = (v >> 25) & 0x7Fu; // offset from 1980
    bool clamped = false;
    auto clampTo = [&clamped](std::uint32_t& x, std::uint32_t lo, std::uint32_t hi) {
        if (x < lo) {
            x = lo;
            clamped = true;
        } else if (x > hi) {
            x = hi;
            clamped = true;
        }
    };
    clampTo(hour, 0, 23);
    clampTo(minute, 0, 59);
    clampTo(sec2, 0, 29);
    // The 7-bit year field can reach 127 (2107). It is capped at 119, which is 2099.
    clampTo(year, 0, 2099 - 1980);
    clampTo(month, 1, 12);
    // The day is bounded by 31 whatever the month, so the month length is not checked here.
    clampTo(day, 1, 31);
    // The six fields cover all 32 bits, so returning v is the same as rebuilding it when nothing
    // moved.
    if (!clamped) {
        return v;
    }
    return sec2 | (minute << 5) | (hour << 11) | (day << 16) | (month << 21) | (year << 25);
}

// ------------------------------------------------------------- construction

TZipHeaderInfo::TZipHeaderInfo()
{
    // Clear, through setDefaults, gives a fresh entry the same state a reset entry has.
    Clear();
}

TZipHeaderInfo::~TZipHeaderInfo() = default;

std::unique_ptr<TZipHeaderInfo> TZipHeaderInfo::InitWithCentral(const central_file_header& crec, std::string_view name)
{
    // The caller has already decoded the name. The factory only copies the record's fields into a
    // new heap entry.
    auto e = std::make_unique<TZipHeaderInfo>();
    e->SetFromCentral(crec, name);
    return e;
}

std::unique_ptr<TZipHeaderInfo> TZipHeaderInfo::InitWithLocal(const local_file_header& lrec, std::string_view name)
{
    auto e = std::make_unique<TZipHeaderInfo>();
    e->SetFromLocal(lrec, name);
    return e;
}

void TZipHeaderInfo::setDefaults()
{
    // The high byte 0 is the host and the low byte 45 is the spec version. IsSymbolicLink and
    // buildStoredName read the host byte.
    version_made_by = 45;
    version_needed_to_extract = VersionDefault;
    general_purpose_bit_flag = 0;
    last_mod_file_date_time = 0;
    crc32 = 0xFFFFFFFFu;
    Fcompressed_size = 0;
    Funcompressed_size = 0;
    filename_length = 0;
    Cextra_field_length = 0;
    Lextra_field_length = 0;
    file_comment_length = 0;
    Fdisk_number_start = 0;
    internal_file_attributes = 1;
    external_file_attributes = 0x20;
    Frelative_offset = 0;
    Fcompression_method = MethodDeflated;
    EncryptionStrength = esPKStandard;
    // No Unix blocks are written until SetUnixStamp or a parsed extra field fills these in again.
    clearUnixFields();
}

void TZipHeaderInfo::clearUnixFields()
{
    UnixModified.reset();
    UnixAccessed.reset();
    OwnerUid.reset();
    OwnerGid.reset();
    WriteUnixFields = false;
}

void TZipHeaderInfo::Clear()
{
    // setDefaults resets only the header fields. The name, the comment, the Zip64 companion and
    // the selection state are reset here as well.
    setDefaults();
    Ffilename.clear();
    Fdirectory.clear();
    Ffilecomment.clear();
    FZip64.reset();
    MatchFlag = false;
    FileIsOK = EntryCheck::Untested;
    Selected = false;
    OEMConvert = oemNever;
    central_offset = 0;
}

// The fields a central record and a local header have alike.
template <class Record> void TZipHeaderInfo::setCommon(const Record& rec, std::string_view name)
{
    version_needed_to_extract = rec.version_needed_to_extract;
    general_purpose_bit_flag = rec.general_purpose_bit_flag;
    Fcompression_method = rec.compression_method;
    // The date is sanitized on the way in, so later DOS-to-Unix conversions never see an
    // out-of-range field.
    last_mod_file_date_time = SanitizeDosDateTime(rec.last_mod_file_date_time);
    crc32 = rec.crc32;
    Fcompressed_size = rec.compressed_size;
    Funcompressed_size = rec.uncompressed_size;
    filename_length = rec.filename_length;
    // This is zeroed for both record kinds. ReadCentralFromStream sets it after this call returns.
    central_offset = 0;
    SplitEntryName(name, Fdirectory, Ffilename);
    Ffilecomment.clear();
    MatchFlag = false;
    Selected = false;
    // The Unix fields come only from the extra field, which ParseExtraField reads after this call.
    // Clearing them first stops values from a previous record from surviving.
    clearUnixFields();
}

void TZipHeaderInfo::SetFromCentral(const central_file_header& crec, std::string_view name)
{
    setCommon(crec, name);
    version_made_by = crec.version_made_by;
    // Only the central extra length is taken. Lextra_field_length keeps whatever it held before.
    Cextra_field_length = crec.extra_field_length;
    file_comment_length = crec.file_comment_length;
    Fdisk_number_start = crec.disk_number_start;
    internal_file_attributes = crec.internal_file_attributes;
    external_file_attributes = crec.external_file_attributes;
    Frelative_offset = crec.relative_offset;
}

void TZipHeaderInfo::SetFromLocal(const local_file_header& lrec, std::string_view name)
{
    setCommon(lrec, name);
    // A local header carries none of these fields, so they are zeroed. A host byte of 0 also makes
    // IsSymbolicLink false for an entry read this way.
    version_made_by = 0;
    Lextra_field_length = lrec.extra_field_length;
    file_comment_length = 0;
    Fdisk_number_start = 0;
    internal_file_attributes = 0;
    external_file_attributes = 0;
    Frelative_offset = 0;
}

void TZipHeaderInfo::Assign(const TZipHeaderInfo& src)
{
    // A self-assignment returns at once. The remaining steps only copy fields.
    if (&src == this) {
        return;
    }
    Ffilename = src.Ffilename;
    Fdirectory = src.Fdirectory;
    Ffilecomment = src.Ffilecomment;
    version_made_by = src.version_made_by;
    version_needed_to_extract = src.version_needed_to_extract;
    general_purpose_bit_flag = src.general_purpose_bit_flag;
    Fcompression_method = src.Fcompression_method;
    last_mod_file_date_time = src.last_mod_file_date_time;
    crc32 = src.crc32;
    Fcompressed_size = src.Fcompressed_size;
    Funcompressed_size = src.Funcompressed_size;
    filename_length = src.filename_length;
    Cextra_field_length = src.Cextra_field_length;
    Lextra_field_length = src.Lextra_field_length;
    file_comment_length = src.file_comment_length;
    Fdisk_number_start = src.Fdisk_number_start;
    internal_file_attributes = src.internal_file_attributes;
    external_file_attributes = src.external_file_attributes;
    Frelative_offset = src.Frelative_offset;
    central_offset = src.central_offset;
    EncryptionStrength = src.EncryptionStrength;
    MatchFlag = src.MatchFlag;
    FileIsOK = src.FileIsOK;
    Selected = src.Selected;
    OEMConvert = src.OEMConvert;
    UnixModified = src.UnixModified;
    UnixAccessed = src.UnixAccessed;
    OwnerUid = src.OwnerUid;
    OwnerGid = src.OwnerGid;
    WriteUnixFields = src.WriteUnixFields;
    FOriginalExtraOffset = src.FOriginalExtraOffset;
    FOriginalCExtra_field_length = src.FOriginalCExtra_field_length;
    FOriginalZip64_Extra_length = src.FOriginalZip64_Extra_length;
    // The companion blocks are cloned, not shared, so the copy and the source can later be changed
    // or reset independently.
    FZip64 = src.FZip64 ? std::make_unique<zip64_Extra_Field>(*src.FZip64) : nullptr;
    FAES = src.FAES ? std::make_unique<AES_Extra_Field>(*src.FAES) : nullptr;
    FUPath = src.FUPath ? std::make_unique<UPATH_Extra_Field>(*src.FUPath) : nullptr;
}

// ------------------------------------------------------------ widened values

std::uint64_t TZipHeaderInfo::compressed_size() const
{
    // The getter passes the raw companion pointer, which may be null, and never creates it. Only
    // the setters below can create it.
    return widenedValue(Fcompressed_size, FZip64.get(), &zip64_Extra_Field::Compressed_Size);
}

void TZipHeaderInfo::set_compressed_size(std::uint64_t v)
{
    // The companion is passed as a lambda, so EnsureZip64 allocates it only if storeWidened
    // actually calls it.
    storeWidened(Fcompressed_size, v, FZip64.get(), &zip64_Extra_Field::Compressed_Size,
                 [this]() -> zip64_Extra_Field& { return EnsureZip64(); });
}

std::uint64_t TZipHeaderInfo::uncompressed_size() const
{
    return widenedValue(Funcompressed_size, FZip64.get(), &zip64_Extra_Field::Uncompressed_Size);
}

void TZipHeaderInfo::set_uncompressed_size(std::uint64_t v)
{
    storeWidened(Funcompressed_size, v, FZip64.get(), &zip64_Extra_Field::Uncompressed_Size,
                 [this]() -> zip64_Extra_Field& { return EnsureZip64(); });
}

std::uint64_t TZipHeaderInfo::relative_offset() const
{
    return widenedValue(Frelative_offset, FZip64.get(), &zip64_Extra_Field::Relative_Offset);
}

void TZipHeaderInfo::set_relative_offset(std::uint64_t v)
{
    storeWidened(Frelative_offset, v, FZip64.get(), &zip64_Extra_Field::Relative_Offset,
                 [this]() -> zip64_Extra_Field& { return EnsureZip64(); });
}

std::uint32_t TZipHeaderInfo::disk_number_start() const
{
    // The widened result is narrowed back to 32 bits, the width of a disk number.
    return static_cast<std::uint32_t>(widenedValue(Fdisk_number_start, FZip64.get(), &zip64_Extra_Field::DiskStart));
}

void TZipHeaderInfo::set_disk_number_start(std::uint32_t v)
{
    storeWidened(Fdisk_number_start, v, FZip64.get(), &zip64_Extra_Field::DiskStart,
                 [this]() -> zip64_Extra_Field& { return EnsureZip64(); });
}

std::uint16_t TZipHeaderInfo::compression_method() const
{
    // For an AES entry, the real method lives in the AES companion. Without that companion, the
    // stored method is returned as it stands.
    if (Fcompression_method == MethodAes && FAES) {
        return FAES->compression_method;
    }
    return Fcompression_method;
}

bool TZipHeaderInfo::IsSymbolicLink() const
{
    // The Unix file type sits in the top 16 bits of the external attributes. For example,
    // 0xA1FF0000 gives 0xA1FF, which is octal 0120777; masked with 0170000 it is 0120000, so the
    // entry is a link.
    constexpr std::uint32_t TypeMask = 0170000;
    constexpr std::uint32_t TypeLink = 0120000;
    return (version_made_by >> 8) == HostUnix && ((external_file_attributes >> 16) & TypeMask) == TypeLink;
}

bool TZipHeaderInfo::Encrypted() const
{
    // Before substituteAesMethod runs, only the flag bit can mark an entry as encrypted.
    return (general_purpose_bit_flag & FlagEncrypted) != 0 || Fcompression_method == MethodAes;
}

std::int64_t TZipHeaderInfo::LocalSize() const
{
    // These are the stored lengths, so the result is valid after a read or after SaveLocalToStream
    // has set Lextra_field_length.
    return std::int64_t{local_file_header::Size} + filename_length + Lextra_field_length;
}

std::int64_t TZipHeaderInfo::CentralSize() const
{
    return std::int64_t{central_file_header::Size} + filename_length + Cextra_field_length + file_comment_length;
}

// -------------------------------------------------------- name and comment

void TZipHeaderInfo::set_filename(const std::string& value)
{
    // filename_length is provisional here: a character count capped at 0xFFFF. buildStoredName
    // replaces it with the encoded byte count when the entry is written. A non-zero value is what
    // makes the save paths build a name at all.
    if (value != Ffilename) {
        Ffilename = value;
        filename_length = static_cast<std::uint16_t>(
            std::min<std::size_t>(0xFFFF, 2 * (CharacterCount(Fdirectory) + CharacterCount(Ffilename))));
    }
}

void TZipHeaderInfo::set_directory(const std::string& value)
{
    std::string d = value;
    // The directory is made to end in "/" so that Fdirectory + Ffilename forms the entry path. For
    // example, "docs" becomes "docs/". An empty directory stays empty.
    if (!d.empty() && d.back() != '/') {
        d += '/';
    }
    if (d != Fdirectory) {
        Fdirectory = std::move(d);
        filename_length = static_cast<std::uint16_t>(
            std::min<std::size_t>(0xFFFF, CharacterCount(Fdirectory) + CharacterCount(Ffilename)));
    }
}

void TZipHeaderInfo::SetNewFileComment(const std::string& comment)
{
    // The comment is cut to 65535 bytes, the most a 16-bit length can state. Its length then
    // counts bytes, not characters.
    Ffilecomment = comment.substr(0, 0xFFFF);
    file_comment_length = static_cast<std::uint16_t>(Ffilecomment.size());
}

void TZipHeaderInfo::SetDateTime(std::time_t t)
{
    last_mod_file_date_time = platform::dosDateTimeFromUnix(t);
}

std::optional<std::time_t> TZipHeaderInfo::ModifiedTime() const
{
    // The extra-field time is preferred. The DOS stamp is sanitized again because it may have been
    // set without passing through setCommon.
    if (UnixModified) {
        return UnixModified;
    }
    return platform::unixFromDosDateTime(SanitizeDosDateTime(last_mod_file_date_time));
}

void TZipHeaderInfo::SetUnixStamp(std::time_t modified, std::time_t accessed, std::uint32_t uid, std::uint32_t gid)
{
    // The flag is set even when the times do not fit. The owner block is then still written, and
    // SaveCentralToStream drops any old timestamp or owner blocks. If either time is out of range,
    // for example modified = -1, no timestamp is written at all.
    WriteUnixFields = true;
    UnixModified.reset();
    UnixAccessed.reset();
    if (fitsExtTime(modified) && fitsExtTime(accessed)) {
        UnixModified = modified;
        UnixAccessed = accessed;
    }
    OwnerUid = uid;
    OwnerGid = gid;
}

// ---------------------------------------------------------------- record I/O

std::string TZipHeaderInfo::buildStoredName()
{
    // The high byte of version_made_by is the host handed to the encoding choice. Names longer
    // than a 16-bit length can state are refused.
    const EncodedName enc =
        ChooseNameEncoding(Fdirectory + Ffilename, OEMConvert, static_cast<std::uint8_t>(version_made_by >> 8));
    if (enc.bytes.size() > 0xFFFF) {
        throw EDADEveException("Entry name too long: " + Fdirectory + Ffilename);
    }
    // This step only ever sets the UTF-8 flag; it never clears it.
    if (enc.utf8) {
        general_purpose_bit_flag |= FlagUtf8;
    }
    filename_length = static_cast<std::uint16_t>(enc.bytes.size());
    return enc.bytes;
}

void TZipHeaderInfo::substituteAesMethod()
{
    // The real method moves into the AES companion and the entry is marked as AES. A second call
    // does nothing, because the method already equals MethodAes.
    if (Fcompression_method != MethodAes && Encrypted() && EncryptionStrength != esPKStandard) {
        EnsureAES().compression_method = Fcompression_method;
        Fcompression_method = MethodAes;
    }
}

void TZipHeaderInfo::SaveLocalToStream(platform::Stream& s)
{
    // The name is built first because it fixes filename_length and the UTF-8 flag that the header
    // below copies.
    const std::string name = filename_length != 0 ? buildStoredName() : std::string();
    // The offset is stored before Zip64BlockSize is taken, because whether the offset is escaped
    // feeds into that size.
    set_relative_offset(static_cast<std::uint64_t>(s.position()));

    const std::uint16_t z = Zip64BlockSize(true);
    version_needed_to_extract = z > 0 ? VersionZip64 : VersionDefault;
    substituteAesMethod();

    local_file_header h;
    h.Signature = signatures().local;
    h.version_needed_to_extract = version_needed_to_extract;
    h.general_purpose_bit_flag = general_purpose_bit_flag;
    h.compression_method = Fcompression_method;
    h.last_mod_file_date_time = last_mod_file_date_time;
    h.crc32 = crc32;
    // When the uncompressed size is escaped, the local compressed size is escaped too. This
    // matches Zip64BlockSize(true), which reserves both 8-byte values. For example, 5 GiB
    // uncompressed and 3 GiB compressed give two 0xFFFFFFFF fields and a 16-byte block.
    h.compressed_size = Funcompressed_size == Escape32 ? Escape32 : Fcompressed_size;
    h.uncompressed_size = Funcompressed_size;
    h.filename_length = filename_length;
    // This sum must equal the bytes written below: the Zip64 data plus its 4-byte tag and size,
    // the fixed AES block, and the Unix blocks.
    h.extra_field_length = static_cast<std::uint16_t>(
        (z > 0 ? z + 4 : 0) + (Fcompression_method == MethodAes ? AES_Extra_Field::Length : 0) + UnixBlocksSize(true));
    // It is kept so that LocalSize matches the header just written.
    Lextra_field_length = h.extra_field_length;

    ByteWriter w;
    h.write(w);
    w.bytes(name);
    WriteZip64Block(w, true);
    if (Fcompression_method == MethodAes) {
        AES_Extra_Field& aes = EnsureAES();
        aes.Strength = EncryptionStrength;
        aes.write(w);
    }
    WriteUnixBlocks(w, true);
    s.writeBuffer(w.data().data(), w.size());
}

void TZipHeaderInfo::SaveCentralToStream(platform::Stream& s, platform::Stream* tempFile, bool /*usingTemp*/)
{
    const std::string name = filename_length != 0 ? buildStoredName() : std::string();

    const std::uint16_t z = Zip64BlockSize(false);
    // An AES record always asks for version 5.1, also when the entry was read
    // from an archive (its stored method then holds the real method until now).
    substituteAesMethod();
    // This is set after the substitution, so an entry that has just become AES is then raised to
    // version 51.
    version_needed_to_extract = z == 0 ? VersionDefault : VersionZip64;
    if (Fcompression_method == MethodAes) {
        version_needed_to_extract = 51;
    }

    // Foreign extra blocks of the archive this entry came from are kept;
    // Zip64 and AES blocks are written anew.
    ByteWriter preserved;
    // The old extra field is reread from tempFile at its recorded offset. The file's position is
    // restored afterwards, so the caller's position is unaffected.
    if (FOriginalCExtra_field_length != 0 && tempFile != nullptr) {
        std::vector<std::uint8_t> old(FOriginalCExtra_field_length);
        const std::int64_t keep = tempFile->position();
        tempFile->seek(FOriginalExtraOffset, platform::soBeginning);
        const std::size_t got = tempFile->read(old.data(), old.size());
        tempFile->seek(keep, platform::soBeginning);
        std::size_t pos = 0;
        while (pos + 4 <= got) {
            const std::uint16_t tag = loadLe16(old.data() + pos);
            const std::uint16_t size = loadLe16(old.data() + pos + 2);
            if (pos + 4 + size > got) {
                break; // a block that runs past the field is dropped
            }
            // Timestamp and owner blocks from the source are dropped only when this entry writes
            // its own.
            const bool ownUnixBlock = WriteUnixFields && (tag == TagExtTime || tag == TagUnixOwner);
            if (tag != TagZip64 && tag != TagAes && !ownUnixBlock) {
                preserved.bytes(old.data() + pos, 4u + size);
            }
            pos += 4u + size;
        }
    }
    const std::size_t own = (z > 0 ? z + 4u : 0u) + (Fcompression_method == MethodAes ? AES_Extra_Field::Length : 0u) +
                            UnixBlocksSize(false);
    // If the foreign blocks would push the total past 65535, all of them are dropped, not just
    // some. For example, 20 own bytes plus 65530 preserved bytes exceeds the limit.
    const bool keepPreserved = preserved.size() + own <= 0xFFFF;
    Cextra_field_length = static_cast<std::uint16_t>(own + (keepPreserved ? preserved.size() : 0));

    // A comment that was never loaded is not written: its length must match
    // the bytes that follow.
    const std::uint16_t commentLength = Ffilecomment.empty() ? 0 : file_comment_length;

    central_file_header h;
    h.Signature = signatures().central;
    h.version_made_by = version_made_by;
    h.version_needed_to_extract = version_needed_to_extract;
    h.general_purpose_bit_flag = general_purpose_bit_flag;
    h.compression_method = Fcompression_method;
    h.last_mod_file_date_time = last_mod_file_date_time;
    h.crc32 = crc32;
    h.compressed_size = Fcompressed_size;
    h.uncompressed_size = Funcompressed_size;
    h.filename_length = filename_length;
    h.extra_field_length = Cextra_field_length;
    h.file_comment_length = commentLength;
    h.disk_number_start = Fdisk_number_start;
    h.internal_file_attributes = internal_file_attributes;
    h.external_file_attributes = external_file_attributes;
    h.relative_offset = Frelative_offset;

    ByteWriter w;
    h.write(w);
    w.bytes(name);
    // The write order is name, preserved blocks, Zip64, AES, Unix. Together these make up exactly
    // Cextra_field_length.
    if (keepPreserved) {
        w.bytes(preserved.data().data(), preserved.size());
    }
    WriteZip64Block(w, false);
    // The companion is released only after the block is written, once the central record shows no
    // escaped field.
    if (z == 0) {
        FZip64.reset();
    }
    if (Fcompression_method == MethodAes) {
        AES_Extra_Field& aes = EnsureAES();
        aes.Strength = EncryptionStrength;
        aes.write(w);
    }
    WriteUnixBlocks(w, false);
    if (commentLength != 0) {
        w.bytes(Ffilecomment.data(), commentLength);
    }
    s.writeBuffer(w.data().data(), w.size());
}

// The stream pointer is taken by reference because newDisk may replace it with the next volume. A
// missing header, or one cut short after its signature, is completed from the new stream into the
// same buffer.
bool TZipHeaderInfo::ReadCentralFromStream(platform::Stream*& s, const TNewDiskEvent& newDisk)
{
    platform::Stream* const first = s;
    const std::int64_t p = s->position();
    std::uint8_t raw[central_file_header::Size];
    std::size_t got = s->read(raw, sizeof raw);
    const bool partialCentral = got >= 4 && got < sizeof raw && loadLe32(raw) == signatures().central;
    if ((got == 0 || partialCentral) && newDisk) {
        newDisk(s);
        got += s->read(raw + got, sizeof raw - got);
    }
    // The position is restored only on the original stream; after a volume switch, p refers to the
    // old one.
    auto fail = [&]() {
        if (s == first) {
            s->seek(p, platform::soBeginning);
        }
        return false;
    };
    if (got != sizeof raw || loadLe32(raw) != signatures().central) {
        return fail();
    }
    ByteReader r(raw);
    central_file_header crec;
    crec.read(r);

    std::string stored(crec.filename_length, '\0');
    if (s->read(stored.data(), stored.size()) != stored.size()) {
        return fail();
    }
    const std::string name = DecodeEntryName(stored, crec.general_purpose_bit_flag, crec.version_made_by, OEMConvert);
    SetFromCentral(crec, name);
    // central_offset records where this central header began.
    central_offset = p;

    if (crec.extra_field_length != 0) {
        // The offset is remembered so SaveCentralToStream can reread the foreign blocks. The
        // stream is left at the start of the extra field, not after it.
        FOriginalExtraOffset = s->position();
        FOriginalCExtra_field_length = crec.extra_field_length;
        std::vector<std::uint8_t> extra(crec.extra_field_length);
        const std::size_t n = s->read(extra.data(), extra.size());
        // Only the bytes actually read are parsed, so a short read yields the blocks that arrived.
        ParseExtraField(std::span<const std::uint8_t>(extra.data(), n));
        s->seek(FOriginalExtraOffset, platform::soBeginning);
    }
    // Strengths 1 to 3 are accepted. The real method then comes back from the AES block, so the
    // stored method and compression_method() agree.
    if (Fcompression_method == MethodAes && FAES && FAES->Strength >= 1 && FAES->Strength <= 3) {
        EncryptionStrength = static_cast<TEncryptStrength>(FAES->Strength);
        Fcompression_method = FAES->compression_method;
    }
    // Otherwise the stored method stays 99: an AES entry whose strength is
    // unknown cannot be deciphered, and nothing is derived from that byte.
    return true;
}

bool TZipHeaderInfo::ReadLocalFromStream(platform::Stream& s)
{
    const std::int64_t p = s.position();
    local_file_header lrec;
    // Every failure path rewinds to p, so a failed read leaves the stream where it was.
    if (!readLocalHeader(s, lrec)) {
        s.seek(p, platform::soBeginning);
        return false;
    }
    std::string stored(lrec.filename_length, '\0');
    if (s.read(stored.data(), stored.size()) != stored.size()) {
        s.seek(p, platform::soBeginning);
        return false;
    }
    // A local header has no host field, so host 0 is passed for name decoding.
    const std::string name = DecodeEntryName(stored, lrec.general_purpose_bit_flag, 0, OEMConvert);
    SetFromLocal(lrec, name);
    // The entry's offset is the start of this local header.
    set_relative_offset(static_cast<std::uint64_t>(p));
    if (lrec.extra_field_length != 0) {
        const std::int64_t extraStart = s.position();
        std::vector<std::uint8_t> extra(lrec.extra_field_length);
        const std::size_t n = s.read(extra.data(), extra.size());
        ParseExtraField(std::span<const std::uint8_t>(extra.data(), n));
        // As with the central read, the stream is left at the start of the extra field.
        s.seek(extraStart, platform::soBeginning);
    }
    return true;
}

} // namespace archive::format
