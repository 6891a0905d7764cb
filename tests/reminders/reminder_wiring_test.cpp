/*
 * Runs the reminders as installed in an app, from a clock minute, an ingested item or the panel's
 * test through to the line in the bubble. The fixture swaps in a manual clock and records bubble
 * lines and panel refreshes, which may arrive on other threads. Tests change the shared state
 * under its lock, release it, wait with said_lines and then check the marks and the reminder
 * state. Two mutexes are in play: the app's shared lock and the fixture's own, which guards the
 * records.
 */
#include "app/app_fixture.hpp"
#include "app/bird_lines.hpp"
#include "app/mood.hpp"
#include "app/reminder_marks.hpp"
#include "app/test_reminder.hpp"
#include "app/window_refresh.hpp"
#include "hub/ingest.hpp"
#include "os/clock.hpp"
#include "reminder_support.hpp"
#include "reminders/announce.hpp"
#include "reminders/install.hpp"
#include "reminders/reminder_state.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace zelvo::testing {
namespace {

using namespace std::chrono_literals;

// One bubble line as the callback got it. The defaulted comparison lets whole vectors of lines be
// checked at once.
struct Said {
    std::string title;
    bool silent { false };
    bool operator==(Said const&) const = default;
};

// The reminders installed in an app with the app layer's registries, a bubble
// that notes what it is told and a clock the test moves.
class ReminderWiring : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first so that whatever is built below already reads the manual clock.
        set_clock(&clock);
        Shared shared(memory_store());
        (void)shared.add_part(Mood {});
        // Keeps the reminder hours open at any time and on any day, so that no test depends on the
        // date the clock starts with.
        shared.store.settings.reminders.mode = "always";
        fixture = std::make_unique<AppFixture>(std::move(shared));
        ASSERT_TRUE(fixture->application);
        ReminderHooks hooks;
        // Reads an atomic because the hook may be called on another thread than the test's.
        hooks.microphone_in_use = [this] { return microphone_busy.load(); };
        ASSERT_TRUE(app().manage(std::make_shared<ReminderHooks>(std::move(hooks))));
        // The hooks and both callbacks are in place before install_reminders, so the first
        // reminder already finds them.
        register_bubble_line(
            app(), [this](shell::App const&, Shared&, std::string const& title, bool silent) {
                std::lock_guard lock(mutex);
                said.push_back({ title, silent });
                // Wakes said_lines, which checks the count again under the same mutex.
                changed.notify_all();
            });
        register_panel_data(app(), [this](shell::App const&, Shared&) {
            std::lock_guard lock(mutex);
            ++panel_refreshes;
        });
        FeatureSetup setup;
        setup.loaded_at = clock.now_ms();
        ASSERT_TRUE(install_reminders(app(), setup));
    }

    // Ends the app and its threads while the manual clock is still set, and then clears the
    // pointer before the clock itself is destroyed.
    void TearDown() override
    {
        fixture.reset();
        set_clock(nullptr);
    }

    shell::App app() const { return fixture->app(); }
    // The app's lock is held as long as the returned object lives, which in `lock()->...` is to
    // the end of the statement. Release it before waiting with said_lines, because naming a task
    // needs the same lock.
    SharedLock lock() const { return shared_state(app()).lock(); }

    // The lines said once `count` have come, or after 30 s.
    std::vector<Said> said_lines(std::size_t count)
    {
        // This local `lock` hides the member function and holds the record mutex, not the shared
        // state. After a timeout the lines so far are returned, so the caller's comparison fails
        // instead of hanging.
        std::unique_lock lock(mutex);
        changed.wait_for(lock, 30s, [&] { return said.size() >= count; });
        return said;
    }

    // Returns once the loop's thread waits for its first minute, which it took
    // from the clock as it began: the delayed jobs' thread waits on the clock too.
    void wait_for_the_loop()
    {
        // Advancing earlier could let the loop take its first minute from the moved clock, and it
        // would then wait for a minute the test never reaches. The polling uses real time since
        // the manual clock stands still.
        for (auto end = std::chrono::steady_clock::now() + 30s;
             clock_waiters() < 2 && std::chrono::steady_clock::now() < end;)
            std::this_thread::sleep_for(1ms);
        ASSERT_GE(clock_waiters(), 2);
    }

    // Starts on a full minute, so the next one is exactly 60,000 ms away.
    ManualClock clock { local_ms(2026, 3, 4, 10, 0) };
    std::atomic<bool> microphone_busy { false };
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Said> said;
    int panel_refreshes { 0 };
    std::unique_ptr<AppFixture> fixture; // last: its threads end before what they touch
};

