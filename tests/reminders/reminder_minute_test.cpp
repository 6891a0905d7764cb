#include "app/mood.hpp"
#include "os/clock.hpp"
#include "reminder_support.hpp"
#include "reminders/reminder_minute.hpp"
#include "store/time_zone.hpp"

#include <gtest/gtest.h>
#include <limits>

namespace zelvo::testing {
namespace {

constexpr int64_t minute = 60'000;

class ReminderMinute : public ::testing::Test {
protected:
    void SetUp() override { set_clock(&clock); }
    void TearDown() override { set_clock(nullptr); }

    // The setting a round needs: any day, any hour.
    void rounds_always(int64_t every_min = 15)
    {
        store.settings.reminders.mode = "always";
        store.settings.reminders.every_min = every_min;
    }

    Task& add(Task task)
    {
        store.tasks.push_back(std::move(task));
        return store.tasks.back();
    }

    Task& reminding(std::string id, int64_t remind_at)
    {
        auto& task = add(open_task(std::move(id)));
        task.remind_at = remind_at;
        return task;
    }

    std::optional<NamedTask> tick(int64_t at, bool available = true)
    {
        clock.set_now_ms(at);
        return decide_minute(store, state, at, available);
    }

    std::optional<int64_t> saved_reminded_at(std::string const& id)
    {
        auto statement = store.connection.prepare("SELECT reminded_at FROM tasks WHERE id = ?");
        if (!statement || !statement->bind_all(id) || !statement->step().value_or(false)
            || statement->column_type(0) != ColumnType::Integer)
            return std::nullopt;
        return statement->column_int64(0);
    }

