// SPDX-License-Identifier: GPL-3.0-or-later
// TZipHeaderInfo: one archive entry, carrying the values of its local header
// and its central directory record, its split name, its comment and the
// optional Zip64, AES and Unicode-path companions (owned by the entry).
//
// 64-bit sizes and offsets: the stored 32-bit fields hold 0xFFFFFFFF (16-bit
// disk start: 0xFFFF) when the real value lives in the Zip64 companion; the
// widened accessors hide that.
#pragma once

#include "archive/format/name_encoding.h"
#include "archive/format/zip_records.h"
#include "platform/stream.h"

#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace archive::format {

enum TEncryptStrength : std::uint8_t {
    esPKStandard = 0,
    esAES128 = 1,
    esAES192 = 2,
    esAES256 = 3,
};

// Clamps a DOS date/time into valid ranges (hour <= 23, minute and second
// <= 59, 1980 <= year <= 2099, month 1-12, day 1-31). Unchanged when valid.
[[nodiscard]] std::uint32_t SanitizeDosDateTime(std::uint32_t dosDateTime);

// Called by ReadCentralFromStream when a central record continues on the next
// part: the callback replaces the stream by that part's stream.
using TNewDiskEvent = std::function<void(platform::Stream*& stream)>;

// What a test of the entry found. An entry stays BadOrUnderTest while its test
// runs, so an interrupted test leaves it marked.
enum class EntryCheck : std::uint8_t { Untested = 0, Good = 1, BadOrUnderTest = 2 };

class TZipHeaderInfo {
public:
    TZipHeaderInfo();
    TZipHeaderInfo(const TZipHeaderInfo&) = delete;
    TZipHeaderInfo& operator=(const TZipHeaderInfo&) = delete;
    ~TZipHeaderInfo();

    [[nodiscard]] static std::unique_ptr<TZipHeaderInfo> InitWithCentral(const central_file_header& crec,
                                                                         std::string_view name);
    [[nodiscard]] static std::unique_ptr<TZipHeaderInfo> InitWithLocal(const local_file_header& lrec,
                                                                       std::string_view name);

    void Clear();
    void SetFromCentral(const central_file_header& crec, std::string_view name);
    void SetFromLocal(const local_file_header& lrec, std::string_view name);
    // A full copy of another entry: every header value, name, comment, mark
    // and companion (a companion the source lacks is dropped here too).
    void Assign(const TZipHeaderInfo& source);

    // ---- widened values
    [[nodiscard]] std::uint64_t compressed_size() const;
    void set_compressed_size(std::uint64_t v);
    [[nodiscard]] std::uint64_t uncompressed_size() const;
    void set_uncompressed_size(std::uint64_t v);
    [[nodiscard]] std::uint64_t relative_offset() const;
    void set_relative_offset(std::uint64_t v);
    [[nodiscard]] std::uint32_t disk_number_start() const;
    void set_disk_number_start(std::uint32_t v);

    // The real method: the AES companion's for method 99.
    [[nodiscard]] std::uint16_t compression_method() const;
    [[nodiscard]] std::uint16_t stored_compression_method() const { return Fcompression_method; }
    void set_compression_method(std::uint16_t m) { Fcompression_method = m; }

    [[nodiscard]] bool Encrypted() const;
    [[nodiscard]] bool HasDescriptor() const { return (general_purpose_bit_flag & FlagDescriptor) != 0; }
    [[nodiscard]] bool HasComment() const { return file_comment_length != 0; }
    [[nodiscard]] bool IsDirectory() const { return Ffilename.empty() && !Fdirectory.empty(); }
    // A symbolic link made on Unix: mode S_IFLNK, its data the target text.
    [[nodiscard]] bool IsSymbolicLink() const;
    [[nodiscard]] std::int64_t LocalSize() const;
    [[nodiscard]] std::int64_t CentralSize() const;

    // ---- name and comment
    [[nodiscard]] const std::string& filename() const { return Ffilename; }
    void set_filename(const std::string& value);
    [[nodiscard]] const std::string& directory() const { return Fdirectory; }
    void set_directory(const std::string& value);
    [[nodiscard]] std::string FullName() const { return Fdirectory + Ffilename; }
    [[nodiscard]] const std::string& filecomment() const { return Ffilecomment; }
    void set_filecomment(const std::string& comment) { SetNewFileComment(comment); }
    void SetNewFileComment(const std::string& comment);

    // Stores the DOS form (local time, 2-second resolution) of a time.
    void SetDateTime(std::time_t t);
    // The modification time: the extended timestamp's UTC seconds when the
    // entry has them, else its DOS time read as local time; nullopt when the
    // DOS fields do not form a date.
    [[nodiscard]] std::optional<std::time_t> ModifiedTime() const;
    // Stamps a new entry with the times and the owner of its source: they go
    // into the extended timestamp and Unix owner fields of both headers
    // (times outside the field's 32-bit range leave the timestamp out).
    void SetUnixStamp(std::time_t modified, std::time_t accessed, std::uint32_t uid, std::uint32_t gid);

