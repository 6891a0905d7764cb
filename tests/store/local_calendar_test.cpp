/*
 * Checks the conversion between local dates and Unix milliseconds in zones whose clocks jump,
 * repeat an hour or skip a day. Each case sets a zone through ScopedTimeZone, then calls
 * local_midnight_of or local_date_of and compares the result with an instant worked out in UTC.
 * The zone must be set before the call, as the functions take no zone argument.
 */
#include "store/local_calendar.hpp"
#include "store/time_zone.hpp"

#include <gtest/gtest.h>
#include <limits>

namespace zelvo {
namespace {

using namespace std::chrono;
using testing::ScopedTimeZone;

// Unix ms of a UTC date and time.
int64_t utc(int y, unsigned m, unsigned d, int hour = 0, int minute = 0)
{
    // sys_days counts days in UTC, so the expected values do not depend on the zone a test has
    // set.
    auto midnight = sys_days { year { y } / month { m } / day { d } };
    return duration_cast<milliseconds>(midnight.time_since_epoch() + hours { hour } + minutes { minute })
        .count();
}

LocalDate date(int y, unsigned m, unsigned d)
{
    return year { y } / month { m } / day { d };
}

TEST(LocalCalendar, MidnightIsTheFirstInstantOfTheLocalDay)
{
    struct Case {
        char const* zone;
        LocalDate date;
        int64_t midnight;
        char const* why;
    };
    // An expected instant is local midnight less the zone's offset: Kolkata is at +5:30, so 00:00
    // on 1 January is 18:30 UTC the day before. Where midnight is skipped, the instant of the jump
    // counts; for this reason both Apia dates give 10:00 UTC on 30 December.
    Case const cases[] = {
        { "UTC", date(2024, 2, 29), utc(2024, 2, 29), "plain" },
        { "Asia/Kolkata", date(2024, 1, 1), utc(2023, 12, 31, 18, 30), "half-hour offset" },
        { "Europe/Berlin", date(2023, 3, 26), utc(2023, 3, 25, 23), "day of a 23-hour clock change" },
        { "Europe/Berlin", date(2023, 3, 27), utc(2023, 3, 26, 22), "day after it" },
        { "Europe/Berlin", date(2023, 10, 29), utc(2023, 10, 28, 22), "day of a 25-hour clock change" },
        { "Europe/Berlin", date(2023, 10, 30), utc(2023, 10, 29, 23), "day after it" },
        { "America/Havana", date(2022, 11, 6), utc(2022, 11, 6, 4), "00:00 twice: the earlier" },
        { "America/Havana", date(2023, 3, 12), utc(2023, 3, 12, 5), "00:00 skipped: the jump" },
        { "America/Santiago", date(2022, 9, 11), utc(2022, 9, 11, 4), "00:00 skipped: the jump" },
        { "America/Santiago", date(2022, 4, 2), utc(2022, 4, 2, 3), "day that ends in a repeated hour" },
        { "America/Santiago", date(2022, 4, 3), utc(2022, 4, 3, 4), "day after it" },
        { "Pacific/Apia", date(2011, 12, 30), utc(2011, 12, 30, 10), "a day skipped whole" },
        { "Pacific/Apia", date(2011, 12, 31), utc(2011, 12, 30, 10), "the day after it" },
    };
    for (auto const& c : cases) {
        ScopedTimeZone zone(c.zone);
        EXPECT_EQ(local_midnight_of(c.date), c.midnight) << c.zone << ": " << c.why;
    }
}

TEST(LocalCalendar, DateOfAnInstant)
{
    struct Case {
        char const* zone;
        int64_t at;
        LocalDate date;
    };
    // One millisecond before the epoch belongs to 31 December 1969, so division must round down
    // and not towards zero. The Havana and Santiago cases sit on either side of a local midnight.
    // Instants too large for the calendar give 1 January 1970.
    Case const cases[] = {
        { "UTC", 0, date(1970, 1, 1) },
        { "UTC", -1, date(1969, 12, 31) },
        { "UTC", utc(2024, 2, 29, 23, 59) + 59'999, date(2024, 2, 29) },
        { "America/Havana", utc(2022, 11, 6, 4, 30), date(2022, 11, 6) },
        { "America/Havana", utc(2022, 11, 6, 3, 59), date(2022, 11, 5) },
        { "America/Santiago", utc(2022, 9, 11, 3, 59), date(2022, 9, 10) },
        { "America/Santiago", utc(2022, 9, 11, 4), date(2022, 9, 11) },
        { "Pacific/Apia", utc(2011, 12, 30, 10), date(2011, 12, 31) },
        // Beyond what the calendar holds.
        { "UTC", std::numeric_limits<int64_t>::max(), date(1970, 1, 1) },
        { "UTC", std::numeric_limits<int64_t>::min(), date(1970, 1, 1) },
    };
    for (auto const& c : cases) {
        // Made inside the loop so that each case has its own zone object, gone before the next one
        // is made.
        ScopedTimeZone zone(c.zone);
        EXPECT_EQ(local_date_of(c.at), c.date) << c.zone << " " << c.at;
    }
}

// Asks for the same date in two zones within one process; a zone remembered from the first call
// would give Tokyo's 15:00 UTC again where New York's 04:00 is expected.
TEST(LocalCalendar, ZoneIsReadAgainOnEveryCall)
{
    {
        ScopedTimeZone zone("Asia/Tokyo");
        EXPECT_EQ(local_midnight_of(date(2024, 5, 1)), utc(2024, 4, 30, 15));
    }
    // The block above has ended, so the Tokyo object is destroyed before this one is made.
    ScopedTimeZone zone("America/New_York");
    EXPECT_EQ(local_midnight_of(date(2024, 5, 1)), utc(2024, 5, 1, 4));
}

} // namespace
} // namespace zelvo
