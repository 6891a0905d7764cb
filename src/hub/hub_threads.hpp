#pragma once

#include "shell/app.hpp"

#include <stop_token>

namespace zelvo {

// The sync thread (a cycle every 120 s when a source is due) and the outbox
// thread (a flush every 60 s). Until sync and the outbox exist no source is
// ever due and nothing waits to be written back, so both only keep their beat.
void sync_loop(shell::App app, std::stop_token stop);
void outbox_loop(shell::App app, std::stop_token stop);

} // namespace zelvo
