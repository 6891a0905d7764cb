#pragma once

// The threads of the reminders and the system watchers that start-up starts.
// Their work is not built yet: each keeps its beat and does nothing on it.

#include "shell/app.hpp"

#include <filesystem>

namespace zelvo {

// Reads the full-screen helper's reports into the shared state. Without a
// built watcher full-screen detection stays off, as with a missing helper.
void fullscreen_watch(std::filesystem::path helper, shell::App app);

// Packaged installs only: reads whether the program starts at login.
void startup_task_get(shell::App app);

// Unpackaged installs only: starts the updater thread (a first look 120 s
// after the start, then every 24 hours). Returns at once.
void start_updater_thread(shell::App const& app);

// Every 60 s: the reminders that are due.
void reminder_loop(shell::App app);

} // namespace zelvo
