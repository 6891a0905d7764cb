#pragma once

// The handlers that the program gives the application object. Each runs on
// the UI thread (or is called by its service), decides from its arguments
// alone and hands the work on; none takes the shared lock.

#include "shell/app.hpp"
#include "startup/setup.hpp"

#include <expected>
#include <string>
#include <vector>

namespace zelvo {

// Ctrl+Alt+K, which toggles the panel. Not configurable.
inline shell::Shortcut const panel_shortcut { .control = true, .alt = true, .key = "K" };

// Takes the calls of the page commands the features registered ("avatar",
// "bubble" and "panel", exact names) and starts their command; answers false
// for every other name.
bool invoke_handler(shell::App const& app, shell::PageCall& call);

// Queues the menu item's command on the blocking pool.
void on_menu_event(shell::App const& app, std::string const& item_id);

// A press of Ctrl+Alt+K queues a toggle of the panel; a release, or any other
// shortcut, does nothing.
void on_global_shortcut(shell::App const& app, shell::Shortcut const& shortcut, shell::ShortcutState state);

// A second start of the program shows the panel of this one; its arguments
// and working folder are not used.
void on_second_instance(
    shell::App const& app, std::vector<std::string> const& args, std::string const& working_dir);

// The setup step, then the shortcut (a taken one only warns).
[[nodiscard]] std::expected<void, std::string> setup_hook(
    shell::App const& app, SetupOptions const& options = {});

} // namespace zelvo