    // ---- companions (created on first need, owned by the entry)
    [[nodiscard]] zip64_Extra_Field* Zip64() const { return FZip64.get(); }
    zip64_Extra_Field& EnsureZip64();
    [[nodiscard]] AES_Extra_Field* AES() const { return FAES.get(); }
    AES_Extra_Field& EnsureAES();
    [[nodiscard]] UPATH_Extra_Field* UPath() const { return FUPath.get(); }

    // ---- Zip64 block: data size (0 = no block) and the block itself.
    [[nodiscard]] std::uint16_t Zip64BlockSize(bool local) const;
    void WriteZip64Block(ByteWriter& w, bool local) const;
    // ---- timestamp and owner blocks of a new entry: their size with tags
    // (0 = none) and the blocks.
    [[nodiscard]] std::uint16_t UnixBlocksSize(bool local) const;
    void WriteUnixBlocks(ByteWriter& w, bool local) const;

    // Interprets an extra field (central or local) of this entry.
    void ParseExtraField(std::span<const std::uint8_t> extra);

    // ---- record I/O
    // Writes the local header at the stream's position (which becomes the
    // entry's relative offset).
    void SaveLocalToStream(platform::Stream& s);
    // Writes the central record. tempFile is the archive the entry was read
    // from: its foreign extra blocks are carried over (nullptr: none).
    void SaveCentralToStream(platform::Stream& s, platform::Stream* tempFile, bool usingTemp = false);
    // Read operations never throw for malformed input: they restore the stream
    // position and return false. The stream is left just after the name.
    [[nodiscard]] bool ReadCentralFromStream(platform::Stream*& s, const TNewDiskEvent& newDisk = {});
    [[nodiscard]] bool ReadLocalFromStream(platform::Stream& s);

    // ---- header values (names as in the ZIP format)
    std::uint16_t version_made_by = 45;
    std::uint16_t version_needed_to_extract = VersionDefault;
    std::uint16_t general_purpose_bit_flag = 0;
    std::uint32_t last_mod_file_date_time = 0;
    std::uint32_t crc32 = 0xFFFFFFFFu;
    std::uint32_t Fcompressed_size = 0;   // stored 32-bit value
    std::uint32_t Funcompressed_size = 0; // stored 32-bit value
    std::uint16_t filename_length = 0;
    std::uint16_t Cextra_field_length = 0;
    std::uint16_t Lextra_field_length = 0;
    std::uint16_t file_comment_length = 0;
    std::uint16_t Fdisk_number_start = 0; // stored 16-bit value
    std::uint16_t internal_file_attributes = 1;
    std::uint32_t external_file_attributes = 0x20;
    std::uint32_t Frelative_offset = 0; // stored 32-bit value
    // The members below are ordered by size so that an entry (one per file
    // of an archive, hundreds of thousands in a large one) has no holes.
    std::uint16_t FOriginalCExtra_field_length = 0;
    std::uint16_t FOriginalZip64_Extra_length = 0;
    std::int64_t central_offset = 0;
    std::int64_t FOriginalExtraOffset = 0;

    // Read from the extended timestamp (or, for the modification time, the
    // NTFS times) and the Unix owner fields, all UTC (the access time only
    // from a local header); the DOS time above is local time without a zone.
    std::optional<std::time_t> UnixModified;
    std::optional<std::time_t> UnixAccessed;
    std::optional<std::uint32_t> OwnerUid;
    std::optional<std::uint32_t> OwnerGid;
    // A new entry writes its own timestamp and owner fields (SetUnixStamp);
    // an entry copied from an archive keeps the blocks it had.
    bool WriteUnixFields = false;

    TEncryptStrength EncryptionStrength = esPKStandard;
    bool MatchFlag = false;
    EntryCheck FileIsOK = EntryCheck::Untested;
    bool Selected = false;
    TOEMConvert OEMConvert = oemNever;

private:
    template <class Record> void setCommon(const Record& rec, std::string_view name);
    void setDefaults();
    void clearUnixFields();
    // Builds the stored name bytes and sets filename_length and the UTF-8 mark.
    std::string buildStoredName();
    void substituteAesMethod();

    std::uint16_t Fcompression_method = MethodDeflated;
    std::string Ffilename;
    std::string Fdirectory;
    std::string Ffilecomment;
    std::unique_ptr<zip64_Extra_Field> FZip64;
    std::unique_ptr<AES_Extra_Field> FAES;
    std::unique_ptr<UPATH_Extra_Field> FUPath;
};

} // namespace archive::format
