// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dos_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

namespace {

using platform::DosDateTimeMax;
using platform::DosDateTimeMin;

// Central European time with its daylight-saving rule, as a POSIX TZ string
// (needs no time-zone database).
constexpr const char* CentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";

// Sets TZ for the lifetime of the guard and restores the previous value.
class TimeZone {
public:
    // Remembers any earlier TZ so the destructor can restore it. An unset TZ is kept as an empty
    // optional and is unset again, not set to an empty string.
    explicit TimeZone(const char* zone)
    {
        if (const char* old = std::getenv("TZ")) {
            m_old = old;
        }
        apply(zone);
    }
    ~TimeZone() { apply(m_old ? m_old->c_str() : nullptr); }
    // Copying is deleted so that only one object restores the earlier value.
    TimeZone(const TimeZone&) = delete;
    TimeZone& operator=(const TimeZone&) = delete;

private:
    static void apply(const char* zone)
    {
        if (zone != nullptr) {
            setenv("TZ", zone, 1);
        } else {
            unsetenv("TZ");
        }
        // tzset makes the C library read the changed variable before the next local-time
        // conversion.
        tzset();
    }
    std::optional<std::string> m_old;
};

TEST(DosTime, FromUnix)
{
    struct Case {
        const char* name;
        const char* zone;
        std::time_t unixTime;
        std::uint32_t dos;
    };
    constexpr std::time_t Latest = 4354819198; // 2107-12-31 23:59:58 UTC
    // The format keeps seconds in two-second steps, so odd seconds round down. For example,
    // 315532803 is three seconds into 1980, and 3 / 2 = 1 in the seconds field gives 0x00210001.
    // Times outside the DOS range clamp to the nearest end, including the extremes of time_t.
    const Case cases[] = {
        {"first DOS second", "UTC0", 315532800, DosDateTimeMin},
        {"even second", "UTC0", 315532802, 0x00210001},
        {"odd second rounds down", "UTC0", 315532803, 0x00210001},
        {"leap day", "UTC0", 1709214330, 0x585D6DAF},
        {"before 1980", "UTC0", 315532799, DosDateTimeMin},
        {"epoch", "UTC0", 0, DosDateTimeMin},
        {"negative", "UTC0", -1000000, DosDateTimeMin},
        {"last DOS second", "UTC0", Latest, DosDateTimeMax},
        {"last DOS second, odd", "UTC0", Latest + 1, DosDateTimeMax},
        {"after 2107", "UTC0", Latest + 2, DosDateTimeMax},
        {"far future", "UTC0", std::numeric_limits<std::time_t>::max(), DosDateTimeMax},
        {"far past", "UTC0", std::numeric_limits<std::time_t>::min(), DosDateTimeMin},
        {"local winter time", CentralEurope, 315532800 - 3600, DosDateTimeMin},
        {"local 1979 although UTC is 1980", CentralEurope, 315532800 - 3601, DosDateTimeMin},
        {"local summer time", CentralEurope, 1719828000, 0x58E16000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row sets its own zone because the conversion uses local time. In Central European
        // time, 315532800 − 3600 is already the first second of 1980, so it is exactly
        // DosDateTimeMin, and one second earlier clamps. 1719828000 is 10:00 UTC in summer, which
        // gives the hour field 12.
        const TimeZone zone(c.zone);
        EXPECT_EQ(platform::dosDateTimeFromUnix(c.unixTime), c.dos);
    }
}

TEST(DosTime, ToUnix)
{
    const auto pack = [](int year, int month, int day, int hour, int minute, int second) {
        return platform::packDosDateTime({year, month, day, hour, minute, second});
    };
    struct Case {
        const char* name;
        std::uint32_t dos;
        std::optional<std::time_t> unixTime;
    };
    // A value is valid only if it names a real moment. That means a month of 1 to 12, a day that
    // exists in that month and year, an hour below 24, and a minute and second below 60. 2100 is
    // not a leap year, and 0 splits into month 0, day 0.
    const Case cases[] = {
        {"first", DosDateTimeMin, 315532800},
        {"last", DosDateTimeMax, 4354819198},
        {"leap day", 0x585D6DAF, 1709214330},
        {"leap day 2000", pack(2000, 2, 29, 0, 0, 0), 951782400},
        {"month 0", pack(2000, 0, 1, 0, 0, 0), std::nullopt},
        {"month 13", pack(2000, 13, 1, 0, 0, 0), std::nullopt},
        {"day 0", pack(2000, 1, 0, 0, 0, 0), std::nullopt},
        {"April 31", pack(2000, 4, 31, 0, 0, 0), std::nullopt},
        {"February 29 in 2023", pack(2023, 2, 29, 0, 0, 0), std::nullopt},
        {"February 29 in 2100", pack(2100, 2, 29, 0, 0, 0), std::nullopt},
        {"February 30", pack(2024, 2, 30, 0, 0, 0), std::nullopt},
        {"hour 24", pack(2000, 1, 1, 24, 0, 0), std::nullopt},
        {"minute 60", pack(2000, 1, 1, 0, 60, 0), std::nullopt},
        {"second 60", pack(2000, 1, 1, 0, 0, 60), std::nullopt},
        {"all bits set", 0xFFFFFFFFu, std::nullopt},
        {"zero", 0, std::nullopt},
    };
    // With "UTC0", the expected Unix times equal the DOS fields read as UTC.
    const TimeZone zone("UTC0");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::unixFromDosDateTime(c.dos), c.unixTime);
        // isValidDosDateTime must agree with whether unixFromDosDateTime yields a value.
        EXPECT_EQ(platform::isValidDosDateTime(c.dos), c.unixTime.has_value());
    }
}

