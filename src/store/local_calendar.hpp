#pragma once

// Local calendar days in the user's time zone, as the C library reports it at
// the moment of the call (TZ is read again on every call).

#include <chrono>
#include <cstdint>

namespace zelvo {

using LocalDate = std::chrono::year_month_day;

// The local date of an instant (Unix ms); 1970-01-01 for an instant whose
// date the calendar cannot hold.
LocalDate local_date_of(int64_t ms);

// The first instant (Unix ms) of a local date: its 00:00, the earlier one when
// the clock goes back across midnight, and the moment the day begins when the
// clock skips its midnight.
int64_t local_midnight_of(LocalDate date);

inline LocalDate add_days(LocalDate date, int64_t days)
{
    return LocalDate { std::chrono::sys_days { date } + std::chrono::days { days } };
}

} // namespace zelvo
