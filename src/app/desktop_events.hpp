#pragma once

// The desktop's events a feature claims in its install: its menu items (by
// id, or by an id prefix such as "colour:"), its global shortcuts, and what a
// second start of the program does. The shell's handlers run on the UI thread;
// each registered action runs as a job on the blocking pool, never there.

#include "shell/app.hpp"
#include "shell/shortcut.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo {

// Runs on the blocking pool. `rest` is the id after a prefix, empty for a whole id.
using MenuAction = std::function<void(shell::App const& app, std::string_view rest)>;
using DesktopAction = std::function<void(shell::App const& app)>;

// Registers the registry; once, by the setup step, before any feature installs itself.
void install_desktop_events(shell::App const& app);

// Whole ids are matched before prefixes, exactly, case included; a second
// registration of one id or prefix keeps the first.
void register_menu_item(shell::App const& app, std::string id, MenuAction action);
void register_menu_prefix(shell::App const& app, std::string prefix, MenuAction action);
void register_shortcut(shell::App const& app, shell::Shortcut shortcut, DesktopAction on_press);
void register_second_start(shell::App const& app, DesktopAction action);

// Runs the menu item's action on the calling thread: false for an id nobody registered.
bool run_menu_item(shell::App const& app, std::string_view id);

// The shortcuts registered so far, for the setup step to hand to the shell.
std::vector<shell::Shortcut> registered_shortcuts(shell::App const& app);

// The shell's handlers.
void on_menu_event(shell::App const& app, std::string const& item_id);
void on_global_shortcut(shell::App const& app, shell::Shortcut const& shortcut, shell::ShortcutState state);
void on_second_instance(
    shell::App const& app, std::vector<std::string> const& args, std::string const& working_dir);

} // namespace zelvo
