#pragma once

// Work queued on the blocking pool that nobody waits for, and the one job
// that runs right after the setup step.

#include "shell/app.hpp"

#include <functional>

namespace zelvo {

using AppJob = std::move_only_function<void(shell::App const& app)>;

// Queues the job with its own copy of the application handle and returns at
// once. When no pool thread can be started the process stops.
void spawn_on_blocking_pool(shell::App const& app, AppJob job);

// Queues startup_job; called once, at the end of the setup step.
void queue_startup_job(shell::App const& app);

// Opens the panel on a first run (profile not yet asked) while the bird is
// shown, then writes "Zelvo: data in <database> (SQLite <version>)".
void startup_job(shell::App const& app);

} // namespace zelvo
