#pragma once

// Saying a line: every line the bird says on its own goes through
// announce_line, which decides whether it may be spoken aloud and hands it to
// the bird's bubble; remind_about_task names a task that way.

#include "app/shared.hpp"
#include "reminders/reminder_state.hpp"
#include "shell/app.hpp"

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace zelvo {

// What the reminders need of the bird, the panel and the updater, given when
// they install. A hook left empty does nothing (the update line: says nothing;
// the microphone: the sound server is asked).
struct ReminderHooks {
    // The bird update with these extra keys; an {"reminder": {"title", "silent"}}
    // shows in the bubble and is spoken unless silent. Under the shared lock.
    std::function<void(shell::App const&, Shared&, nlohmann::json const& extra)> push_avatar_update;
    // Refreshes the panel. Under the shared lock.
    std::function<void(shell::App const&, Shared&)> emit_panel_data;
    // The line about a downloaded update, said once; true when it was said.
    // Without the lock.
    std::function<bool(shell::App const&)> announce_update_once;
    // Whether an application records from the microphone now. Blocks; without
    // any lock.
    std::function<bool()> microphone_in_use;
};

// The hooks the reminders were installed with.
ReminderHooks const& reminder_hooks(shell::App const& app);

// Shows `line` in the bubble, spoken when the `speak` setting is on and no
// application records from the microphone (a busy or unknown microphone is
// noted as micBusyAt). Takes the shared lock itself: never call it holding it.
void announce_line(shell::App const& app, std::string const& line);

// Makes the task the Focus and says its title; a task no longer in the working
// set is not named. Takes the shared lock itself.
void remind_about_task(shell::App const& app, std::string const& id, std::string const& kind);

// remind_about_task on the blocking pool, for callers that hold the lock.
void remind_job(shell::App const& app, NamedTask named);

} // namespace zelvo
