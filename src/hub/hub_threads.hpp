#pragma once

// The hub's two service threads and the jobs through which everyone else
// asks for a sync cycle or an outbox flush. Both threads count on the
// program's clock.

#include "shell/app.hpp"

#include <cstdint>
#include <stop_token>

namespace zelvo {

inline constexpr int64_t sync_beat_ms = 120'000;
inline constexpr int64_t outbox_beat_ms = 60'000;

// First, when a source is due, a cycle on the blocking pool, so that the
// first one after the start runs at once; then every 120 s a cycle on this
// thread when a source is due.
void sync_loop(shell::App app, std::stop_token stop);
// Every 60 s a flush on this thread, whether or not anything waits.
void outbox_loop(shell::App app, std::stop_token stop);

// A sync cycle or an outbox flush as a job on the blocking pool; never waits.
void queue_sync_round(shell::App const& app);
void queue_outbox_flush(shell::App const& app);

} // namespace zelvo
