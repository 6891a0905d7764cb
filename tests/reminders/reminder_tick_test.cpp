/*
 * Runs single reminder ticks against a test app and checks what is announced, what is kept back
 * and which marks are left. The tests put tasks and notices into the shared store under its lock
 * and call reminder_tick themselves, so no minute has to pass. They then read the announcements
 * and the ReminderMarks part. Naming a given task is also tested directly through
 * remind_about_task, and once through remind_job, whose result has to be waited for.
 */
#include "reminder_app_support.hpp"
#include "reminders/reminder_loop.hpp"
#include "reminders/reminder_minute.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace zelvo::testing {
namespace {

using namespace std::chrono_literals;

class ReminderTick : public ReminderApp {
protected:
    // The reminder time equals the clock's present time, so the task is due at once without moving
    // the clock.
    void add_due_task(std::string id, std::string title)
    {
        auto task = open_task(std::move(id));
        task.title = std::move(title);
        task.remind_at = clock.now_ms();
        lock()->store.tasks.push_back(std::move(task));
    }

    // Leaves said_at out of the insert, which is how notice_said later tells a fresh notice from a
    // spoken one. A failed ASSERT here ends this helper but not the calling test.
    void add_notice(std::string id, std::string kind, std::string title)
    {
        auto shared = lock();
        auto statement
            = shared->store.connection.prepare("INSERT INTO notices (id, kind, title, body, sent_at, "
                                               "expires_at, received_at) VALUES (?, ?, ?, '', 1, ?, 0)");
        ASSERT_TRUE(statement);
        // The expiry lies a minute after the manual clock, so the notice is still current for
        // ticks run at the same time.
        ASSERT_TRUE(statement->bind_all(id, kind, title, clock.now_ms() + 60'000));
        ASSERT_TRUE(statement->run());
    }

    // True when said_at holds an integer. A missing row, a failed statement or a NULL all read as
    // not said.
    bool notice_said(std::string const& id)
    {
        auto shared = lock();
        auto statement = shared->store.connection.prepare("SELECT said_at FROM notices WHERE id = ?");
        return statement && statement->bind_all(id) && statement->step().value_or(false)
            && statement->column_type(0) == ColumnType::Integer;
    }
};

TEST_F(ReminderTick, ADueTaskBecomesTheFocusAndIsSaid)
{
    add_due_task("t1", "Send the report");
    reminder_tick(app());
    EXPECT_EQ(announcements(), std::vector { line("Send the report", false) });
    auto shared = lock();
    // The focus records when, which task and why; "set" stands for a task whose own time came, as
    // against "round" or "priority" in the tests below.
    EXPECT_EQ(shared->part<ReminderMarks>().focus,
        nlohmann::json({ { "at", clock.now_ms() }, { "id", "t1" }, { "kind", "set" } }));
    EXPECT_EQ(record->panel_refreshes, 1);
    EXPECT_EQ(shared->part<ReminderMarks>().mic_busy_at, std::nullopt);
}

TEST_F(ReminderTick, SpeechOffIsSilentAndNeverAsksTheMicrophone)
{
    // The microphone would report busy, yet with speech off the line is silent anyway: the hook is
    // not asked and no busy time is noted.
    lock()->store.settings.reminders.speak = false;
    record->microphone_busy = true;
    add_due_task("t1", "Quiet one");
    reminder_tick(app());
    EXPECT_EQ(announcements(), std::vector { line("Quiet one", true) });
    EXPECT_EQ(record->microphone_asked, 0);
    EXPECT_EQ(lock()->part<ReminderMarks>().mic_busy_at, std::nullopt);
}

TEST_F(ReminderTick, ABusyMicrophoneKeepsTheBirdQuietAndIsNoted)
{
    record->microphone_busy = true;
    add_due_task("t1", "In a call");
    reminder_tick(app());
    EXPECT_EQ(announcements(), std::vector { line("In a call", true) });
    // The mark takes the manual clock's time, so it can be compared exactly.
    EXPECT_EQ(lock()->part<ReminderMarks>().mic_busy_at, clock.now_ms());
}

TEST_F(ReminderTick, TheUpdateLineComesBeforeANotice)
{
    add_notice("n1", "warning", "Slack is down");
    // While the update line takes the turn, the notice must stay unsaid so that the next tick can
    // still bring it.
    record->update_line = true;
    reminder_tick(app());
    EXPECT_TRUE(announcements().empty());
    EXPECT_FALSE(notice_said("n1"));

    record->update_line = false;
    reminder_tick(app());
    EXPECT_EQ(announcements(), std::vector { line("Heads up: Slack is down", false) });
    EXPECT_TRUE(notice_said("n1"));
}

TEST_F(ReminderTick, ATaskBeforeANoticeAndNothingWhileTheScreenIsLocked)
{
    // The notice is stored first to show that the task wins by kind, not by order of arrival.
    add_notice("n1", "update", "Version 2");
    add_due_task("t1", "First");
    lock()->part<Mood>().locked = true;
    reminder_tick(app());
    EXPECT_TRUE(announcements().empty());
    EXPECT_FALSE(notice_said("n1"));

    lock()->part<Mood>().locked = false;
    // One tick says one thing, so two are needed: the task goes first and the notice follows. The
    // locked tick before them used up neither.
    reminder_tick(app());
    reminder_tick(app());
    EXPECT_EQ(announcements(), (std::vector { line("First", false), line("Update: Version 2", false) }));
}

// Builds its own app instead of using the fixture, so that no bird exists. A due task must then
// keep an empty reminded_at, or its reminder would be lost without having been shown.
TEST(ReminderTickWithoutABird, UsesNothingUp)
{
    ManualClock clock { 1'700'000'000'000 };
    set_clock(&clock);
    auto built = shell::AppBuilder {}.build(std::make_shared<shell::HeadlessBackend>());
    ASSERT_TRUE(built) << built.error();
    auto app = (*built)->handle();
    Shared shared(memory_store());
    shared.add_part(Mood {});
    shared.add_part(reminder_state_at(0));
    auto task = open_task("t");
    task.remind_at = clock.now_ms();
    shared.store.tasks.push_back(task);
    ASSERT_TRUE(app.manage(std::make_shared<SharedCell>(std::move(shared))));
    reminder_tick(app);
    EXPECT_EQ(shared_state(app).lock()->store.tasks[0].reminded_at, std::nullopt);
    // The app goes first, while the clock it may still read is set; the pointer is then cleared
    // before `clock` leaves scope.
    built->reset();
    set_clock(nullptr);
}

TEST_F(ReminderTick, ARemovedTaskIsNotNamedAndACompletedOneStillIs)
{
    remind_about_task(app(), "gone", "round");
    EXPECT_TRUE(announcements().empty());
    EXPECT_TRUE(lock()->part<ReminderMarks>().focus.is_null());

    // reminder_pool leaves done tasks out, but remind_about_task goes by id: a task still in the
    // store is named even when done, and an unknown id changes nothing.
    auto task = open_task("done");
    task.done = true;
    lock()->store.tasks.push_back(task);
    remind_about_task(app(), "done", "round");
    EXPECT_EQ(announcements(), std::vector { line("Task done", false) });
    EXPECT_EQ(lock()->part<ReminderMarks>().focus["kind"], "round");
}

TEST_F(ReminderTick, TheJobNamesOnTheBlockingPool)
{
    lock()->store.tasks.push_back(open_task("p"));
    {
        // Queued while the lock is held, named once it is let go.
        auto shared = lock();
        remind_job(app(), note_priority_announcement(shared->part<ReminderState>(), "p", clock.now_ms()));
    }
    // Waits in real time because the manual clock stands still. Running out of time does not fail
    // here; the comparison after the loop does.
    for (auto end = std::chrono::steady_clock::now() + 30s;
         announcements().empty() && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(announcements(), std::vector { line("Task p", false) });
    EXPECT_EQ(lock()->part<ReminderMarks>().focus["kind"], "priority");
}

} // namespace
} // namespace zelvo::testing
