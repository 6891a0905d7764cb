/*
 * Checks when threads handed to ServiceThreads start and end. Until the release they are held; the
 * release starts them, and a thread given afterwards starts at once. A stop before the release
 * drops them, and destroying the object stops and joins those still running.
 */
#include "app/service_threads.hpp"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace zelvo {
namespace {

using namespace std::chrono_literals;

// Waits on the real clock for threads the test cannot join itself.
bool eventually(auto const& condition)
{
    for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
        if (condition())
            return true;
        std::this_thread::sleep_for(1ms);
    }
    // One last look covers a test thread that slept past the deadline while the condition came
    // true.
    return condition();
}

TEST(ServiceThreads, NothingRunsBeforeTheReleaseAndEverythingAfter)
{
    ServiceThreads threads;
    std::atomic<int> ran { 0 };
    for (int i = 0; i < 3; ++i)
        threads.start([&ran](std::stop_token) { ++ran; });
    EXPECT_EQ(running_service_threads(), 0u) << "held, not started";
    EXPECT_EQ(ran.load(), 0);

    threads.release();
    EXPECT_TRUE(eventually([&] { return ran.load() == 3; }));
    // Once released, a late thread starts at once.
    threads.start([&ran](std::stop_token) { ++ran; });
    EXPECT_TRUE(eventually([&] { return ran.load() == 4; }));
    threads.stop_all();
}

TEST(ServiceThreads, AStopBeforeTheReleaseStartsNothing)
{
    // Declared outside the block so that it outlives the threads that refer to it.
    std::atomic<int> ran { 0 };
    {
        ServiceThreads threads;
        threads.start([&ran](std::stop_token) { ++ran; });
        threads.stop_all();
        threads.release();
    }
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(running_service_threads(), 0u);
}

TEST(ServiceThreads, StopAllEndsWaitingLoopsAndJoinsThem)
{
    std::atomic<bool> ended { false };
    {
        ServiceThreads threads;
        threads.release();
        threads.start([&ended](std::stop_token stop) {
            // The pause gives true when its time has passed and false on a stop, so a stop has to
            // break into the hour for the loop to end.
            while (pause_unless_stopped(stop, 1h)) { }
            ended = true;
        });
    } // the destructor stops and joins
    EXPECT_TRUE(ended.load());
    EXPECT_EQ(running_service_threads(), 0u);
}

} // namespace
} // namespace zelvo
