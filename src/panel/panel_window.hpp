#pragma once

// The task panel's window: created on demand, shown beside the bird, hidden
// when it loses the focus or is closed, destroyed five minutes after the last
// hide. Every operation but the jobs and the event listener expects the
// caller to hold the shared lock.

#include "app/shared.hpp"
#include "shell/app.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo {

inline constexpr std::string_view panel_label = "panel";

// How long a hidden panel stays before it is destroyed.
inline constexpr int64_t panel_close_delay_ms = 300'000;

// The panel window, created hidden when it does not exist; none, after one
// "Zelvo: " line, when it cannot be created. A new window starts with its
// command queue empty and its page not listening.
std::optional<shell::Window> open_panel_window(shell::App const& app, Shared& shared);

// Opens, places, shows and focuses the panel, clears the unseen count and the
// pending-deliverables flag, then refreshes the bird and the panel; nothing in
// presentation mode.
void show_panel(shell::App const& app, Shared& shared);

// The panel window when it exists and answers that it is visible.
std::optional<shell::Window> visible_panel_window(shell::App const& app);

// Hides a visible panel and starts its close timer.
void hide_panel(shell::App const& app, Shared& shared);

// Hides the panel when it is in front, else shows it, but not within 300 ms of
// the last hide.
void toggle_panel(shell::App const& app, Shared& shared);

// Sizes and positions the panel for its layout (panel/panel_placement.hpp);
// nothing without a panel window, a bird window or a display.
void place_panel(shell::App const& app, Shared& shared);

// Applies the layout: the normal one stays on top, out of the taskbar and
// resizable; the maximised one is an ordinary window.
void style_panel_window(shell::App const& app, Shared& shared);

// Stores the layout, applies it, and places a visible panel again.
void set_maximized(shell::App const& app, Shared& shared, bool on);

// The close timer's body: destroys the hidden panel when no show or hide came
// since the hide that started it (`token`).
void close_hidden_panel(shell::App const& app, uint64_t token);

// The panel's background for a theme word: light, dark, or for "system" the
// theme the bird window has now. The bird's theme setter uses it too.
shell::Rgba panel_background_colour(shell::App const& app, std::string_view theme);

// The page's bridge, run at document start in the main frame. It comes with
// the panel page; until then the page reaches the back end through the
// shell's own helpers.
std::string panel_bridge_script();

// The window's listener, on the UI thread: it only queues jobs.
void on_panel_window_event(shell::App const& app, shell::WindowEvent& event);

// Jobs for the blocking pool: each takes the shared lock and runs one operation.
void show_panel_job(shell::App const& app);
void toggle_panel_job(shell::App const& app);
// Only in the normal layout, and only for a loss of focus at `blurred_at` or later than the
// panel's last show.
void hide_panel_on_blur_job(shell::App const& app, int64_t blurred_at);
void hide_panel_on_close_job(shell::App const& app);
void emit_panel_data_job(shell::App const& app);

} // namespace zelvo
