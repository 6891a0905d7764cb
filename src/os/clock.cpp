#include "os/clock.hpp"

#include <chrono>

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
} // namespace

Clock const& clock()
{
    return *s_clock.load();
}

void set_clock(Clock const* clock)
{
    s_clock.store(clock ? clock : &s_system_clock);
}

} // namespace zelvo
