// SPDX-License-Identifier: GPL-3.0-or-later
// TEndCentral: the end of central directory record with its comment and the
// optional Zip64 end record and locator. Widened accessors return the Zip64
// value whenever the classic field holds its escape value.
#pragma once

#include "archive/format/zip_records.h"
#include "platform/stream.h"

#include <memory>
#include <string>

namespace archive::format {

class TEndCentral {
public:
    TEndCentral();
    TEndCentral(const TEndCentral&) = delete;
    TEndCentral& operator=(const TEndCentral&) = delete;

    void Clear();
    void SetFromEndCentral(const end_of_central& rec);
    void Assign(const TEndCentral& source);
    void SetNewZipComment(const std::string& comment);

    [[nodiscard]] bool ZipHasComment() const { return Fecrec.zip_comment_length != 0; }
    [[nodiscard]] std::int64_t EndCentralSize() const
    {
        return std::int64_t{end_of_central::Size} + Fecrec.zip_comment_length;
    }

    // ---- widened values
    [[nodiscard]] std::uint32_t this_disk() const;
    void set_this_disk(std::uint32_t v);
    [[nodiscard]] std::uint32_t start_central_disk() const;
    void set_start_central_disk(std::uint32_t v);
    [[nodiscard]] std::uint32_t num_entries_this_disk() const;
    void set_num_entries_this_disk(std::uint32_t v);
    [[nodiscard]] std::uint64_t num_entries() const;
    void set_num_entries(std::uint64_t v);
    [[nodiscard]] std::uint64_t size_central() const;
    void set_size_central(std::uint64_t v);
    [[nodiscard]] std::uint64_t offset_central() const;
    void set_offset_central(std::uint64_t v);
    // Locator values: 0 without a locator; writing creates one.
    [[nodiscard]] std::uint32_t num_disk_start_zip64_end_central() const;
    void set_num_disk_start_zip64_end_central(std::uint32_t v);
    [[nodiscard]] std::uint64_t offset_zip64_end_central() const;
    void set_offset_zip64_end_central(std::uint64_t v);
    [[nodiscard]] std::uint32_t num_disks() const;
    void set_num_disks(std::uint32_t v);

    [[nodiscard]] zip64_end_of_central* Zip64End() const { return FZip64End.get(); }
    [[nodiscard]] zip64_end_of_central_locator* Zip64Locator() const { return FZip64Locator.get(); }
    zip64_end_of_central& EnsureZip64End();
    zip64_end_of_central_locator& EnsureZip64Locator();

    // Writes Zip64 end record and locator (only when a classic field holds its
    // escape value), the classic record and the comment.
    void SaveToStream(platform::Stream& s);
    // Finds the end record within the last 65557 bytes (the nearest to the end
    // wins) and reads it with the Zip64 records it points to. A 0-byte stream
    // is an empty archive (true). Never throws for malformed input.
    [[nodiscard]] bool ReadFromStream(platform::Stream& s);

    end_of_central Fecrec;
    std::string ZipComment;         // loaded lazily by the reader
    std::int64_t ZipCommentPos = 0; // position of the comment bytes
    bool Modified = false;

private:
    std::unique_ptr<zip64_end_of_central> FZip64End;
    std::unique_ptr<zip64_end_of_central_locator> FZip64Locator;
};

} // namespace archive::format
