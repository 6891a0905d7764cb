#pragma once

// The run flags that keep one sync cycle and one outbox flush running at a
// time without losing a request. A request during a run makes that run take
// one more pass; the sync cycle's second requester also waits, at most
// 120 s on the program's clock, for the run to end, while the outbox's
// returns at once. The flags' locks are small locks, never held while the
// `Shared` lock is taken or a pass does its work.

#include "hub/hub.hpp"
#include "shell/app.hpp"

#include <exception>

namespace zelvo {

inline constexpr int64_t sync_requester_wait_ms = 120'000;

// True: the caller now runs the cycle's passes. False: a cycle was running;
// the caller asked it for one more pass and waited for its end (or 120 s, or
// the application's end).
[[nodiscard]] bool enter_sync_cycle(Hub& hub);
// True: another pass was asked for; run it. False: the cycle has ended and
// its waiters are woken.
[[nodiscard]] bool end_sync_pass(Hub& hub);

// The same for the outbox flush, whose second requester never waits.
[[nodiscard]] bool enter_outbox_flush(Hub& hub);
[[nodiscard]] bool end_outbox_flush_pass(Hub& hub);

// What a run left by an unwinding failure repairs: the flags cleared, the
// sync cycle's waiters woken and its fetching mood flag cleared (with a bird
// update when the mood word changes).
void reset_sync_cycle(shell::App const& app);
void clear_outbox_flags(shell::App const& app);

// Held for a whole run: repairs the flags only when the run unwinds. A
// failing repair is one "Zelvo: " line, never a second exception.
class RunGuard {
public:
    using Repair = void (*)(shell::App const& app);
    RunGuard(shell::App app, Repair repair)
        : m_app(app)
        , m_repair(repair)
        , m_exceptions(std::uncaught_exceptions())
    {
    }
    RunGuard(RunGuard const&) = delete;
    RunGuard& operator=(RunGuard const&) = delete;
    ~RunGuard();

private:
    shell::App m_app;
    Repair m_repair;
    int m_exceptions;
};

} // namespace zelvo
