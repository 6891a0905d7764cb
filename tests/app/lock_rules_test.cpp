#include "app/app_fixture.hpp"
#include "os/lock_rules.hpp"

#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace zelvo {
namespace {

using testing::AppFixture;

// Each rule stops a checked build at once, with its line, rather than
// deadlocking later under load.
TEST(LockRulesDeathTest, TheUiThreadMayNotWaitForTheSharedLock)
{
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

} // namespace
} // namespace zelvo
