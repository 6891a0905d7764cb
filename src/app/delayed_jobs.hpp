#pragma once

// Actions that run once a delay has passed: the panel's five-minute close,
// its resize save, the end of a hidden hour, the bubble's hide. One service
// thread keeps them; each runs as a job on the blocking pool when due, and
// checks its own token in `Shared` to learn whether it still applies. Delays
// count on the program's clock, so a test that moves a manual clock moves them.

#include "app/jobs.hpp"
#include "shell/app.hpp"

#include <cstdint>

namespace zelvo {

// Registers the timer and its service thread; once, by the setup step.
void install_delayed_jobs(shell::App const& app);

// Queues `job` for the pool once `delay_ms` has passed on the clock. Jobs due
// at one time run in the order they were queued; what is left when the
// application ends never runs.
void run_after(shell::App const& app, int64_t delay_ms, AppJob job);

} // namespace zelvo
