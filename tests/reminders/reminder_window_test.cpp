/*
 * Pins down how reminder hours are read from text and when a given instant falls inside them. One
 * table feeds parse_hhmm, another feeds in_reminder_window with settings, a time zone and a local
 * date that local_ms turns into an instant. The separate tests at the end cover the changes to and
 * from summer time and instants before 1970, where a fixed offset or a plain division would give
 * the wrong minute.
 */
#include "reminder_support.hpp"
#include "reminders/reminder_window.hpp"
#include "store/time_zone.hpp"

#include <gtest/gtest.h>
#include <limits>

namespace zelvo::testing {
namespace {

struct HhmmCase {
    // Becomes part of the test's name, so it must be unique in its table and hold just letters,
    // digits and underscores.
    char const* name;
    char const* text;
    int64_t minutes;
};

class ParseHhmm : public ::testing::TestWithParam<HhmmCase> { };

TEST_P(ParseHhmm, ReadsHoursAndMinutes)
{
    EXPECT_EQ(parse_hhmm(GetParam().text), GetParam().minutes);
}

// The result is hours times 60 plus minutes, so "09:30" gives 9 * 60 + 30 = 570 and "-1:30" gives
// -60 + 30 = -30. Without a colon it is 0. The text is split at the first colon and a side that
// cannot be read counts as 0: "1:2:3" leaves "2:3" for the minutes and gives 60. Ranges are not
// checked, so "25:99" is 1500 + 99 = 1599. Hours that fit an int64_t but overflow once multiplied
// stop at its highest or lowest value.
INSTANTIATE_TEST_SUITE_P(Texts, ParseHhmm,
    ::testing::Values(HhmmCase { "no_colon", "9", 0 }, HhmmCase { "half_past_nine", "09:30", 570 },
        HhmmCase { "plus_signs", "+1:+5", 65 }, HhmmCase { "unreadable_minutes", "1:x", 60 },
        HhmmCase { "leading_space", " 9:00", 0 }, HhmmCase { "no_range_check", "25:99", 1599 },
        HhmmCase { "negative_hours", "-1:30", -30 }, HhmmCase { "empty", "", 0 },
        HhmmCase { "colon_only", ":", 0 }, HhmmCase { "lone_sign", "-:5", 5 },
        HhmmCase { "two_signs", "+-1:0", 0 }, HhmmCase { "second_colon", "1:2:3", 60 },
        HhmmCase { "overflowing_side", "99999999999999999999:7", 7 },
        HhmmCase { "hours_beyond_minutes", "9223372036854775807:0", std::numeric_limits<int64_t>::max() },
        HhmmCase { "lowest_hours", "-9223372036854775808:0", std::numeric_limits<int64_t>::min() }),
    [](auto const& info) { return std::string(info.param.name); });

// Days count from 0 for Sunday to 6 for Saturday. The mode and the on switch keep their defaults,
// which the helpers below change.
ReminderSettings work(char const* start, char const* end, std::vector<int64_t> days)
{
    ReminderSettings settings;
    settings.start = start;
    settings.end = end;
    settings.days = std::move(days);
    return settings;
}

struct WindowCase {
    char const* name;
    char const* zone;
    ReminderSettings settings;
    // Local wall-clock time in `zone`, with the month counted from 1 as local_ms expects.
    int year, month, day, hour, minute;
    bool inside;
};

// The start minute belongs to the window and the end minute does not: 09:00 to 18:00 holds 17:59
// but not 18:00. An end before the start runs past midnight and belongs to the day it began on, so
// Friday's 22:00 to 06:00 holds Saturday 05:59 but not Friday 05:00. Equal ends give a full day
// from the start: Friday 09:00 up to and including Saturday 08:59.
class InReminderWindow : public ::testing::TestWithParam<WindowCase> { };

TEST_P(InReminderWindow, ByLocalTimeAndDay)
{
    auto const& c = GetParam();
    // Must be in place before local_ms runs, which converts in the current zone, and stay until
    // the window has been checked in that same zone.
    ScopedTimeZone zone(c.zone);
    EXPECT_EQ(in_reminder_window(c.settings, local_ms(c.year, c.month, c.day, c.hour, c.minute)), c.inside);
}

// No day is chosen and the hours are 09:00 to 10:00, so the mode alone can open the window at
// 03:00 on a Sunday.
ReminderSettings always()
{
    ReminderSettings settings = work("09:00", "10:00", {});
    settings.mode = "always";
    return settings;
}

// All seven days and nearly all hours are allowed, so at noon the off switch is the one thing left
// to close the window.
ReminderSettings switched_off(std::string mode)
{
    ReminderSettings settings = work("00:00", "23:59", { 0, 1, 2, 3, 4, 5, 6 });
    settings.on = false;
    settings.mode = std::move(mode);
    return settings;
}

// A mode that is neither "always" nor "work". Its case uses a Monday, day 1, at 09:30, inside the
// given hours, and expects the window to be open.
ReminderSettings odd_mode()
{
    ReminderSettings settings = work("09:00", "18:00", { 1 });
    settings.mode = "night";
    return settings;
}

// 2024-03-08 is a Friday.
INSTANTIATE_TEST_SUITE_P(Cases, InReminderWindow,
    ::testing::Values(WindowCase { "day_window_opens_at_start", "UTC", work("09:00", "18:00", { 5 }), 2024, 3,
                          8, 9, 0, true },
        WindowCase {
            "day_window_last_minute", "UTC", work("09:00", "18:00", { 5 }), 2024, 3, 8, 17, 59, true },
        WindowCase {
            "day_window_closes_at_end", "UTC", work("09:00", "18:00", { 5 }), 2024, 3, 8, 18, 0, false },
        WindowCase { "before_the_window", "UTC", work("09:00", "18:00", { 5 }), 2024, 3, 8, 8, 59, false },
        WindowCase {
            "day_not_chosen", "UTC", work("09:00", "18:00", { 1, 2, 3, 4 }), 2024, 3, 8, 12, 0, false },
        WindowCase { "night_window_evening", "UTC", work("22:00", "06:00", { 5 }), 2024, 3, 8, 23, 0, true },
        WindowCase {
            "night_window_next_morning", "UTC", work("22:00", "06:00", { 5 }), 2024, 3, 9, 5, 59, true },
        WindowCase { "night_window_ends", "UTC", work("22:00", "06:00", { 5 }), 2024, 3, 9, 6, 0, false },
        WindowCase { "night_window_belongs_to_the_evening_before", "UTC", work("22:00", "06:00", { 5 }), 2024,
            3, 8, 5, 0, false },
        WindowCase { "night_window_thursday_chosen_too", "UTC", work("22:00", "06:00", { 4, 5 }), 2024, 3, 8,
            5, 0, true },
        WindowCase { "night_window_between", "UTC", work("22:00", "06:00", { 0, 1, 2, 3, 4, 5, 6 }), 2024, 3,
            8, 12, 0, false },
        // The week turns over: Saturday's night runs into Sunday, day 0.
        WindowCase {
            "saturday_night_into_sunday", "UTC", work("22:00", "06:00", { 6 }), 2024, 3, 10, 2, 0, true },
        WindowCase {
            "sunday_night_into_monday", "UTC", work("22:00", "06:00", { 0 }), 2024, 3, 11, 2, 0, true },
        WindowCase {
            "sunday_morning_not_chosen", "UTC", work("22:00", "06:00", { 0 }), 2024, 3, 10, 2, 0, false },
        WindowCase {
            "equal_ends_open_a_whole_day", "UTC", work("09:00", "09:00", { 5 }), 2024, 3, 9, 8, 59, true },
        WindowCase { "equal_ends_from_start", "UTC", work("09:00", "09:00", { 5 }), 2024, 3, 8, 9, 0, true },
        WindowCase {
            "equal_ends_not_before_start", "UTC", work("09:00", "09:00", { 5 }), 2024, 3, 8, 8, 59, false },
        WindowCase { "equal_ends_next_start_is_new_day", "UTC", work("09:00", "09:00", { 5 }), 2024, 3, 9, 9,
            0, false },
        WindowCase { "always_any_hour", "UTC", always(), 2024, 3, 10, 3, 0, true },
        WindowCase { "off_closes_always", "UTC", switched_off("always"), 2024, 3, 8, 12, 0, false },
        WindowCase { "off_closes_work", "UTC", switched_off("work"), 2024, 3, 8, 12, 0, false },
        WindowCase { "other_mode_is_work", "UTC", odd_mode(), 2024, 3, 11, 9, 30, true },
        // Local time, not UTC: 09:00 in Kolkata is 03:30 UTC.
        WindowCase {
            "half_hour_zone", "Asia/Kolkata", work("09:00", "18:00", { 5 }), 2024, 3, 8, 9, 0, true },
        WindowCase {
            "half_hour_zone_end", "Asia/Kolkata", work("09:00", "18:00", { 5 }), 2024, 3, 8, 18, 0, false },
        WindowCase { "southern_summer_time", "Pacific/Auckland", work("09:00", "18:00", { 5 }), 2024, 3, 8, 9,
            0, true }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(InReminderWindowDst, TheOffsetOfTheInstantCounts)
{
    ScopedTimeZone zone("Europe/Berlin");
    auto const settings = work("09:00", "18:00", { 0 });
    // Sunday 2024-03-31 the clocks go from 02:00 to 03:00: 07:30 UTC is 09:30 summer time.
    int64_t const spring_utc_0730 = 1'711'870'200'000;
    // The winter offset would read this instant as 08:30 and find the window closed.
    EXPECT_TRUE(in_reminder_window(settings, spring_utc_0730));
    EXPECT_FALSE(in_reminder_window(settings, spring_utc_0730 - 3'600'000)) << "08:30 local";
    // Sunday 2024-10-27 they go back from 03:00 to 02:00: 07:30 UTC is 08:30 winter time.
    int64_t const autumn_utc_0730 = 1'730'014'200'000;
    // Here the summer offset would be the mistake: it would read 09:30 and open the window an hour
    // early.
    EXPECT_FALSE(in_reminder_window(settings, autumn_utc_0730));
    EXPECT_TRUE(in_reminder_window(settings, autumn_utc_0730 + 1'800'000)) << "09:00 local";
}

TEST(InReminderWindowDst, ANightWindowOverTheSkippedHour)
{
    ScopedTimeZone zone("Europe/Berlin");
    auto const settings = work("22:00", "06:00", { 6 });
    // Saturday 22:00 CET to Sunday 06:00 CEST: 7 hours of real time.
    int64_t const opens = local_ms(2024, 3, 30, 22, 0);
    int64_t const closes = local_ms(2024, 3, 31, 6, 0);
    // 22:00 at UTC+1 is 21:00 UTC and 06:00 at UTC+2 is 04:00 UTC, so an end worked out as the
    // start plus eight hours would close an hour late.
    EXPECT_EQ(closes - opens, 7 * 3'600'000);
    EXPECT_FALSE(in_reminder_window(settings, opens - 60'000));
    EXPECT_TRUE(in_reminder_window(settings, opens));
    // It is already Sunday, a day not chosen; the window is open because it began on Saturday.
    EXPECT_TRUE(in_reminder_window(settings, local_ms(2024, 3, 31, 3, 0)))
        << "the first minute after the skip";
    EXPECT_TRUE(in_reminder_window(settings, closes - 60'000));
    EXPECT_FALSE(in_reminder_window(settings, closes));
}

TEST(InReminderWindowDst, InstantsBeforeNineteenSeventyReadTheirOwnMinute)
{
    ScopedTimeZone zone("UTC");
    // The end is below the start, so this window crosses midnight and lasts a single minute, the
    // last one of Wednesday.
    auto settings = work("23:59", "00:00", { 3 });
    // 1969-12-31 (a Wednesday) 23:59:59.500 UTC.
    EXPECT_TRUE(in_reminder_window(settings, -500));
    // Instant 0 is Thursday 00:00, the excluded end. Dividing -500 ms towards zero would land on
    // this same minute, so the pair shows that negative instants are rounded down.
    EXPECT_FALSE(in_reminder_window(settings, 0));
}

} // namespace
} // namespace zelvo::testing
