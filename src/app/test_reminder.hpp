#pragma once

// "Try a reminder" from the panel reaches the reminders, which sit above it:
// they pick one task from their pool (never the one named last when there is
// a choice) and record the pick, then name it in the bubble as a job of its
// own. The reminders register both calls when they install; until then there
// is nothing to remind about.

#include "app/shared.hpp"
#include "shell/app.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace zelvo {

struct TestReminderCalls {
    // Under the `Shared` lock: the task's id, or none when the pool is empty.
    std::function<std::optional<std::string>(Shared& shared, int64_t now)> pick;
    // A blocking-pool job's body that takes the `Shared` lock itself; `kind` is "test".
    std::function<void(shell::App const& app, std::string const& task_id, std::string const& kind)> remind;
};

// Once, by the reminders' install.
void register_test_reminder(shell::App const& app, TestReminderCalls calls);

// Picks and records a task for a test reminder; none while nothing is registered.
std::optional<std::string> pick_test_reminder(shell::App const& app, Shared& shared, int64_t now);

// Queues the reminder's job on the blocking pool and returns at once.
void queue_test_reminder(shell::App const& app, std::string task_id);

} // namespace zelvo