    ManualClock clock { 0 };
    Store store = memory_store();
    int64_t const start = 1'700'000'000'000;
    ReminderState state = reminder_state_at(start);
};

struct LateCase {
    char const* name;
    int64_t late;
    std::optional<char const*> kind;
};

class TaskReminderLateness : public ::testing::TestWithParam<LateCase> { };

TEST_P(TaskReminderLateness, SaidWithinADayAsSetOrMissed)
{
    ManualClock clock;
    set_clock(&clock);
    auto store = memory_store();
    auto state = reminder_state_at(0);
    int64_t const now = 1'700'000'000'000;
    auto task = open_task("t");
    task.remind_at = now - GetParam().late;
    store.tasks.push_back(task);
    auto named = decide_minute(store, state, now, true);
    set_clock(nullptr);
    if (!GetParam().kind) {
        EXPECT_EQ(named, std::nullopt);
        EXPECT_EQ(store.tasks[0].reminded_at, std::nullopt);
        return;
    }
    EXPECT_EQ(named, (NamedTask { "t", *GetParam().kind }));
    EXPECT_EQ(store.tasks[0].reminded_at, now);
}

INSTANTIATE_TEST_SUITE_P(Lateness, TaskReminderLateness,
    ::testing::Values(LateCase { "due_now", 0, "set" }, LateCase { "two_minutes_late", 120'000, "set" },
        LateCase { "a_millisecond_more", 120'001, "missed" }, LateCase { "a_day_late", 86'400'000, "missed" },
        LateCase { "over_a_day_late", 86'400'001, std::nullopt }, LateCase { "not_yet", -1, std::nullopt }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(ReminderMinute, ADueTaskIsNamedSavedAndStartsTheRound)
{
    add(open_task("plain"));
    reminding("due", start);
    auto named = tick(start + minute);
    EXPECT_EQ(named, (NamedTask { "due", "set" }));
    EXPECT_EQ(state.last_named_id, "due");
    EXPECT_EQ(state.last_named_at, start + minute);
    EXPECT_EQ(state.round_started_at, start + minute);
    EXPECT_EQ(saved_reminded_at("due"), start + minute);
    EXPECT_EQ(tick(start + 2 * minute), std::nullopt) << "a task is reminded once";
}

TEST_F(ReminderMinute, EqualTimesOneAMinuteInWorkingSetOrder)
{
    reminding("first", start);
    reminding("second", start);
    EXPECT_EQ(tick(start), (NamedTask { "first", "set" }));
    EXPECT_EQ(tick(start + 3 * minute), (NamedTask { "second", "missed" })) << "its kind counted then";
}

TEST_F(ReminderMinute, TheEarliestDueFirstSubItemsAndAllGroupsCount)
{
    auto& sub = reminding("sub", start + 2 * minute);
    sub.parent_id = "parent";
    sub.group = "weekly";
    reminding("late", start + 3 * minute);
    EXPECT_EQ(tick(start + 4 * minute), (NamedTask { "sub", "set" }));
}

TEST_F(ReminderMinute, TimesAtTheEdgesOfTheRangeAreNeverDue)
{
    reminding("lowest", std::numeric_limits<int64_t>::min());
    reminding("highest", std::numeric_limits<int64_t>::max());
    EXPECT_EQ(tick(start), std::nullopt);
}

TEST_F(ReminderMinute, DoneAndDeletedTasksAreNotReminded)
{
    reminding("done", start).done = true;
    reminding("deleted", start).deleted_at = start;
    EXPECT_EQ(tick(start), std::nullopt);
}

TEST_F(ReminderMinute, TaskRemindersIgnoreTheRoundSettings)
{
    store.settings.reminders.on = false;
    store.settings.reminders.days = {};
    reminding("due", start);
    EXPECT_EQ(tick(start), (NamedTask { "due", "set" }));
}

TEST_F(ReminderMinute, NothingWhileTheBirdIsAwayThenWithinTheGrace)
{
    reminding("due", start);
    EXPECT_EQ(tick(start + 10 * minute, false), std::nullopt);
    EXPECT_EQ(store.tasks[0].reminded_at, std::nullopt);
    EXPECT_EQ(tick(start + 60 * minute), (NamedTask { "due", "missed" }));
}

TEST_F(ReminderMinute, ARoundAfterTheIntervalWithinTheWindow)
{
    rounds_always();
    add(open_task("a"));
    EXPECT_EQ(tick(start + 14 * minute), std::nullopt);
    EXPECT_EQ(tick(start + 15 * minute), (NamedTask { "a", "round" }));
    EXPECT_EQ(state.round_started_at, start + 15 * minute);
    EXPECT_EQ(tick(start + 29 * minute), std::nullopt);
    EXPECT_EQ(tick(start + 30 * minute), (NamedTask { "a", "round" })) << "a pool of one repeats";
}

TEST_F(ReminderMinute, AnEmptyRoundStillStartsTheInterval)
{
    rounds_always();
    EXPECT_EQ(tick(start + 15 * minute), std::nullopt);
    EXPECT_EQ(state.round_started_at, start + 15 * minute);
    add(open_task("a"));
    EXPECT_EQ(tick(start + 16 * minute), std::nullopt);
    EXPECT_EQ(tick(start + 30 * minute), (NamedTask { "a", "round" }));
}

TEST_F(ReminderMinute, NoRoundBeforeTwoMinutesAfterTheBirdIsBack)
{
    rounds_always(15);
    add(open_task("a"));
    int64_t const ten = start + 60 * minute; // "10:00"
    EXPECT_EQ(tick(ten + 30'000, false), std::nullopt);
    EXPECT_EQ(state.round_started_at, ten + 30'000 - 15 * minute + 120'000);
    EXPECT_EQ(tick(ten + 2 * minute), std::nullopt);
    EXPECT_EQ(tick(ten + 2 * minute + 29'999), std::nullopt);
    EXPECT_EQ(tick(ten + 2 * minute + 30'000), (NamedTask { "a", "round" }));
}

TEST_F(ReminderMinute, AwayWithRemindersOffLeavesTheRoundAlone)
{
    rounds_always();
    store.settings.reminders.on = false;
    EXPECT_EQ(tick(start + 60 * minute, false), std::nullopt);
    EXPECT_EQ(state.round_started_at, start);
}

TEST_F(ReminderMinute, RoundsFollowTheWorkingDaysAcrossAWeekend)
{
    ScopedTimeZone zone("America/New_York");
    store.settings.reminders.days = { 1, 2, 3, 4, 5 };
    store.settings.reminders.start = "09:00";
    store.settings.reminders.end = "18:00";
    store.settings.reminders.every_min = 60;
    add(open_task("a"));
    add(open_task("b"));
    // From Friday 2024-03-08 12:00 to Monday 2024-03-11 11:00 (the clocks go forward on the Sunday), a tick a
    // minute.
    state = reminder_state_at(local_ms(2024, 3, 8, 12, 0));
    std::vector<int64_t> rounds;
    for (int64_t at = local_ms(2024, 3, 8, 12, 0); at <= local_ms(2024, 3, 11, 11, 0); at += minute)
        if (tick(at))
            rounds.push_back(at);
    std::vector<int64_t> const expected { local_ms(2024, 3, 8, 13, 0), local_ms(2024, 3, 8, 14, 0),
        local_ms(2024, 3, 8, 15, 0), local_ms(2024, 3, 8, 16, 0), local_ms(2024, 3, 8, 17, 0),
        local_ms(2024, 3, 11, 9, 0), local_ms(2024, 3, 11, 10, 0), local_ms(2024, 3, 11, 11, 0) };
    EXPECT_EQ(rounds, expected);
}

TEST_F(ReminderMinute, AWindowPastMidnightOnTheNightTheClocksGoBack)
{
    ScopedTimeZone zone("Europe/London");
    store.settings.reminders.days = { 6 }; // Saturday 2024-10-26 into Sunday
    store.settings.reminders.start = "23:00";
    store.settings.reminders.end = "02:00";
    store.settings.reminders.every_min = 30;
    add(open_task("a"));
    add(open_task("b"));
    int64_t const from = local_ms(2024, 10, 26, 22, 0);
    state = reminder_state_at(from);
    int count = 0;
    std::optional<std::string> last;
    for (int64_t at = from; at <= from + 8 * 60 * minute; at += minute) {
        if (auto named = tick(at)) {
            EXPECT_NE(named->id, last);
            last = named->id;
            ++count;
        }
    }
    // 23:00 BST to 02:00 GMT is four real hours: a round every half hour from 23:00 BST to 01:30 GMT.
    EXPECT_EQ(count, 8);
}

TEST_F(ReminderMinute, TheReminderTestNamesWithoutStartingARound)
{
    EXPECT_EQ(test_reminder(state, store, start + minute), std::nullopt);
    EXPECT_EQ(state.last_named_id, std::nullopt);
    add(open_task("a"));
    EXPECT_EQ(test_reminder(state, store, start + minute), (NamedTask { "a", "test" }));
    EXPECT_EQ(state.last_named_id, "a");
    EXPECT_EQ(state.last_named_at, start + minute);
    EXPECT_EQ(state.round_started_at, start);
}

TEST_F(ReminderMinute, APriorityItemIsNoted)
{
    EXPECT_EQ(note_priority_announcement(state, "p", start + 5), (NamedTask { "p", "priority" }));
    EXPECT_EQ(state.last_named_id, "p");
    EXPECT_EQ(state.last_named_at, start + 5);
}

TEST(BirdAvailable, EachFlagTakesTheBirdAway)
{
    ManualClock clock { 1'000 };
    set_clock(&clock);
    struct Case {
        char const* name;
        void (*change)(Shared&);
    };
    Case const cases[] = {
        { "covered", [](Shared& s) { s.part<Mood>().covered = true; } },
        { "presentation", [](Shared& s) { s.store.settings.presentation = true; } },
        { "hidden", [](Shared& s) { s.part<Mood>().hidden_until = 1'001; } },
        { "locked", [](Shared& s) { s.part<Mood>().locked = true; } },
        { "asleep", [](Shared& s) { s.part<Mood>().asleep = true; } },
    };
    for (auto const& c : cases) {
        Shared shared;
        shared.add_part(Mood {});
        shared.part<Mood>().hidden_until = 1'000;
        EXPECT_TRUE(bird_available(shared)) << c.name;
        c.change(shared);
        EXPECT_FALSE(bird_available(shared)) << c.name;
    }
    set_clock(nullptr);
}

class Notices : public ReminderMinute {
protected:
    void notice(std::string id, std::string kind, std::string title, int64_t sent_at, int64_t expires_at,
        std::optional<int64_t> said_at = std::nullopt, std::optional<int64_t> read_at = std::nullopt)
    {
        auto statement = store.connection.prepare(
            "INSERT INTO notices (id, kind, title, body, sent_at, expires_at, received_at, said_at, read_at) "
            "VALUES (?, ?, ?, '', ?, ?, 0, ?, ?)");
        ASSERT_TRUE(statement);
        ASSERT_TRUE(statement->bind_all(id, kind, title, sent_at, expires_at, said_at, read_at));
        ASSERT_TRUE(statement->run());
    }
};

TEST_F(Notices, OldestFirstOneAtATimeEachWithItsLabel)
{
    clock.set_now_ms(start);
    notice("b", "update", "Version 2 is out", 10, start + 1);
    notice("a", "warning", "Slack is down", 10, start + 1);
    notice("c", "promo", "New sprites", 5, start + 1);
    EXPECT_EQ(take_notice_line(store, start), "News: New sprites");
    EXPECT_EQ(take_notice_line(store, start), "Heads up: Slack is down");
    EXPECT_EQ(take_notice_line(store, start), "Update: Version 2 is out");
    EXPECT_EQ(take_notice_line(store, start), std::nullopt);
    auto statement = store.connection.prepare("SELECT count(*) FROM notices WHERE said_at = ?");
    ASSERT_TRUE(statement && statement->bind_all(start) && statement->step().value_or(false));
    EXPECT_EQ(statement->column_int64(0), 3);
}

TEST_F(Notices, ReadSaidAndExpiredNoticesAreNeverSaid)
{
    notice("read", "news", "Read", 1, start + 1, std::nullopt, start - 1);
    notice("said", "news", "Said", 1, start + 1, start - 1);
    notice("expired", "news", "Expired", 1, start);
    EXPECT_EQ(take_notice_line(store, start), std::nullopt);
}

TEST_F(Notices, ANoticeThatIsNotTextIsPassedOverSilently)
{
    ASSERT_TRUE(
        store.connection.exec("INSERT INTO notices (id, kind, title, body, sent_at, expires_at, received_at) "
                              "VALUES ('x', 'news', x'00ff', '', 1, 9000000000000000, 0)"));
    EXPECT_EQ(take_notice_line(store, start), std::nullopt);
}

TEST(NoticeLabel, KindsCompareExactly)
{
    EXPECT_EQ(notice_label("warning"), "Heads up");
    EXPECT_EQ(notice_label("update"), "Update");
    EXPECT_EQ(notice_label("Warning"), "News");
    EXPECT_EQ(notice_label(""), "News");
}

} // namespace
} // namespace zelvo::testing
