#pragma once

// Work queued on the blocking pool that nobody waits for.

#include "shell/app.hpp"

#include <functional>

namespace zelvo {

using AppJob = std::move_only_function<void(shell::App const& app)>;

// Queues the job with its own copy of the application handle and returns at
// once. When no pool thread can be started the process stops.
void spawn_on_blocking_pool(shell::App const& app, AppJob job);

} // namespace zelvo
