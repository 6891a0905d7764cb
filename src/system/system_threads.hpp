#pragma once

// The threads of the reminders and the system watchers. Their work is not
// built yet: each keeps its beat and does nothing on it.

#include "shell/app.hpp"

#include <filesystem>
#include <stop_token>

namespace zelvo {

// Reads the full-screen helper's reports into the shared state. Without a
// built watcher full-screen detection stays off, as with a missing helper.
void fullscreen_watch(std::filesystem::path helper, shell::App app, std::stop_token stop);

// Packaged installs only: reads whether the program starts at login.
void startup_task_get(shell::App app, std::stop_token stop);

// Unpackaged installs only: the updater, a first look 120 s after the start,
// then every 24 hours.
void updater_loop(shell::App app, std::stop_token stop);

// Every 60 s: the reminders that are due.
void reminder_loop(shell::App app, std::stop_token stop);

} // namespace zelvo
