#pragma once

// The sync cycle: every due source is asked for its items at once, each gets
// 30 seconds to answer, and the answers become tasks in hub order while the
// bird shows it is fetching (for at least 800 ms) and the panel follows. One
// cycle runs at a time (hub/run_flags.hpp); a request during a cycle makes it
// take one more pass. Times count on the program's clock.

#include "hub/connector.hpp"
#include "reader/ai_reader.hpp"
#include "shell/app.hpp"
#include "store/store.hpp"

#include <cstdint>
#include <functional>

namespace zelvo {

inline constexpr int64_t fetching_shown_ms = 800;

// Runs on the caller's thread without the `Shared` lock, until no further
// pass was asked for; a second caller waits for the running cycle instead
// (at most 120 s). Failures are lines on standard error.
void run_sync_cycle(shell::App const& app);

// "Fetch now": every source drops its cache, a cycle runs (or the running one
// is joined), then, with mail reading on, a reading pass runs at once.
void fetch_now(shell::App const& app);

// Applies one source's answer: its items ingested, the items finished at the
// source marked done, a new Deliverables reading stored for review, its mail
// queued for the AI reader. Takes the `Shared` lock itself.
void apply_fetch_outcome(shell::App const& app, FetchOutcome outcome);

// The AI reader's step for fetched items: `queue` runs under the `Shared`
// lock; a reading pass follows after the reader's delay when it queued
// anything, and the panel hears of the reader's queue either way. Nothing
// happens without a reader. Takes the lock itself.
void hand_to_reader(shell::App const& app, std::function<bool(Store&, AiReader&)> const& queue);

} // namespace zelvo
