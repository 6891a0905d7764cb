#pragma once

// Start at login: the `startAtLogin` setting carried out. An install of its
// own asks the shell's start-at-login service (the XDG autostart entry) and
// keeps the wish whatever it answers. A packaged install goes through its
// startup task, which answers the state it ended in: the setting then follows
// that state, and the program reads it once at the start, so that a change
// made outside the program shows.

#include "app/shared.hpp"
#include "shell/app.hpp"

#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace zelvo {

// A startup task's action, "enable", "disable" or "get", answered with the
// name of the state the task is in afterwards, or an error text. Blocks.
using StartupTaskCall = std::function<std::expected<std::string, std::string>(std::string_view action)>;

// How this install starts at login, with what the operations need of the
// panel (each called under the shared lock).
struct LoginStart {
    bool packaged { false };
    StartupTaskCall startup_task; // packaged installs only
    std::function<void(shell::App const&, Shared&)> emit_panel_data;
    std::function<void(shell::App const&, Shared&, nlohmann::json const& payload)> send_panel_command;
};

// Whether a startup task in this state starts the program: "Enabled" and
// "EnabledByPolicy" do; "Disabled", "DisabledByUser", "DisabledByPolicy" and
// any other name do not.
bool startup_state_is_on(std::string_view state);

// The startup task of a packaged install, over the desktop's autostart entry
// through the shell: "Enabled" when the entry starts the program, else
// "Disabled". Calls run one at a time.
std::expected<std::string, std::string> autostart_task_call(shell::App const& app, std::string_view action);

// The panel's switch: stores and saves the wish, then carries it out (a
// packaged install's task on the blocking pool) and refreshes the panel. The
// caller holds the shared lock.
void set_start_at_login(shell::App const& app, Shared& shared, bool wish);

// A packaged install's switch, off the lock: the task's answer is stored only
// while the setting still holds `wish`; a task that stays off after "enable"
// tells the user where to turn it on.
void startup_task_set(shell::App const& app, bool wish);

// A packaged install at the start: the setting follows the task's state.
void startup_task_get(shell::App const& app);

} // namespace zelvo
