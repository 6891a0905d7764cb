/*
 * Decides who runs the sync cycle and the outbox flush, with a `running` and an `again` flag for
 * each under its own mutex. A caller that enters does a pass and then calls the matching end
 * function, repeating while that answers true. The end function tests `again` and clears `running`
 * in one locked step, so a request cannot slip in between and be lost. When a run unwinds, the
 * guard calls a repair that clears both flags, since the end function was not reached.
 */
#include "hub/run_flags.hpp"

#include "app/mood.hpp"
#include "app/window_refresh.hpp"
#include "os/clock.hpp"
#include "os/log.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>

namespace zelvo {

namespace {

// The condition is woken when a cycle ends; slices notice a clock that a
// test moves and the application's end.
constexpr int64_t wait_slice_ms = 100;

} // namespace

bool enter_sync_cycle(Hub& hub)
{
    auto stop = hub.stopping.get_token();
    std::unique_lock lock(hub.sync_mutex);
    if (!hub.sync.running) {
        hub.sync.running = true;
        hub.sync.again = false;
        return true;
    }
    hub.sync.again = true;
    int64_t const until = now_ms() + sync_requester_wait_ms;
    while (hub.sync.running && !stop.stop_requested()) {
        int64_t const left = until - now_ms();
        if (left <= 0)
            break;
        // The wait releases `sync_mutex`, without which the running cycle could not end its pass.
        hub.sync_done.wait_for(lock, std::chrono::milliseconds(std::min(left, wait_slice_ms)));
    }
    return false;
}

bool end_sync_pass(Hub& hub)
{
    {
        std::lock_guard lock(hub.sync_mutex);
        if (hub.sync.again) {
            hub.sync.again = false;
            return true;
        }
        hub.sync.running = false;
    }
    hub.sync_done.notify_all();
    return false;
}

bool enter_outbox_flush(Hub& hub)
{
    std::lock_guard lock(hub.outbox_mutex);
    if (hub.outbox.running) {
        hub.outbox.again = true;
        return false;
    }
    hub.outbox.running = true;
    hub.outbox.again = false;
    return true;
}

bool end_outbox_flush_pass(Hub& hub)
{
    std::lock_guard lock(hub.outbox_mutex);
    if (hub.outbox.again) {
        hub.outbox.again = false;
        return true;
    }
    hub.outbox.running = false;
    return false;
}

void reset_sync_cycle(shell::App const& app)
{
    auto& hub = hub_state(app);
    {
        std::lock_guard lock(hub.sync_mutex);
        // Also drops a request for one more pass that came in during the failed run.
        hub.sync = {};
    }
    hub.sync_done.notify_all();
    auto shared = shared_state(app).lock();
    auto& mood = shared->part<Mood>();
    std::string const before(mood_word(mood));
    mood.fetching = false;
    if (mood_word(mood) != before)
        push_avatar_update(app, *shared);
}

RunGuard::~RunGuard()
{
    // Compares counts instead of testing for zero: a guard built while another exception unwinds
    // starts at 1, and leaving normally at 1 repairs nothing, while 2 does.
    if (std::uncaught_exceptions() <= m_exceptions)
        return;
    // An exception that left this destructor would end the program.
    try {
        m_repair(m_app);
    } catch (std::exception const& error) {
        diagnostic("Zelvo: a run could not be reset: {}", error.what());
    } catch (...) {
        diagnostic("Zelvo: a run could not be reset: unknown exception");
    }
}

void clear_outbox_flags(shell::App const& app)
{
    auto& hub = hub_state(app);
    std::lock_guard lock(hub.outbox_mutex);
    hub.outbox = {};
}

} // namespace zelvo
