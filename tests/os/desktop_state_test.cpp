#include "os/idle_time.hpp"
#include "os/screen_lock.hpp"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>

using namespace zelvo;

namespace {

// Sets one environment variable for the length of a test.
class ScopedEnv {
public:
    ScopedEnv(char const* name, char const* value)
        : m_name(name)
    {
        if (char const* old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_old)
            ::setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

TEST(IdleTime, IsUnknownWithoutADisplay)
{
    ScopedEnv display("DISPLAY", nullptr);
    EXPECT_FALSE(idle_ms());
}

TEST(IdleTime, IsKnownOnAnXDisplay)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no X display here";
    auto idle = idle_ms();
    ASSERT_TRUE(idle) << "the display has no screen-saver extension";
    EXPECT_LT(*idle, 100ull * 365 * 24 * 3600 * 1000);
}

TEST(ScreenLock, CountsAsUnlockedWhenNothingCanBeAsked)
{
    ScopedEnv system("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/zelvo-system-bus");
    ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zelvo-session-bus");
    ScopedEnv display("DISPLAY", nullptr);
    EXPECT_FALSE(screen_locked());
}

} // namespace
