#pragma once

// Saying a line: every line the bird says on its own goes through
// announce_line, which decides whether it may be spoken aloud and hands it to
// the bird's bubble; remind_about_task names a task that way.

#include "app/shared.hpp"
#include "reminders/reminder_state.hpp"
#include "shell/app.hpp"

#include <functional>
#include <optional>
#include <string>

namespace zelvo {

// What tests put in place of the updater and the sound server. Managed by the
// application when wanted; without it the updater says its line and the sound
// server is asked.
struct ReminderHooks {
    // The line about a downloaded update, said once; true when it was said.
    // Without the lock.
    std::function<bool(shell::App const&)> announce_update_once;
    // Whether an application records from the microphone now. Blocks; without
    // any lock.
    std::function<bool()> microphone_in_use;
};

// Says the line about a downloaded update once; true when it was said.
bool say_update_line(shell::App const& app);

// Shows `line` in the bubble, spoken when the `speak` setting is on and no
// application records from the microphone (a busy or unknown microphone is
// noted as the panel's micBusyAt), then refreshes the panel. Takes the shared
// lock itself: never call it holding it.
void announce_line(shell::App const& app, std::string const& line);

// Makes the task the Focus and says its title; a task no longer in the working
// set is not named. Takes the shared lock itself.
void remind_about_task(shell::App const& app, std::string const& id, std::string const& kind);

// remind_about_task on the blocking pool, for callers that hold the lock.
void remind_job(shell::App const& app, NamedTask named);

} // namespace zelvo
