#include "store/local_calendar.hpp"

#include <algorithm>
#include <ctime>
#include <optional>
#include <vector>

namespace zelvo {

namespace {

constexpr int64_t hour = 3600;

// Both are floor divisions, so instants before 1970 read the right second.
int64_t seconds_of(int64_t ms)
{
    return ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
}

struct LocalTime {
    LocalDate date;
    int64_t second_of_day { 0 };
    int64_t utc_offset { 0 };
};

std::optional<LocalTime> local_time_at(int64_t seconds)
{
    std::time_t t = seconds;
    std::tm fields {};
    if (!localtime_r(&t, &fields))
        return std::nullopt;
    int64_t year = int64_t { fields.tm_year } + 1900;
    if (year < static_cast<int>(std::chrono::year::min())
        || year > static_cast<int>(std::chrono::year::max()))
        return std::nullopt;
    LocalDate date { std::chrono::year { static_cast<int>(year) },
        std::chrono::month { static_cast<unsigned>(fields.tm_mon + 1) },
        std::chrono::day { static_cast<unsigned>(fields.tm_mday) } };
    return LocalTime { date, fields.tm_hour * hour + fields.tm_min * 60 + fields.tm_sec, fields.tm_gmtoff };
}

} // namespace

LocalDate local_date_of(int64_t ms)
{
    tzset();
    if (auto local = local_time_at(seconds_of(ms)))
        return local->date;
    return LocalDate { std::chrono::year { 1970 }, std::chrono::January, std::chrono::day { 1 } };
}

int64_t local_midnight_of(LocalDate date)
{
    tzset();
    // The date's midnight read as UTC; the local midnight lies within a day
    // and a few hours of it, at this instant minus the offset then in force.
    int64_t midnight_utc = std::chrono::sys_days { date }.time_since_epoch().count() * 24 * hour;
    int64_t const reach = 30 * hour;

    // Every offset in force around the date, each tried as the offset of the
    // midnight itself; the earliest instant that reads 00:00 of the date wins.
    std::optional<int64_t> earliest;
    std::vector<int64_t> offsets;
    for (int64_t step = -reach; step <= reach; step += hour) {
        auto sample = local_time_at(midnight_utc + step);
        if (!sample || std::ranges::find(offsets, sample->utc_offset) != offsets.end())
            continue;
        offsets.push_back(sample->utc_offset);
        int64_t candidate = midnight_utc - sample->utc_offset;
        auto local = local_time_at(candidate);
        if (local && local->date == date && local->second_of_day == 0 && (!earliest || candidate < *earliest))
            earliest = candidate;
    }
    if (earliest)
        return *earliest * 1000;

    // The clock skipped this midnight: the day begins at the first instant
    // whose local date is this date (or a later one, for a day skipped whole).
    int64_t low = midnight_utc - reach;
    int64_t high = midnight_utc + reach;
    while (high - low > 1) {
        int64_t middle = low + (high - low) / 2;
        auto local = local_time_at(middle);
        if (local && local->date >= date)
            high = middle;
        else
            low = middle;
    }
    return high * 1000;
}

} // namespace zelvo
