#pragma once

#include <atomic>
#include <cstdint>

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
    void set_now_ms(int64_t ms) { m_now.store(ms); }
    void advance_ms(int64_t ms) { m_now.fetch_add(ms); }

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

} // namespace zelvo
