/*
 * Checks the idle time and screen lock queries with and without the services they ask. ScopedEnv
 * objects set the display and bus addresses before each query and stay alive until the test ends.
 */
#include "os/idle_time.hpp"
#include "os/screen_lock.hpp"
#include "support/session_services.hpp"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>

using namespace zelvo;

namespace {

TEST(IdleTime, IsUnknownWithoutADisplay)
{
    zelvo::testing::ScopedEnv display("DISPLAY", std::nullopt);
    EXPECT_FALSE(idle_ms());
}

TEST(IdleTime, IsKnownOnAnXDisplay)
{
    if (auto missing = zelvo::testing::missing_program({ "Xvfb" }))
        GTEST_FAIL() << *missing;
    auto server = zelvo::testing::XServer::start();
    ASSERT_TRUE(server) << server.error();
    zelvo::testing::ScopedEnv display("DISPLAY", server->display());
    auto idle = idle_ms();
    ASSERT_TRUE(idle) << "the display has no screen-saver extension";
    // A hundred years in milliseconds, which a negative difference read as unsigned would exceed.
    // The ull suffix keeps the product from overflowing an int.
    EXPECT_LT(*idle, 100ull * 365 * 24 * 3600 * 1000);
}

TEST(ScreenLock, CountsAsUnlockedWhenNothingCanBeAsked)
{
    zelvo::testing::ScopedEnv system("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/zelvo-system-bus");
    // With both bus paths nonexistent, the desktop running the test cannot answer.
    zelvo::testing::ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zelvo-session-bus");
    zelvo::testing::ScopedEnv display("DISPLAY", std::nullopt);
    EXPECT_FALSE(screen_locked());
}

} // namespace
