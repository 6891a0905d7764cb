/*
 * Checks which tasks end up in the reminder pool, in what order, and which one is then picked from
 * it. The pool tests fill a plain Store through store_with, with no database behind it, and
 * compare the ids that reminder_pool returns for a given instant. The picker tests hand ids
 * straight to pick_reminder_task and feed its last answer back in, since the function takes the
 * previous pick as an argument.
 */
#include "reminder_support.hpp"
#include "reminders/reminder_pool.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <map>

namespace zelvo::testing {
namespace {

using Ids = std::vector<std::string>;
// A fixed instant in Unix ms, so that due and deleted times can be written as offsets from it.
constexpr int64_t now = 1'700'000'000'000;

// Works on its own copy, so a test can wrap a fresh open_task in it or mark a copy of an existing
// one.
Task priority(Task task)
{
    task.priority = true;
    return task;
}

// An empty `pool` means no limit, while 0 means an empty head; the two must not be mixed up.
Store store_with(std::vector<Task> tasks, std::optional<int64_t> pool = 5)
{
    Store store;
    store.tasks = std::move(tasks);
    store.settings.reminders.pool = pool;
    return store;
}

TEST(ReminderPool, TheHeadByPositionThenPriorityTasksOnce)
{
    // With a limit of 3 the head by position is a, b, c. The priority task b is already in it and
    // is not added again, while r, a priority reply, follows after the head. The tasks are stored
    // in reverse to show that the position decides.
    auto store = store_with({ open_task("e", "tasks", 5), open_task("d", "tasks", 4),
                                open_task("c", "tasks", 3), priority(open_task("b", "tasks", 2)),
                                open_task("a", "tasks", 1), priority(open_task("r", "reply", 1)) },
        3);
    EXPECT_EQ(reminder_pool(store, now, false), (Ids { "a", "b", "c", "r" }));
    // With the last argument true the limit is five, whatever the setting says: here 3 is stored
    // and d and e still come in.
    EXPECT_EQ(reminder_pool(store, now, true), (Ids { "a", "b", "c", "d", "e", "r" })) << "the panel's five";
}

TEST(ReminderPool, AllHasNoLimit)
{
    std::vector<Task> tasks;
    // Positions run from 12 down to 1, so t11 has position 1 and must come first although it was
    // added last.
    for (int i = 0; i < 12; ++i)
        tasks.push_back(open_task("t" + std::to_string(i), "tasks", 12 - i));
    auto store = store_with(tasks, std::nullopt);
    auto pool = reminder_pool(store, now, false);
    ASSERT_EQ(pool.size(), 12u);
    EXPECT_EQ(pool.front(), "t11");
    EXPECT_EQ(pool.back(), "t0");
}

TEST(ReminderPool, OnlyOpenTopLevelToDoTasksAndPriorityReplies)
{
    // Every task but "kept" breaks one condition. Those marked priority show that priority does
    // not make up for being deleted, a subtask or merely suggested; the reply is out because it
    // lacks priority.
    auto done = open_task("done");
    done.done = true;
    auto deleted = priority(open_task("deleted"));
    deleted.deleted_at = now - 5;
    auto sub = priority(open_task("sub"));
    sub.parent_id = "kept";
    auto store = store_with({ done, deleted, sub, open_task("weekly", "weekly"),
        priority(open_task("sug", "suggested")), open_task("reply", "reply"), open_task("kept") });
    EXPECT_EQ(reminder_pool(store, now, false), (Ids { "kept" }));
}

TEST(ReminderPool, ATaskWaitingForItsOwnReminderStaysOutUntilItComes)
{
    // Position 0 puts this task ahead of "a" once it is let in, so its place in the later result
    // shows that it joins the head in order.
    auto later = open_task("later", "tasks", 0);
    later.remind_at = now + 86'400'000;
    auto urgent = priority(open_task("urgent", "reply"));
    urgent.remind_at = now + 1;
    auto store = store_with({ later, urgent, open_task("a") });
    EXPECT_EQ(reminder_pool(store, now, false), (Ids { "a" }));
    // From its time on it is back, said or not.
    EXPECT_EQ(reminder_pool(store, now + 86'400'000, false), (Ids { "later", "a", "urgent" }));
    // A set reminded_at ends the wait even though remind_at is still a day ahead; "urgent", 1 ms
    // from its time and not yet said, stays out.
    store.tasks[0].reminded_at = now;
    EXPECT_EQ(reminder_pool(store, now, false), (Ids { "later", "a" }));
}

TEST(ReminderPool, EqualPositionsByCreationAndNaNByCreationAlone)
{
    double const nan = std::numeric_limits<double>::quiet_NaN();
    // A NaN position cannot be ordered against 1, so creation time decides for that pair: 10, 20,
    // 30 gives early, nan, late.
    auto store = store_with({ open_task("late", "tasks", 1, 30), open_task("early", "tasks", 1, 10),
        open_task("nan", "tasks", nan, 20) });
    EXPECT_EQ(reminder_pool(store, now, false), (Ids { "early", "nan", "late" }));
    // Equal on both keys: the working-set order stays.
    auto same = store_with({ open_task("x", "tasks", 2, 5), open_task("y", "tasks", 2, 5) });
    EXPECT_EQ(reminder_pool(same, now, false), (Ids { "x", "y" }));
}

TEST(ReminderPool, ZeroGivesOnlyThePriorityTasks)
{
    // The head is empty, so "a" drops out, while "p" gets in by priority despite its position 9.
    auto store = store_with({ open_task("a"), priority(open_task("p", "tasks", 9)) }, 0);
    EXPECT_EQ(reminder_pool(store, now, false), (Ids { "p" }));
}

TEST(PickReminderTask, EmptyAndSingle)
{
    EXPECT_EQ(pick_reminder_task(std::nullopt, {}), std::nullopt);
    EXPECT_EQ(pick_reminder_task(std::string("a"), { "a" }), "a") << "a pool of one repeats";
    // Both entries equal the last pick, so leaving it out empties the choice; the exception for a
    // pool of one goes by the number of entries, not by distinct ids.
    EXPECT_EQ(pick_reminder_task(std::string("a"), { "a", "a" }), std::nullopt) << "nothing else is left";
}

TEST(PickReminderTask, TwoAlternate)
{
    std::optional<std::string> last;
    for (int round = 0; round < 20; ++round) {
        auto picked = pick_reminder_task(last, { "a", "b" });
        ASSERT_TRUE(picked);
        // The first round has no previous pick to compare with. After that, differing from the
        // last one in a pool of two means strict alternation.
        if (last) {
            EXPECT_NE(*picked, *last);
        }
        last = picked;
    }
}

TEST(PickReminderTask, ThreeOrMoreNeverTwiceInARowAndEachAsLikely)
{
    // The fixed seed gives the same raw random numbers on each run, so the counts below do not
    // change from run to run on one platform.
    std::mt19937_64 random(7);
    Ids const pool { "a", "b", "c", "d" };
    std::map<std::string, int> named;
    std::optional<std::string> last;
    int const rounds = 40'000;
    for (int round = 0; round < rounds; ++round) {
        auto picked = pick_reminder_task(last, pool, random);
        ASSERT_TRUE(picked);
        ASSERT_NE(picked, last);
        ++named[*picked];
        last = picked;
    }
    // 40,000 rounds over four ids make 10,000 expected for each, with 1,000 allowed either way.
    for (auto const& id : pool)
        EXPECT_NEAR(named[id], rounds / 4, rounds / 40) << id;
    // Without a last one, every entry can come first.
    std::map<std::string, int> first;
    for (int round = 0; round < 4'000; ++round)
        ++first[*pick_reminder_task(std::nullopt, pool, random)];
    EXPECT_EQ(first.size(), 4u);
}

} // namespace
} // namespace zelvo::testing
