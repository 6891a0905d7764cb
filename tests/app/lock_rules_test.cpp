/*
 * Checks the locking rules that stop a checked build: who may wait for the Shared lock, the order
 * between it and a small lock, who may release it, and what may not run while it is held. Rules
 * that must stop the process run inside death tests, whose child process dies with the expected
 * message while the parent goes on. The parameterised part runs each way of waiting twice, first
 * under the lock in the child and then after the lock in the parent.
 */
#include "app/app_fixture.hpp"
#include "hub/http_transport.hpp"
#include "os/child_process.hpp"
#include "os/clock.hpp"
#include "os/lock_rules.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>

namespace zelvo {
namespace {

using testing::AppFixture;

// Each rule stops a checked build at once, with its line, rather than
// deadlocking later under load.
TEST(LockRulesDeathTest, TheUiThreadMayNotWaitForTheSharedLock)
{
    // The fixture works with several threads, which a plain fork would not carry over; this style
    // starts the test binary anew for the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            AppFixture fixture;
            auto app = fixture.app();
            shared_state(app).forbid_waiting_on([app] { return app.on_ui_thread(); });
            (void)app.ask_ui<int>([app]() -> std::expected<int, std::string> {
                auto held = shared_state(app).lock();
                return 1;
            });
        },
        "the UI thread waited for the Shared lock");
}

TEST(LockRulesDeathTest, TheUiThreadMayStillTryTheLockAsTheExitSaveDoes)
{
    AppFixture fixture;
    auto app = fixture.app();
    shared_state(app).forbid_waiting_on([app] { return app.on_ui_thread(); });
    // The guard from try_lock is a temporary that ends with the return statement, so the lock is
    // free again before the test thread asks for it below.
    auto tried = app.ask_ui<bool>(
        [app]() -> std::expected<bool, std::string> { return shared_state(app).try_lock().has_value(); });
    ASSERT_TRUE(tried);
    EXPECT_TRUE(*tried);
    EXPECT_TRUE(shared_state(app).lock()->store.tasks.empty()); // a worker may still wait for it
}

TEST(LockRulesDeathTest, NobodyWaitsForTheUiThreadWhileHoldingASmallLock)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            AppFixture fixture;
            SmallMutex flags;
            std::lock_guard held(flags);
            (void)fixture.app().ask_ui<int>([]() -> std::expected<int, std::string> { return 1; });
        },
        "while holding a small lock");
}

TEST(LockRulesDeathTest, TheSharedLockComesBeforeASmallLockNeverAfter)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    AppFixture fixture;
    auto app = fixture.app();
    SmallMutex flags;
    {
        // The child runs this block too, so the right order has to pass there before the wrong one
        // can stop it.
        auto shared = shared_state(app).lock();
        std::lock_guard held(flags); // the right order
    }
    EXPECT_DEATH(
        {
            std::lock_guard held(flags);
            auto shared = shared_state(app).lock();
        },
        "while holding a small lock");
}

// The guard moves into the new thread's function object and is destroyed with it, on a thread that
// never took the lock.
TEST(LockRulesDeathTest, OnlyItsHolderReleasesTheSharedLock)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            AppFixture fixture;
            auto held = shared_state(fixture.app()).lock();
            std::thread([moved = std::move(held)] {}).join();
        },
        "released by a thread that does not hold it");
}

// Nothing waits for the world under the Shared lock: each way of waiting stops
// a checked build while the thread holds it, and runs once it has let it go.
struct WaitCase {
    std::string name;
    // Runs in the child and again in the parent, so it must be repeatable and finish quickly.
    std::function<void()> wait;
    // Matched as a regular expression against the child's error output.
    std::string line;
};

class SharedLockWaitDeathTest : public ::testing::TestWithParam<WaitCase> { };

TEST_P(SharedLockWaitDeathTest, StopsUnderTheSharedLockAndRunsAfterIt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    AppFixture fixture;
    auto app = fixture.app();
    EXPECT_DEATH(
        {
            auto held = shared_state(app).lock();
            GetParam().wait();
        },
        GetParam().line);
    {
        // Taking and releasing the lock first shows that the release clears the thread's mark of
        // holding it.
        auto held = shared_state(app).lock();
    }
    GetParam().wait();
    EXPECT_FALSE(shared_lock_held());
}

// The clock case waits for a moment that has already come, so outside the lock it returns true
// without delay.
INSTANTIATE_TEST_SUITE_P(Waits, SharedLockWaitDeathTest,
    ::testing::Values(WaitCase { "child_started",
                          [] {
                              ChildSpec spec;
                              spec.program = "/bin/true";
                              auto started = spawn_child(spec);
                              ASSERT_TRUE(started) << started.error();
                              (void)started->child.wait();
                          },
                          "a child started while holding the Shared lock" },
        WaitCase { "http_call",
            [] {
                // Nobody listens on port 1: the call fails at once, without the network.
                auto agent = build_http_agent();
                HttpRequest request;
                request.method = "GET";
                request.url = "https://127.0.0.1:1/";
                EXPECT_FALSE(http_send(*agent, request));
            },
            "an HTTP call while holding the Shared lock" },
        WaitCase { "clock_wait", [] { EXPECT_TRUE(wait_on_clock(std::stop_token(), now_ms())); },
            "a wait on the clock while holding the Shared lock" }),
    [](auto const& info) { return info.param.name; });

} // namespace
} // namespace zelvo
