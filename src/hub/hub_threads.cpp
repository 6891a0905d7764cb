/*
 * Drives sync cycles and outbox flushes, either on a loop paced by the clock or as jobs on the
 * blocking pool.
 */
#include "hub/hub_threads.hpp"

#include "app/jobs.hpp"
#include "hub/hub.hpp"
#include "hub/outbox.hpp"
#include "hub/sync_cycle.hpp"
#include "os/clock.hpp"

namespace zelvo {

void sync_loop(shell::App app, std::stop_token stop)
{
    if (any_source_due(app))
        queue_sync_round(app);
    // The beat counts from the end of the last cycle: one that takes 30 s puts the next check 150
    // s after its start.
    while (wait_on_clock(stop, now_ms() + sync_beat_ms)) {
        if (any_source_due(app))
            run_sync_cycle(app);
    }
}

void outbox_loop(shell::App app, std::stop_token stop)
{
    while (wait_on_clock(stop, now_ms() + outbox_beat_ms))
        flush_outbox(app);
}

void queue_sync_round(shell::App const& app)
{
    spawn_on_blocking_pool(app, run_sync_cycle);
}

void queue_outbox_flush(shell::App const& app)
{
    spawn_on_blocking_pool(app, flush_outbox);
}

} // namespace zelvo