TEST(DosTime, LocalRoundTrip)
{
    const TimeZone zone(CentralEurope);
    // Winter, summer, the hour after the spring change, the last day of 2099.
    const std::time_t times[] = {315529200, 946684800, 1719828000, 1711846800, 4102444798 - 3600};
    for (const std::time_t t : times) {
        SCOPED_TRACE(t);
        EXPECT_EQ(platform::unixFromDosDateTime(platform::dosDateTimeFromUnix(t)), t);
    }
}

TEST(DosTime, SplitAndPack)
{
    struct Case {
        const char* name;
        std::uint32_t dos;
        platform::DosDateTimeParts parts;
    };
    const Case cases[] = {
        {"first", DosDateTimeMin, {1980, 1, 1, 0, 0, 0}},
        {"last", DosDateTimeMax, {2107, 12, 31, 23, 59, 58}},
        {"leap day", 0x585D6DAF, {2024, 2, 29, 13, 45, 30}},
        {"fields unchecked", 0xFFFFFFFFu, {2107, 15, 31, 31, 63, 62}},
        {"zero", 0, {1980, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const platform::DosDateTimeParts p = platform::splitDosDateTime(c.dos);
        EXPECT_EQ(p.year, c.parts.year);
        EXPECT_EQ(p.month, c.parts.month);
        EXPECT_EQ(p.day, c.parts.day);
        EXPECT_EQ(p.hour, c.parts.hour);
        EXPECT_EQ(p.minute, c.parts.minute);
        EXPECT_EQ(p.second, c.parts.second);
        // Packing the split parts must reproduce the input for each of these rows.
        EXPECT_EQ(platform::packDosDateTime(c.parts), c.dos);
    }
    // Packing masks each field and halves the seconds.
    EXPECT_EQ(platform::packDosDateTime({1980, 1, 1, 0, 0, 3}), 0x00210001u);
    // The year field holds year − 1980 in seven bits, so 2108 gives 128, which masks to 0. Only
    // month 1 and day 1 remain: 0x00210000.
    EXPECT_EQ(platform::packDosDateTime({2108, 1, 1, 0, 0, 0}), 0x00210000u);
    // Each field is masked to its width: month 17 becomes 1, day 33 becomes 1, hour 32 becomes 0,
    // minute 64 becomes 0, and seconds 64 / 2 = 32 becomes 0.
    EXPECT_EQ(platform::packDosDateTime({1980, 17, 33, 32, 64, 64}), 0x00210000u);
}

} // namespace
