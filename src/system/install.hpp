#pragma once

// The reminders and the system watchers install themselves: their parts of
// the shared state, what they need of the bird and the panel, and their
// threads.

#include "reminders/announce.hpp"
#include "shell/app.hpp"
#include "system/fullscreen_watch.hpp"
#include "system/start_at_login.hpp"

#include <cstdint>

namespace zelvo {

// What the reminders and the watchers ask of the bird and the panel. An empty
// hook does nothing.
struct SystemHooks {
    ReminderHooks reminders;
    FullscreenCover update_fullscreen_cover;
    std::function<void(shell::App const&, Shared&)> emit_panel_data;
    std::function<void(shell::App const&, Shared&, nlohmann::json const& payload)> send_panel_command;
};

// Once, by the setup step; the reminder round starts `now`.
void install_system(shell::App const& app, int64_t now, SystemHooks hooks = {});

} // namespace zelvo
