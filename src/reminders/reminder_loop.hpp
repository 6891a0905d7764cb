#pragma once

// The reminder loop: once a minute, at most one thing said on the bird's own
// account.

#include "shell/app.hpp"

#include <stop_token>

namespace zelvo {

// One minute: a due task reminder, else a round's pick, else the update line,
// else the oldest unsaid notice. Decides under the shared lock and says it
// after letting the lock go. Does nothing while no bird takes its lines.
void reminder_tick(shell::App const& app);

// The thread: a tick every 60 s, the first a minute after the start.
void reminder_loop(shell::App const& app, std::stop_token const& stop);

} // namespace zelvo
