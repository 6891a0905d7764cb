#pragma once

// The one job that runs right after the setup step.

#include "shell/app.hpp"

namespace zelvo {

// Queues startup_job; called once, at the end of the setup step.
void queue_startup_job(shell::App const& app);

// Opens the panel on a first run (profile not yet asked) while the bird is
// shown, then, with the shared state let go, writes
// "Zelvo: data in <database> (SQLite <version>)".
void startup_job(shell::App const& app);

} // namespace zelvo
