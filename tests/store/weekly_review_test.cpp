/*
 * Checks the weekly review: where a week starts and ends, the eight weekly counts, the delivered
 * list and the number of items still open. Rows are put straight into the tasks table, and the
 * reference time is passed to weekly_review as an argument, so the tests do not move the fixture's
 * clock. Week bounds are local midnights, so each test fixes TZ before it asks for a review.
 */
#include "store/local_calendar.hpp"
#include "store/store_fixture.hpp"
#include "store/time_zone.hpp"
#include "store/weekly_review.hpp"

#include <fmt/core.h>
#include <gmock/gmock.h>

namespace zelvo {
namespace {

using namespace std::chrono;
using testing::make_task;
using testing::ScopedTimeZone;
using testing::StoreFixture;

constexpr int64_t hour = 3'600'000;
constexpr int64_t day = 24 * hour;

// Milliseconds since the epoch for a UTC date and hour, so expected values do not depend on TZ.
int64_t utc(int y, unsigned m, unsigned d, int h = 0)
{
    // The chrono type is written in full because the constant day above hides it.
    auto midnight = sys_days { year { y } / month { m } / std::chrono::day { d } };
    return duration_cast<milliseconds>(midnight.time_since_epoch() + hours { h }).count();
}

class WeeklyReviewTest : public StoreFixture {
protected:
    // With created_at left at 0 the task counts as made before every week under test.
    void done_row(std::string id, std::string group, int64_t done_at, int64_t created_at = 0)
    {
        auto task = make_task(std::move(id), std::move(group), 1, created_at);
        task.done = true;
        task.done_at = done_at;
        insert_row(task);
    }
};

TEST_F(WeeklyReviewTest, WeekStartsOnTheChosenDay)
{
    ScopedTimeZone zone("UTC");
    struct Case {
        // Weekdays count from Sunday as 0. The cases with 7 and -1 lie outside 0 to 6 and expect
        // Monday: for Sunday 12 May the week starts on 6 May.
        int64_t week_start;
        ReviewWeek which;
        int64_t now;
        int64_t start;
    };
    // 6 May 2024 is a Monday.
    Case const cases[] = {
        { 1, ReviewWeek::This, utc(2024, 5, 6, 10), utc(2024, 5, 6) },
        { 1, ReviewWeek::This, utc(2024, 5, 12, 23), utc(2024, 5, 6) },
        { 0, ReviewWeek::This, utc(2024, 5, 12, 10), utc(2024, 5, 12) },
        { 0, ReviewWeek::This, utc(2024, 5, 11, 10), utc(2024, 5, 5) },
        { 6, ReviewWeek::This, utc(2024, 5, 10, 10), utc(2024, 5, 4) },
        { 7, ReviewWeek::This, utc(2024, 5, 12, 10), utc(2024, 5, 6) },
        { -1, ReviewWeek::This, utc(2024, 5, 12, 10), utc(2024, 5, 6) },
        { 1, ReviewWeek::Last, utc(2024, 5, 6, 0), utc(2024, 4, 29) },
        { 0, ReviewWeek::Last, utc(2024, 5, 12, 10), utc(2024, 5, 5) },
    };
    for (auto const& c : cases) {
        auto review = weekly_review(store, c.week_start, c.which, c.now);
        EXPECT_EQ(review.start, c.start) << c.week_start << " " << c.now;
        EXPECT_EQ(review.end, c.start + 7 * day) << c.week_start << " " << c.now;
        // The last bucket is the week that holds now, even when the review is of the week before;
        // start then equals weeks[6].start.
        EXPECT_EQ(review.weeks[7].start, c.which == ReviewWeek::This ? c.start : c.start + 7 * day);
        // Seven weeks of 7 days are 49 days; plain arithmetic holds here because UTC has no clock
        // changes.
        EXPECT_EQ(review.weeks[0].start, review.weeks[7].start - 49 * day);
    }
}

TEST_F(WeeklyReviewTest, WeeksWithAClockChangeRunFromLocalMidnightToLocalMidnight)
{
    struct Case {
        char const* zone;
        int64_t week_start;
        ReviewWeek which;
        int64_t now;
        int64_t start;
        // Length of the reviewed week: 168 hours, less one when the clock goes forward in it and
        // plus one when it goes back.
        int64_t hours;
    };
    Case const cases[] = {
        { "Europe/Berlin", 1, ReviewWeek::This, utc(2023, 3, 22, 12), utc(2023, 3, 19, 23), 167 },
        { "Europe/Berlin", 1, ReviewWeek::This, utc(2023, 10, 25, 12), utc(2023, 10, 22, 22), 169 },
        // The week begins on a day whose midnight the clock skips.
        { "America/Santiago", 0, ReviewWeek::This, utc(2022, 9, 13, 12), utc(2022, 9, 11, 4), 167 },
        { "America/Santiago", 0, ReviewWeek::Last, utc(2022, 4, 5, 12), utc(2022, 3, 27, 3), 169 },
    };
    for (auto const& c : cases) {
        // Lives for one pass of the loop, so the earlier TZ is back before the next case sets its
        // own.
        ScopedTimeZone zone(c.zone);
        auto review = weekly_review(store, c.week_start, c.which, c.now);
        EXPECT_EQ(review.start, c.start) << c.zone << " " << c.now;
        EXPECT_EQ(review.end - review.start, c.hours * hour) << c.zone << " " << c.now;
        for (std::size_t k = 0; k < 8; ++k) {
            auto date = local_date_of(review.weeks[k].start);
            // Each bucket must start at the midnight of its own date. Stepping back by a fixed 168
            // hours would be an hour off in buckets beyond a clock change.
            EXPECT_EQ(local_midnight_of(date), review.weeks[k].start) << c.zone << " week " << k;
            // c_encoding also counts from Sunday as 0, so it compares directly with week_start.
            EXPECT_EQ(weekday { sys_days { date } }.c_encoding(), static_cast<unsigned>(c.week_start));
        }
    }
}

TEST_F(WeeklyReviewTest, CountsAndListsWhatWasFinishedInTheWeek)
{
    ScopedTimeZone zone("UTC");
    int64_t start = utc(2024, 5, 6);
    int64_t end = start + 7 * day;
    int64_t now = start + 2 * day;

    // The week includes its first instant and excludes its end: "a" and "b" count, "c" and "d"
    // fall just outside.
    done_row("a", "tasks", start);
    done_row("b", "reply", end - 1);
    done_row("c", "tasks", end);
    done_row("d", "tasks", start - 1);
    // Finished inside the week but not counted, as are the subtask and the trashed task below.
    done_row("suggestion", "suggested", start + 1);
    auto sub = make_task("sub", "tasks");
    sub.done = true;
    sub.done_at = start + 1;
    sub.parent_id = "a";
    insert_row(sub);
    auto trashed = make_task("trashed", "reply");
    trashed.done = true;
    trashed.done_at = start + 1;
    trashed.deleted_at = start + 2;
    insert_row(trashed);
    insert_row(make_task("real", "tasks"));
    // The fraction makes SQLite hold a real where the other rows hold integers; the row must still
    // be counted.
    exec(fmt::format("UPDATE tasks SET done = 1, done_at = {}.5 WHERE id = 'real'", start + 1));

    // Both finish at the same instant and "w2" goes in first, so the expected "w1" before "w2"
    // shows that ties do not follow insertion order.
    done_row("w2", "weekly", start + 5);
    done_row("w1", "weekly", start + 5);
    insert_row(make_task("w-real", "weekly"));
    // Stored as a real 1.5 ms past the week's start: read as 2 ms past it.
    exec(fmt::format("UPDATE tasks SET done = 1, done_at = {}.5 WHERE id = 'w-real'", start + 1));
    done_row("w-blob", "weekly", start + 6);
    // A blob where the title's text belongs: the row is left out of the delivered list and the
    // others are still returned.
    exec("UPDATE tasks SET title = X'00' WHERE id = 'w-blob'");
    done_row("w-late", "weekly", end);

    auto review = weekly_review(store, 1, ReviewWeek::This, now);
    // "a", "b" and "real"; items of the weekly group go to the delivered list and not into this
    // count.
    EXPECT_EQ(review.tasks_done, 3);
    EXPECT_THAT(review.delivered,
        ::testing::ElementsAre(DeliveredItem { "w-real", "Task w-real", start + 2 },
            DeliveredItem { "w1", "Task w1", start + 5 }, DeliveredItem { "w2", "Task w2", start + 5 }));
    // "a", "b" and "real" this week, "d" the week before.
    EXPECT_EQ(review.weeks[7].count, 3);
    EXPECT_EQ(review.weeks[6].count, 1);
    for (std::size_t k = 0; k < 6; ++k)
        EXPECT_EQ(review.weeks[k].count, 0);

    // The JSON form has camel-case keys and gives the chosen week as a word.
    auto json = nlohmann::json(review);
    EXPECT_EQ(json["which"], "this");
    EXPECT_EQ(json["tasksDone"], 3);
    EXPECT_EQ(json["delivered"][0],
        (nlohmann::json { { "id", "w-real" }, { "title", "Task w-real" }, { "doneAt", start + 2 } }));
    EXPECT_EQ(json["weeks"].size(), 8u);
    EXPECT_EQ(json["weeks"][7], (nlohmann::json { { "start", start }, { "count", 3 } }));
}

TEST_F(WeeklyReviewTest, WeekBucketsStartAtTheirOwnMidnights)
{
    ScopedTimeZone zone("UTC");
    int64_t this_week = utc(2024, 5, 6);
    // The start of weeks[0], seven weeks before the current one; anything finished earlier lands
    // in no bucket.
    int64_t first = this_week - 49 * day;
    done_row("before-all", "tasks", first - 1);
    done_row("first", "tasks", first);
    done_row("second", "tasks", first + 7 * day);
    // The last millisecond of the second bucket, which therefore holds two tasks.
    done_row("second-end", "tasks", first + 14 * day - 1);
    done_row("ahead", "tasks", this_week + 6 * day); // after now, still this week
    done_row("next-week", "tasks", this_week + 7 * day);

    // Asking for last week moves the review but not the buckets, so "ahead" still shows in the
    // last one.
    auto review = weekly_review(store, 1, ReviewWeek::Last, this_week + day);
    std::vector<int64_t> counts;
    for (auto const& week : review.weeks)
        counts.push_back(week.count);
    EXPECT_THAT(counts, ::testing::ElementsAre(1, 2, 0, 0, 0, 0, 0, 1));
    EXPECT_EQ(review.tasks_done, 0); // last week held none of them
}

// An item is open at a time if it was created by then and neither finished nor deleted until
// later. The reference time is now for this week and the week's end for last week, which here is
// start.
TEST_F(WeeklyReviewTest, StillOpenDeliveryItemsAtTheReferenceTime)
{
    ScopedTimeZone zone("UTC");
    int64_t start = utc(2024, 5, 6);
    int64_t now = start + 2 * day;

    insert_row(make_task("open-old", "weekly", 1, start - 10 * day));
    insert_row(make_task("open-this-week", "weekly", 1, start + day));
    // One millisecond after now, so it is not yet there at either reference time.
    insert_row(make_task("created-later", "weekly", 1, now + 1));
    done_row("done-last-week", "weekly", start - day, start - 10 * day);
    // Finished after last week's end, so it is open for last week's review and closed for this
    // week's; the deleted item below behaves the same way.
    done_row("done-this-week", "weekly", start + day, start - 10 * day);
    auto deleted = make_task("deleted-this-week", "weekly", 1, start - 10 * day);
    deleted.deleted_at = start + day;
    insert_row(deleted);
    auto sub = make_task("sub", "weekly", 1, start - 10 * day);
    sub.parent_id = "open-old";
    insert_row(sub);
    insert_row(make_task("todo", "tasks", 1, start - 10 * day));

    // Now: the two open items made before now.
    EXPECT_EQ(weekly_review(store, 1, ReviewWeek::This, now).still_open, 2);
    // At the end of last week: the old open one, and the two finished or removed since.
    EXPECT_EQ(weekly_review(store, 1, ReviewWeek::Last, now).still_open, 3);
}

TEST_F(WeeklyReviewTest, BrokenTableGivesZerosAndStillAnswers)
{
    ScopedTimeZone zone("UTC");
    exec("DROP TABLE tasks");
    auto review = weekly_review(store, 1, ReviewWeek::Last, utc(2024, 5, 8));
    EXPECT_EQ(review.which, ReviewWeek::Last);
    // The bounds come from the calendar and not from the table. 8 May 2024 is a Wednesday, so last
    // week began on Monday 29 April.
    EXPECT_EQ(review.start, utc(2024, 4, 29));
    EXPECT_EQ(review.tasks_done, 0);
    EXPECT_TRUE(review.delivered.empty());
    EXPECT_EQ(review.still_open, 0);
    for (auto const& week : review.weeks)
        EXPECT_EQ(week.count, 0);
}

} // namespace
} // namespace zelvo
