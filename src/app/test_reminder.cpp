/*
 * Forwards a test reminder in two steps: the caller picks a task's id under the lock, then hands
 * that id to a queued job.
 */
#include "app/test_reminder.hpp"

#include "app/jobs.hpp"
#include "app/registered.hpp"

namespace zelvo {

namespace {

struct TestReminderSlot;

TestReminderCalls registered_calls(shell::App const& app)
{
    return registered<TestReminderSlot, TestReminderCalls>(app);
}

} // namespace

void register_test_reminder(shell::App const& app, TestReminderCalls calls)
{
    set_registered<TestReminderSlot>(app, std::move(calls));
}

std::optional<std::string> pick_test_reminder(shell::App const& app, Shared& shared, int64_t now)
{
    auto const calls = registered_calls(app);
    // Picking also records the task, so it is skipped when no `remind` call could name it
    // afterwards.
    if (!calls.pick || !calls.remind)
        return std::nullopt;
    return calls.pick(shared, now);
}

void queue_test_reminder(shell::App const& app, std::string task_id)
{
    auto remind = registered_calls(app).remind;
    if (!remind)
        return;
    // The job owns the call and the id, since it may run after this function has returned.
    spawn_on_blocking_pool(
        app, [remind = std::move(remind), task_id = std::move(task_id)](shell::App const& app) {
            remind(app, task_id, "test");
        });
}

} // namespace zelvo
