#pragma once

// The task panel's window: opened on demand, shown beside the bird, toggled by
// the tray, the shortcut and the bird. Every operation but the jobs expects
// the caller to hold the shared lock.

#include "app/shared.hpp"
#include "shell/app.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace zelvo {

inline constexpr std::string_view panel_label = "panel";

// The panel window, created (hidden) when it does not exist; none, after one
// "Zelvo: " line, when it cannot be created.
std::optional<shell::Window> open_panel_window(shell::App const& app, Shared& shared);

// Sizes and places the panel beside the bird. Until the panel's geometry
// exists the window keeps the size and place it was created with.
void place_panel(shell::App const& app, Shared& shared);

// Opens, places, shows and focuses the panel and clears the unseen count and
// the pending-deliverables flag; nothing in presentation mode.
void show_panel(shell::App const& app, Shared& shared);

// Hides a visible panel.
void hide_panel(shell::App const& app, Shared& shared);

// Hides the panel when it is in front, else shows it, but not within 300 ms of
// the last hide.
void toggle_panel(shell::App const& app, Shared& shared);

// Sends the panel page a `panel:command` payload, or keeps it until the page
// listens; dropped when there is no panel window.
void send_panel_command(shell::App const& app, Shared& shared, nlohmann::json payload);

// Jobs for the blocking pool: take the shared lock and run one operation.
void show_panel_job(shell::App const& app);
void toggle_panel_job(shell::App const& app);

} // namespace zelvo
