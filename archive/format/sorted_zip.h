// SPDX-License-Identifier: GPL-3.0-or-later
// TSortedZip: the archive directory, an ordered list of entries in one of
// eight sort modes. A directory read from an archive uses ByNone (physical
// order: part, then offset) with dupError; re-sorted views use dupAccept with
// DestroyObjects false and share the entries.
#pragma once

#include "archive/format/object_list.h"
#include "archive/format/zip_header_info.h"

#include <string_view>

namespace archive::format {

enum TZipSortMode : std::uint8_t {
    ByName = 0,
    ByFileName = 1,
    ByDirectoryName = 2,
    ByDate = 3,
    ByCompressedSize = 4,
    ByUnCompressedSize = 5,
    ByRate = 6,
    ByNone = 7,
};

// round(part * 100 / whole), capped at 100; 0 when whole <= 0 (or part < 0).
// Computed without overflow for every value.
[[nodiscard]] int PercentOf(std::int64_t whole, std::int64_t part);
// The same for sizes from an archive (unsigned 64-bit, 2^63 and above too).
[[nodiscard]] int PercentOf(std::uint64_t whole, std::uint64_t part);

// ASCII-only case-insensitive ordinal comparison (negative, 0, positive).
[[nodiscard]] int CompareTextAscii(std::string_view a, std::string_view b);

class TSortedZip : public TSortedObjectList<TZipHeaderInfo> {
public:
    explicit TSortedZip(TDuplicates duplicates) : TSortedObjectList<TZipHeaderInfo>(duplicates) {}

    TZipSortMode SortMode = ByNone;
    double filesdate = 0; // kept for callers; the engine does not use it

    [[nodiscard]] bool isZip64() const { return m_isZip64; }

    int AddObject(TZipHeaderInfo* item) override;
    [[nodiscard]] int Compare(const TZipHeaderInfo* key1, const TZipHeaderInfo* key2) const override;

private:
    bool m_isZip64 = false;
};

} // namespace archive::format