TEST_F(ReminderWiring, TheMinuteOnTheClockSaysADueTaskInTheBubble)
{
    auto task = open_task("t1");
    task.title = "Send the report";
    task.remind_at = clock.now_ms();
    lock()->store.tasks.push_back(task);

    wait_for_the_loop();
    // Stops 1 ms short of the minute and then crosses it. A loop that woke early would leave
    // 59,999 in the check below instead of 60,000.
    clock.advance_ms(59'999);
    clock.advance_ms(1);
    EXPECT_EQ(said_lines(1), (std::vector<Said> { { "Send the report", false } }));
    auto shared = lock();
    // Said when the first minute came, a minute after the start, not before.
    auto reminded_at = shared->store.tasks[0].reminded_at.value_or(0);
    EXPECT_EQ(reminded_at, *task.remind_at + 60'000);
    EXPECT_EQ(shared->part<ReminderMarks>().focus["at"].get<int64_t>(), reminded_at);
    EXPECT_EQ(shared->part<ReminderMarks>().focus["id"], "t1");
    EXPECT_EQ(shared->part<ReminderMarks>().focus["kind"], "set");
    EXPECT_EQ(shared->part<ReminderState>().last_named_id, "t1");
}

TEST_F(ReminderWiring, AMicrophoneInUseKeepsTheLineSilentAndMarksIt)
{
    microphone_busy = true;
    lock()->store.tasks.push_back(open_task("a"));
    remind_about_task(app(), "a", "round");
    EXPECT_EQ(said_lines(1), (std::vector<Said> { { "Task a", true } }));
    auto shared = lock();
    EXPECT_EQ(shared->part<ReminderMarks>().mic_busy_at, clock.now_ms());
    // Taken after the shared lock, the same order as in the callbacks, which take this mutex while
    // they are handed the Shared.
    std::lock_guard record(mutex);
    EXPECT_EQ(panel_refreshes, 1);
}

// What the panel's "Test reminder" reaches (the panel checks first that the bird is there).
TEST_F(ReminderWiring, ThePanelsTestPicksNotTheTaskNamedLastAndSaysIt)
{
    {
        auto shared = lock();
        shared->store.tasks.push_back(open_task("a"));
        shared->store.tasks.push_back(open_task("b"));
        shared->part<ReminderState>().last_named_id = "a";
        // The caller holds the lock and passes the state in. With "a" named last and two tasks in
        // the pool, "b" is the one possible pick, and it is noted as last named before any line is
        // said.
        EXPECT_EQ(pick_test_reminder(app(), *shared, clock.now_ms()), "b");
        EXPECT_EQ(shared->part<ReminderState>().last_named_id, "b");
    }
    queue_test_reminder(app(), "b");
    EXPECT_EQ(said_lines(1), (std::vector<Said> { { "Task b", false } }));
    EXPECT_EQ(lock()->part<ReminderMarks>().focus["kind"], "test");
}

TEST_F(ReminderWiring, ThePanelSeesThePoolWithItsFixedFive)
{
    auto shared = lock();
    // Positions and creation times are equal, so the tasks keep the order in which they were
    // added.
    for (auto id : { "a", "b", "c", "d", "e", "f" })
        shared->store.tasks.push_back(open_task(id));
    shared->store.settings.reminders.pool = 2;
    EXPECT_EQ(reminder_pool(app(), shared->store, clock.now_ms(), true),
        (std::vector<std::string> { "a", "b", "c", "d", "e" }));
    EXPECT_EQ(
        reminder_pool(app(), shared->store, clock.now_ms(), false), (std::vector<std::string> { "a", "b" }));
}

TEST_F(ReminderWiring, APriorityItemIsNamedAtOnceButNotTwiceWithinAMinute)
{
    SourceItem item;
    item.source = "slack";
    item.source_id = "m1";
    item.title = "Server down";
    item.priority = true;
    // The temporary lock lasts until the call has returned, so the line can be said only after the
    // ingest is done.
    ingest_fetched_items(app(), *lock(), { item });
    EXPECT_EQ(said_lines(1), (std::vector<Said> { { "Server down", false } }));
    EXPECT_EQ(lock()->part<ReminderMarks>().focus["kind"], "priority");
    EXPECT_EQ(lock()->part<ReminderState>().round_started_at, clock.now_ms());

    // The task's id does not come from the item above, so it is read back here for the later
    // comparison.
    auto const first_named = lock()->part<ReminderState>().last_named_id;

    // Stays below a minute since the first naming and also short of the loop's next minute, so the
    // loop adds no line of its own.
    clock.advance_ms(59'000);
    // A new source id makes this a different item, so it is held back by the time limit and not as
    // a repeat of the first.
    item.source_id = "m2";
    item.title = "Disk full";
    ingest_fetched_items(app(), *lock(), { item });
    // The ingest decides under the lock: nothing new was named, so no line is on its way.
    auto shared = lock();
    EXPECT_EQ(shared->part<ReminderState>().last_named_id, first_named);
    EXPECT_EQ(shared->part<ReminderState>().round_started_at, clock.now_ms() - 59'000);
    std::lock_guard record(mutex);
    EXPECT_EQ(said.size(), 1u);
}

} // namespace
} // namespace zelvo::testing
