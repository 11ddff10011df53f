// SPDX-License-Identifier: GPL-3.0-or-later
// DOS date/time packing and its conversion through the local time zone.
#include "platform/dos_time.h"

namespace platform {

namespace {

// The DOS year field is 7 bits wide, so 127 is the largest offset and 2107 the last year that can
// be stored.
constexpr int DosYearBase = 1980;
constexpr int DosYearLast = DosYearBase + 127;

bool isLeapYear(int year)
{
    // The Gregorian rule: 2000 is a leap year, but 2100, which is inside the DOS range, is not, so
    // a packed 2100-02-29 is rejected.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month)
{
    constexpr int Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Precondition: month is 1-12, or Days is read out of range. isValidParts tests the month
    // first, and its && stops before this call.
    return month == 2 && isLeapYear(year) ? 29 : Days[month - 1];
}

bool isValidParts(const DosDateTimeParts& p)
{
    // The year needs no check: splitDosDateTime gives 1980 plus a 7-bit field. The other fields
    // come from masks and are never negative, so only the month and day lower bounds and the upper
    // bounds remain.
    return p.month >= 1 && p.month <= 12 && p.day >= 1 && p.day <= daysInMonth(p.year, p.month) && p.hour <= 23 &&
           p.minute <= 59 && p.second <= 59;
}

} // namespace

DosDateTimeParts splitDosDateTime(std::uint32_t dos)
{
    // Shifts dos right and masks off one field. The masks match the bit widths in the header
    // layout.
    const auto field = [dos](int shift, std::uint32_t mask) { return static_cast<int>((dos >> shift) & mask); };
    return DosDateTimeParts{
        .year = DosYearBase + field(25, 0x7F),
        .month = field(21, 0x0F),
        .day = field(16, 0x1F),
        .hour = field(11, 0x1F),
        .minute = field(5, 0x3F),
        .second = field(0, 0x1F) * 2,
    };
}

std::uint32_t packDosDateTime(const DosDateTimeParts& parts)
{
    const auto field = [](int value, std::uint32_t mask, int shift) {
        return (static_cast<std::uint32_t>(value) & mask) << shift;
    };
    // Each value is masked before shifting, so an out-of-range field cannot spill into its
    // neighbour. second / 2 truncates: 59 becomes 29, which reads back as 58.
    return field(parts.year - DosYearBase, 0x7F, 25) | field(parts.month, 0x0F, 21) | field(parts.day, 0x1F, 16) |
           field(parts.hour, 0x1F, 11) | field(parts.minute, 0x3F, 5) | field(parts.second / 2, 0x1F, 0);
}

bool isValidDosDateTime(std::uint32_t dos)
{
    return isValidParts(splitDosDateTime(dos));
}

std::uint32_t dosDateTimeFromUnix(std::time_t t)
{
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr) {
        // localtime_r gives no fields to test, so the sign of t picks the nearer end of the range.
        return t < 0 ? DosDateTimeMin : DosDateTimeMax;
    }
    const int year = local.tm_year + 1900;
    // Clamping instead of masking: 1979 would otherwise wrap to year offset 127 and read back as
    // 2107.
    if (year < DosYearBase) {
        return DosDateTimeMin;
    }
    if (year > DosYearLast) {
        return DosDateTimeMax;
    }
    // tm_sec may be 60 on a leap second; DOS cannot hold more than 58.
    const int second = local.tm_sec > 59 ? 59 : local.tm_sec;
    return packDosDateTime(DosDateTimeParts{
        .year = year,
        .month = local.tm_mon + 1,
        .day = local.tm_mday,
        .hour = local.tm_hour,
        .minute = local.tm_min,
        .second = second,
    });
}

std::optional<std::time_t> unixFromDosDateTime(std::uint32_t dos)
{
    const DosDateTimeParts parts = splitDosDateTime(dos);
    // Rejecting impossible fields first keeps mktime from normalising them, for example February
    // 30 silently becoming March 2.
    if (!isValidParts(parts)) {
        return std::nullopt;
    }
    std::tm local{};
    local.tm_year = parts.year - 1900;
    local.tm_mon = parts.month - 1;
    local.tm_mday = parts.day;
    local.tm_hour = parts.hour;
    local.tm_min = parts.minute;
    local.tm_sec = parts.second;
    local.tm_isdst = -1; // let the time zone decide whether daylight saving applies
    const std::time_t t = std::mktime(&local);
    if (t == static_cast<std::time_t>(-1)) {
        return std::nullopt; // every valid DOS date lies after 1970, so -1 is the error value
    }
    return t;
}

} // namespace platform
