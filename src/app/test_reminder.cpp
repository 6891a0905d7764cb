#include "app/test_reminder.hpp"

#include "app/jobs.hpp"

#include <memory>
#include <mutex>

namespace zelvo {

namespace {

struct ReminderRegistry {
    std::mutex mutex;
    TestReminderCalls calls;
};

ReminderRegistry& registry(shell::App const& app)
{
    if (auto* registered = app.try_state<ReminderRegistry>())
        return *registered;
    (void)app.manage(std::make_shared<ReminderRegistry>()); // a racing first call keeps one of the two
    return app.state<ReminderRegistry>();
}

TestReminderCalls registered_calls(shell::App const& app)
{
    auto& reminders = registry(app);
    std::lock_guard lock(reminders.mutex);
    return reminders.calls;
}

} // namespace

void register_test_reminder(shell::App const& app, TestReminderCalls calls)
{
    auto& reminders = registry(app);
    std::lock_guard lock(reminders.mutex);
    reminders.calls = std::move(calls);
}

std::optional<std::string> pick_test_reminder(shell::App const& app, Shared& shared, int64_t now)
{
    auto const calls = registered_calls(app);
    if (!calls.pick || !calls.remind)
        return std::nullopt;
    return calls.pick(shared, now);
}

void queue_test_reminder(shell::App const& app, std::string task_id)
{
    auto remind = registered_calls(app).remind;
    if (!remind)
        return;
    spawn_on_blocking_pool(
        app, [remind = std::move(remind), task_id = std::move(task_id)](shell::App const& app) {
            remind(app, task_id, "test");
        });
}

} // namespace zelvo
