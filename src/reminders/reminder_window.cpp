/*
 * Answers whether a moment falls inside the user's reminder hours. The start and end texts become
 * minutes since midnight, the moment becomes a local minute and weekday, and the two are compared.
 * Texts that cannot be read do not fail: a bad or oversized number counts 0, and an hour count too
 * large to convert stops at the limit.
 */
#include "reminders/reminder_window.hpp"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <limits>
#include <system_error>

namespace zelvo {

namespace {

// One sign at most is taken: "-05" gives -5, while "", "+", "--5" and " 5" give 0, as does a
// number outside int64_t.
int64_t signed_decimal(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    uint64_t magnitude = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    constexpr auto largest = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    if (error != std::errc {} || magnitude > largest + (negative ? 1 : 0))
        return 0;
    if (!negative)
        return static_cast<int64_t>(magnitude);
    // The lowest value has no positive counterpart in int64_t, so it is returned directly instead
    // of being cast and negated.
    return magnitude > largest ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
}

// The minutes of an hour count, held at the limits rather than wrapping.
int64_t saturating_minutes(int64_t hours, int64_t minutes)
{
    int64_t product = 0;
    int64_t sum = 0;
    if (__builtin_mul_overflow(hours, int64_t { 60 }, &product))
        return hours < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    // A sum overflows only when both parts have the same sign, so the sign of the minutes tells
    // which limit was passed.
    if (__builtin_add_overflow(product, minutes, &sum))
        return minutes < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    return sum;
}

// An empty list of days matches no day, so outside "always" mode the window then stays shut.
bool chosen(ReminderSettings const& settings, int64_t day)
{
    return std::ranges::find(settings.days, day) != settings.days.end();
}

} // namespace

int64_t parse_hhmm(std::string_view text)
{
    auto colon = text.find(':');
    if (colon == std::string_view::npos)
        return 0;
    // Only the first colon splits the text: "9:30" gives 570, but "9:30:00" gives 540, because
    // "30:00" is not all digits.
    return saturating_minutes(signed_decimal(text.substr(0, colon)), signed_decimal(text.substr(colon + 1)));
}

bool in_reminder_window(ReminderSettings const& settings, int64_t now)
{
    if (!settings.on)
        return false;
    if (settings.mode == "always")
        return true;
    // Seconds by floor division, so that instants before 1970 read their own minute.
    std::time_t seconds = static_cast<std::time_t>(now / 1000 - (now % 1000 < 0 ? 1 : 0));
    // localtime_r need not read the time zone setting itself, so tzset is called first.
    std::tm local {};
    ::tzset();
    if (!::localtime_r(&seconds, &local))
        return false;
    int64_t minute = int64_t { local.tm_hour } * 60 + local.tm_min;
    int64_t day = local.tm_wday;
    int64_t start = parse_hhmm(settings.start);
    int64_t end = parse_hhmm(settings.end);
    if (start < end)
        return start <= minute && minute < end && chosen(settings, day);
    // From here the window crosses midnight or lasts 24 hours. With 22:00 to 06:00 (1320 and 360),
    // Friday 23:00 is minute 1380 and needs Friday chosen; Saturday 05:00 is minute 300 and needs
    // Friday too.
    if (minute >= start)
        return chosen(settings, day);
    // tm_wday counts from Sunday as 0, so adding 6 modulo 7 steps back one day: Sunday 0 becomes
    // Saturday 6.
    if (minute < end)
        return chosen(settings, (day + 6) % 7);
    return false;
}

} // namespace zelvo
