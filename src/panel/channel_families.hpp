#pragma once

// The panel's channels by family, one file each; `register_panel_channels`
// (panel/dispatcher.hpp) calls them all. The Deliverables review channels
// are the hub's: it registers them on the panel command itself.

#include "shell/app.hpp"

namespace zelvo {

// panel:get, panel:listening, panel:hide.
void register_panel_window_channels(shell::App const& app);
// task:*, hint:answer.
void register_task_channels(shell::App const& app);
// settings:*, reminders:test, connector:*, sync:fetch, update:install.
void register_settings_channels(shell::App const& app);
// history:list, trash:list, profile:*, rules:*, priority:add, proposal:answer,
// notices:read, notice:open, filtered:restore.
void register_history_channels(shell::App const& app);

} // namespace zelvo
