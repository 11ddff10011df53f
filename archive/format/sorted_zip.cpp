// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/format/sorted_zip.h"

#include "platform/dos_time.h"

#include <algorithm>
#include <limits>

namespace archive::format {

int PercentOf(std::uint64_t whole, std::uint64_t part)
{
    if (whole == 0) {
        return 0;
    }
    if (part >= whole) {
        return 100;
    }
    // part < whole here. part * 100 is exact up to 2^57; larger sizes are
    // scaled down together first, which changes the ratio by less than 2^-56.
    while (part > std::numeric_limits<std::uint64_t>::max() / 100) {
        part >>= 1;
        whole >>= 1;
    }
    const std::uint64_t scaled = part * 100;
    const auto quotient = static_cast<int>(scaled / whole);
    const std::uint64_t rest = scaled % whole;
    // Halves round to even.
    if (rest > whole - rest || (rest == whole - rest && (quotient & 1) != 0)) {
        return quotient + 1;
    }
    return quotient;
}

int PercentOf(std::int64_t whole, std::int64_t part)
{
    if (whole <= 0 || part <= 0) {
        return 0;
    }
    return PercentOf(static_cast<std::uint64_t>(whole), static_cast<std::uint64_t>(part));
}

int CompareTextAscii(std::string_view a, std::string_view b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        auto ca = static_cast<unsigned char>(a[i]);
        auto cb = static_cast<unsigned char>(b[i]);
        if (ca >= 'a' && ca <= 'z') {
            ca = static_cast<unsigned char>(ca - 32);
        }
        if (cb >= 'a' && cb <= 'z') {
            cb = static_cast<unsigned char>(cb - 32);
        }
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
    }
    if (a.size() == b.size()) {
        return 0;
    }
    return a.size() < b.size() ? -1 : 1;
}

// Names sort without regard to ASCII case, but two names that differ only in
// case are different entries (file names on Linux are case-sensitive): such
// names are ordered by their bytes.
namespace {
int compareNames(std::string_view a, std::string_view b)
{
    const int c = CompareTextAscii(a, b);
    if (c != 0) {
        return c;
    }
    const int exact = a.compare(b);
    return exact == 0 ? 0 : (exact < 0 ? -1 : 1);
}
} // namespace

int TSortedZip::AddObject(TZipHeaderInfo* item)
{
    const int r = TSortedObjectList<TZipHeaderInfo>::AddObject(item);
    if (item != nullptr && item->Zip64() != nullptr) {
        m_isZip64 = true;
    }
    return r;
}

namespace {

std::time_t entryTime(const TZipHeaderInfo* e)
{
    return e->ModifiedTime().value_or(0);
}

} // namespace

int TSortedZip::Compare(const TZipHeaderInfo* k1, const TZipHeaderInfo* k2) const
{
    switch (SortMode) {
    case ByName:
        return compareNames(k1->FullName(), k2->FullName());
    case ByFileName:
        return compareNames(k1->filename(), k2->filename());
    case ByDirectoryName:
        return compareNames(k1->directory(), k2->directory());
    case ByDate:
        // Newest first; never equal, so equal dates keep insertion order.
        return entryTime(k2) > entryTime(k1) ? 1 : -1;
    case ByCompressedSize:
        return k2->compressed_size() > k1->compressed_size() ? 1 : -1;
    case ByUnCompressedSize:
        return k2->uncompressed_size() > k1->uncompressed_size() ? 1 : -1;
    case ByRate:
        return PercentOf(k2->uncompressed_size(), k2->compressed_size()) -
               PercentOf(k1->uncompressed_size(), k1->compressed_size());
    case ByNone:
    default: {
        const std::uint32_t d1 = k1->disk_number_start();
        const std::uint32_t d2 = k2->disk_number_start();
        if (d1 != d2) {
            return d1 < d2 ? -1 : 1;
        }
        const std::uint64_t o1 = k1->relative_offset();
        const std::uint64_t o2 = k2->relative_offset();
        if (o1 == o2) {
            return 0;
        }
        return o1 > o2 ? 1 : -1;
    }
    }
}

} // namespace archive::format
