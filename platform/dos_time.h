// SPDX-License-Identifier: GPL-3.0-or-later
// MS-DOS date and time as stored in ZIP records, and its conversion to and
// from time_t. The value is local time (as DOS and Windows keep it), with a
// resolution of two seconds and a year range of 1980 to 2107.
//
// Layout of the 32-bit value:
//   bits  0- 4  second / 2 (0-29)
//   bits  5-10  minute (0-59)
//   bits 11-15  hour (0-23)
//   bits 16-20  day of month (1-31)
//   bits 21-24  month (1-12)
//   bits 25-31  year - 1980 (0-127)
// The time is the low 16 bits, the date the high 16 bits.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>

namespace platform {

// The fields of a DOS date/time. second is in seconds (always even when it
// comes from splitDosDateTime).
struct DosDateTimeParts {
    int year;   // 1980-2107
    int month;  // 1-12
    int day;    // 1-31
    int hour;   // 0-23
    int minute; // 0-59
    int second; // 0-58
};

// Earliest and latest DOS date/time: 1980-01-01 00:00:00 and 2107-12-31 23:59:58.
inline constexpr std::uint32_t DosDateTimeMin = 0x00210000u;
inline constexpr std::uint32_t DosDateTimeMax = 0xFF9FBF7Du;

// DOS date/time of a point in time, in the local time zone. An odd second is
// rounded down. Times before 1980 give DosDateTimeMin, times after 2107 give
// DosDateTimeMax (as does a time that localtime_r cannot represent).
[[nodiscard]] std::uint32_t dosDateTimeFromUnix(std::time_t t);

// Point in time of a DOS date/time read as local time. nullopt when the fields
// do not form a real date and time (month 0 or 13+, day 0, February 30, hour 24,
// minute 60, second 60...). A local time that falls into a daylight-saving gap
// is taken as mktime normalises it.
[[nodiscard]] std::optional<std::time_t> unixFromDosDateTime(std::uint32_t dos);

// True when the fields of dos form a real date and time.
[[nodiscard]] bool isValidDosDateTime(std::uint32_t dos);

// The fields of a DOS date/time, unchecked (month 0 stays 0, and so on).
[[nodiscard]] DosDateTimeParts splitDosDateTime(std::uint32_t dos);
// Packs the fields without checking them: each field is taken modulo its bit
// width (year - 1980 in 7 bits, second / 2 in 5 bits, ...).
[[nodiscard]] std::uint32_t packDosDateTime(const DosDateTimeParts& parts);

} // namespace platform
