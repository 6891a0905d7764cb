#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <stop_token>

namespace zelvo {

// Every time in Zelvo is whole Unix milliseconds; all of it comes from one clock
// so that tests can move time instead of sleeping.
class Clock {
public:
    virtual ~Clock() = default;
    // Whole Unix milliseconds; 0 when the system clock stands before 1970.
    virtual int64_t now_ms() const = 0;
};

class SystemClock final : public Clock {
public:
    int64_t now_ms() const override;
};

class ManualClock final : public Clock {
public:
    explicit ManualClock(int64_t start_ms = 0)
        : m_now(start_ms)
    {
    }
    int64_t now_ms() const override { return m_now.load(); }
    // Both wake every wait_on_clock, so timers see the new time at once.
    void set_now_ms(int64_t ms);
    void advance_ms(int64_t ms);

private:
    std::atomic<int64_t> m_now;
};

// The process-wide clock: the system clock unless a test installs another.
Clock const& clock();
void set_clock(Clock const* clock);

inline int64_t now_ms()
{
    return clock().now_ms();
}

// Waits until the clock reads `due_ms` or later, `ready` (when given) answers
// true, or a stop is asked; false on a stop. A wait wakes when a manual clock
// moves or anyone calls wake_clock_waiters, and on the real clock at least
// once a minute, so a wall-clock jump is noticed.
bool wait_on_clock(std::stop_token const& stop, int64_t due_ms, std::function<bool()> const& ready = {});
void wake_clock_waiters();

// How many threads wait in wait_on_clock now: a test that moves a manual clock
// learns from it that a thread has taken its due time.
int clock_waiters();

// True when every thread in wait_on_clock has looked at the time since it last
// moved and sleeps again: whatever the new time made due has been started.
bool clock_waiters_settled();

} // namespace zelvo
