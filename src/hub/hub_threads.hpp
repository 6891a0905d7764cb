#pragma once

#include "shell/app.hpp"

namespace zelvo {

// Starts the sync thread (a cycle every 120 s when a source is due) and the
// outbox thread (a flush every 60 s). Until sync and the outbox exist no
// source is ever due and nothing waits to be written back, so both only keep
// their beat. Returns at once.
void start_hub_threads(shell::App const& app);

} // namespace zelvo
