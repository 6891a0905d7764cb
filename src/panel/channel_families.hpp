#pragma once

// The panel's channels by family, one file each; `register_panel_channels`
// (panel/dispatcher.hpp) calls them all. The Deliverables review channels
// are the hub's: it registers them on the panel command itself.

#include "app/page_channels.hpp"
#include "shell/app.hpp"

namespace zelvo {

// Registers a channel of the panel page: held, under the `Shared` lock for its
// whole handler, or free of it.
void held(shell::App const& app, char const* channel,
    ChannelAnswer (*handler)(shell::App const&, Shared&, nlohmann::json const&));
void unlocked(shell::App const& app, char const* channel,
    ChannelAnswer (*handler)(shell::App const&, nlohmann::json const&));

// panel:get, panel:listening, panel:hide.
void register_panel_window_channels(shell::App const& app);
// task:*, hint:answer.
void register_task_channels(shell::App const& app);
// settings:reminders, :motion, :group, :maximized, :source, reminders:test,
// connector:*, sync:fetch, update:install.
void register_settings_channels(shell::App const& app);
// history:list, trash:list, profile:*, rules:*, priority:add, proposal:answer,
// notices:read, notice:open, filtered:restore.
void register_history_channels(shell::App const& app);

} // namespace zelvo
