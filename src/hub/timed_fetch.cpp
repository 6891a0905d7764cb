/*
 * Runs a connector's fetch on a detached thread and lets a caller wait for the outcome up to a
 * deadline. Both sides share one slot: the thread stores the answer and sets the end mark under
 * the slot's mutex, then wakes the clock waiters. The waiter checks that mark and moves the answer
 * out.
 */
#include "hub/timed_fetch.hpp"

#include "os/clock.hpp"

#include <exception>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace zelvo {

namespace {

void deliver(FetchSlot& slot, FetchAnswer answer)
{
    {
        std::lock_guard lock(slot.mutex);
        slot.answer = std::move(answer);
        slot.ended = true;
    }
    wake_clock_waiters(); // the waiter watches the slot from its clock wait
}

FetchAnswer guarded_fetch(Connector& connector)
{
    // An exception that left the thread's function would end the whole program, so each one
    // becomes an error value here.
    try {
        return connector.fetch();
    } catch (std::exception const& error) {
        return std::unexpected(SourceError { FailureKind::retry_later, error.what() });
    } catch (...) {
        return std::unexpected(SourceError { FailureKind::retry_later, "unknown exception" });
    }
}

} // namespace

std::shared_ptr<FetchSlot> start_fetch(std::shared_ptr<Connector> connector)
{
    auto slot = std::make_shared<FetchSlot>();
    try {
        std::thread([connector = std::move(connector), slot] {
            deliver(*slot, guarded_fetch(*connector));
        }).detach();
    } catch (std::system_error const& error) {
        // The slot ends at once, so the caller gets the error without waiting for the deadline.
        deliver(*slot, std::unexpected(SourceError { FailureKind::retry_later, error.what() }));
    }
    return slot;
}

std::optional<FetchAnswer> await_fetch(FetchSlot& slot, int64_t deadline_ms, std::stop_token const& stop)
{
    auto ended = [&] {
        std::lock_guard lock(slot.mutex);
        return slot.ended;
    };
    (void)wait_on_clock(stop, deadline_ms, ended);
    // The mark is read again after the wait, whatever ended it, so an answer that came just at the
    // deadline still counts.
    std::lock_guard lock(slot.mutex);
    if (!slot.ended)
        return std::nullopt;
    return std::move(slot.answer);
}

} // namespace zelvo
