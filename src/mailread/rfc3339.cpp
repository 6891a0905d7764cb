/*
 * Converts between milliseconds since 1970 and RFC 3339 text with calendar arithmetic of its own,
 * independent of the system's time zone. Formatting splits the count into days and time of day;
 * parsing moves one position through the text from left to right, checks the ranges and then takes
 * the offset off to reach UTC. Both day conversions let the year start in March, so the leap day
 * comes last and needs no case of its own.
 */
#include "mailread/rfc3339.hpp"

#include <fmt/format.h>

namespace zelvo::mailread {

namespace {

constexpr int64_t ms_per_day = 86'400'000;

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar
// (H. Hinnant's days_from_civil).
int64_t days_from_civil(int64_t year, unsigned month, unsigned day)
{
    // January and February belong to the year before, so 2024-02-29 is the last day of the year
    // that began in March 2023.
    year -= month <= 2;
    // Division cuts toward zero, so negative years are shifted to round down: -1 gives -400 / 400
    // = -1 and year_of_era 399.
    int64_t const era = (year >= 0 ? year : year - 399) / 400;
    auto const year_of_era = static_cast<unsigned>(year - era * 400);
    // Days since 1 March: March starts at (0 + 2) / 5 = 0, April at 155 / 5 = 31, May at 308 / 5 =
    // 61.
    unsigned const day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    unsigned const day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + static_cast<int64_t>(day_of_era) - 719468;
}

struct Civil {
    int64_t year;
    unsigned month;
    unsigned day;
};

// The inverse of days_from_civil. Day 0 becomes 719468: era 4, day of era 135080, year of era 369,
// day of year 306 and mp 10, so 1 January, whose year is raised from 1969 to 1970.
Civil civil_from_days(int64_t days)
{
    days += 719468;
    int64_t const era = (days >= 0 ? days : days - 146096) / 146097;
    auto const day_of_era = static_cast<unsigned>(days - era * 146097);
    unsigned const year_of_era
        = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    unsigned const day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    unsigned const mp = (5 * day_of_year + 2) / 153;
    unsigned const day = day_of_year - (153 * mp + 2) / 5 + 1;
    unsigned const month = mp < 10 ? mp + 3 : mp - 9;
    return { static_cast<int64_t>(year_of_era) + era * 400 + (month <= 2), month, day };
}

bool is_leap(int64_t year)
{
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

unsigned days_in_month(int64_t year, unsigned month)
{
    constexpr unsigned lengths[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    // The month must be 1 to 12, since it indexes the table; parse_rfc3339 tests it before
    // calling.
    return month == 2 && is_leap(year) ? 29 : lengths[month - 1];
}

// Reads exactly `count` ASCII digits at `pos`, moving past them.
std::optional<unsigned> digits(std::string_view text, std::size_t& pos, std::size_t count)
{
    // `pos` must not be past the end, or the subtraction would wrap. On failure it stays where it
    // was.
    if (text.size() - pos < count)
        return std::nullopt;
    unsigned value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        char const c = text[pos + i];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    pos += count;
    return value;
}

// Moves on just when the character is one of `choices`, so a failed try costs nothing and optional
// parts can be probed.
bool take(std::string_view text, std::size_t& pos, std::string_view choices)
{
    if (pos >= text.size() || choices.find(text[pos]) == std::string_view::npos)
        return false;
    ++pos;
    return true;
}

} // namespace

std::string rfc3339_utc(int64_t unix_ms)
{
    int64_t days = unix_ms / ms_per_day;
    int64_t in_day = unix_ms % ms_per_day;
    // Before 1970 the remainder is negative: -1 ms gives day 0 and -1, turned into day -1 and
    // 86,399,999, which is 1969-12-31T23:59:59.999Z.
    if (in_day < 0) {
        in_day += ms_per_day;
        --days;
    }
    Civil const date = civil_from_days(days);
    // The format has four digits for the year; outside them the result is empty.
    if (date.year < 0 || date.year > 9999)
        return {};
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", date.year, date.month, date.day,
        in_day / 3'600'000, in_day / 60'000 % 60, in_day / 1000 % 60, in_day % 1000);
}

std::optional<int64_t> parse_rfc3339(std::string_view text)
{
    std::size_t pos = 0;
    auto year = digits(text, pos, 4);
    if (!year || !take(text, pos, "-"))
        return std::nullopt;
    auto month = digits(text, pos, 2);
    if (!month || !take(text, pos, "-"))
        return std::nullopt;
    auto day = digits(text, pos, 2);
    if (!day || !take(text, pos, "Tt "))
        return std::nullopt;
    auto hour = digits(text, pos, 2);
    if (!hour || !take(text, pos, ":"))
        return std::nullopt;
    auto minute = digits(text, pos, 2);
    if (!minute || !take(text, pos, ":"))
        return std::nullopt;
    auto second = digits(text, pos, 2);
    if (!second)
        return std::nullopt;
    // A leap second, written as 60, is refused.
    if (*month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month) || *hour > 23
        || *minute > 59 || *second > 59)
        return std::nullopt;

    int64_t millis = 0;
    if (take(text, pos, ".")) {
        std::size_t const first = pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            // Digits after the third are dropped, not rounded: ".1239" gives 123. The loop further
            // down fills short fractions, so ".5" gives 500.
            if (pos - first < 3)
                millis = millis * 10 + (text[pos] - '0');
            ++pos;
        }
        if (pos == first)
            return std::nullopt;
        for (std::size_t taken = pos - first; taken < 3; ++taken)
            millis *= 10;
    }

    int64_t offset_minutes = 0;
    if (!take(text, pos, "Zz")) {
        if (pos >= text.size() || (text[pos] != '+' && text[pos] != '-'))
            return std::nullopt;
        int const sign = text[pos] == '-' ? -1 : 1;
        ++pos;
        auto offset_hours = digits(text, pos, 2);
        if (!offset_hours || !take(text, pos, ":"))
            return std::nullopt;
        auto offset_mins = digits(text, pos, 2);
        if (!offset_mins || *offset_hours > 23 || *offset_mins > 59)
            return std::nullopt;
        offset_minutes = sign * static_cast<int64_t>(*offset_hours * 60 + *offset_mins);
    }
    if (pos != text.size())
        return std::nullopt;

    // Local time runs ahead of UTC by the offset, so it is subtracted: 12:00+02:00 is 10:00 UTC.
    int64_t const seconds = days_from_civil(*year, *month, *day) * 86'400 + *hour * 3600 + *minute * 60
        + *second - offset_minutes * 60;
    return seconds * 1000 + millis;
}

} // namespace zelvo::mailread
