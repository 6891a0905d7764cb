/*
 * Reads the current time and lets threads sleep until a due time, on the system clock or on one
 * moved by hand. Waiters and wakers share one mutex, a condition variable and a wake counter.
 * Moving a manual clock stores the new time first and raises the counter after it, so a woken
 * thread rereads a time that is already new.
 */
#include "os/clock.hpp"

#include "os/lock_rules.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace zelvo {

int64_t SystemClock::now_ms() const
{
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch())
                  .count();
    return ms < 0 ? 0 : static_cast<int64_t>(ms);
}

namespace {
SystemClock const s_system_clock;
std::atomic<Clock const*> s_clock { &s_system_clock };

std::mutex s_wait_mutex;
std::condition_variable_any s_woken;
uint64_t s_wakes = 0; // under s_wait_mutex
int s_waiting = 0; // under s_wait_mutex
int s_caught_up = 0; // under s_wait_mutex: waiters asleep since the last wake
} // namespace

void ManualClock::set_now_ms(int64_t ms)
{
    m_now.store(ms);
    wake_clock_waiters();
}

void ManualClock::advance_ms(int64_t ms)
{
    m_now.fetch_add(ms);
    wake_clock_waiters();
}

void wake_clock_waiters()
{
    {
        std::lock_guard lock(s_wait_mutex);
        ++s_wakes;
        s_caught_up = 0;
    }
    s_woken.notify_all();
}

// `ready` runs with s_wait_mutex held, so it must not call wake_clock_waiters or the waiter
// queries, which lock the same mutex.
bool wait_on_clock(std::stop_token const& stop, int64_t due_ms, std::function<bool()> const& ready)
{
    check_may_wait("a wait on the clock");
    constexpr int64_t longest_real_wait_ms = 60'000;
    std::unique_lock lock(s_wait_mutex);
    ++s_waiting;
    struct Leave {
        ~Leave() { --s_waiting; } // s_wait_mutex is held again whenever the wait ends
    } leave;
    while (!stop.stop_requested()) {
        if (ready && ready())
            return true;
        int64_t const now = now_ms();
        if (now >= due_ms)
            return true;
        // Sampled under the same hold of the mutex as the time, so a wake that follows the reading
        // changes the count and ends the sleep.
        uint64_t const seen = s_wakes;
        // With 90,000 ms left this sleeps 60,000, looks at the clock again, then sleeps the
        // remaining 30,000.
        auto const wait = std::chrono::milliseconds(std::min(due_ms - now, longest_real_wait_ms));
        ++s_caught_up;
        s_woken.wait_for(lock, stop, wait, [&] { return s_wakes != seen; });
        if (s_wakes == seen)
            --s_caught_up; // a wake has already counted this waiter out
    }
    return false;
}

int clock_waiters()
{
    std::lock_guard lock(s_wait_mutex);
    return s_waiting;
}

bool clock_waiters_settled()
{
    std::lock_guard lock(s_wait_mutex);
    return s_caught_up == s_waiting;
}

Clock const& clock()
{
    return *s_clock.load();
}

// The pointer is not owned: an installed clock must outlive its use, and null brings the system
// clock back.
void set_clock(Clock const* clock)
{
    s_clock.store(clock ? clock : &s_system_clock);
}

} // namespace zelvo
