/*
 * Tests delayed jobs against a ManualClock that the tests move by hand, while the jobs themselves
 * run on other threads in real time. Each job appends its number to `ran`, and the tests poll that
 * list, so a slow machine makes them wait longer rather than fail at once.
 */
#include "app/app_fixture.hpp"
#include "app/delayed_jobs.hpp"
#include "os/clock.hpp"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zelvo {
namespace {

using namespace std::chrono_literals;
using testing::AppFixture;

class DelayedJobs : public ::testing::Test {
protected:
    void SetUp() override { set_clock(&clock); }
    // The clock is a member of this fixture, so it must be withdrawn before the fixture is
    // destroyed.
    void TearDown() override { set_clock(nullptr); }

    auto record(int what)
    {
        return [this, what](shell::App const&) {
            std::lock_guard lock(mutex);
            ran.push_back(what);
        };
    }
    std::vector<int> seen()
    {
        std::lock_guard lock(mutex);
        return ran;
    }
    // Compares the whole list, order included, for up to 30 seconds of real time, then looks one
    // last time.
    bool settles_on(std::vector<int> const& expected)
    {
        for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
            if (seen() == expected)
                return true;
            std::this_thread::sleep_for(1ms);
        }
        return seen() == expected;
    }

    // Returns once a job queued now, due at once, has run: the jobs due by now
    // went to the pool before it, so a job not yet due has had its chance.
    bool ran_due_jobs(shell::App const& app)
    {
        // Shared with the job, so the flag still exists if the job runs after this function has
        // given up.
        auto ran = std::make_shared<std::atomic<bool>>(false);
        run_after(app, 0, [ran](shell::App const&) { ran->store(true); });
        for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
            if (ran->load())
                return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    ManualClock clock { 1'000'000 };
    // Guards `ran`, which the jobs write from other threads.
    std::mutex mutex;
    std::vector<int> ran;
};

TEST_F(DelayedJobs, RunWhenTheClockReachesThemAndNotBefore)
{
    AppFixture fixture;
    run_after(fixture.app(), 300'000, record(3));
    run_after(fixture.app(), 500, record(1));
    run_after(fixture.app(), 500, record(2)); // same time: in the order queued
    // One millisecond short of the 500 at which jobs 1 and 2 are due.
    clock.advance_ms(499);
    ASSERT_TRUE(ran_due_jobs(fixture.app()));
    EXPECT_TRUE(seen().empty());
    clock.advance_ms(1);
    EXPECT_TRUE(settles_on({ 1, 2 }));
    // 499 + 1 + 299'499 = 299'999, one millisecond before job 3 is due.
    clock.advance_ms(299'499);
    ASSERT_TRUE(ran_due_jobs(fixture.app()));
    EXPECT_EQ(seen(), (std::vector<int> { 1, 2 }));
    clock.advance_ms(1);
    EXPECT_TRUE(settles_on({ 1, 2, 3 }));
}

TEST_F(DelayedJobs, AJobLeftWhenTheApplicationEndsNeverRuns)
{
    {
        AppFixture fixture;
        run_after(fixture.app(), 60'000, record(1));
        run_after(fixture.app(), -5, record(2)); // a delay already past runs at once
        EXPECT_TRUE(settles_on({ 2 }));
    }
    // Well past the 60'000 of job 1, but the application is gone; `ran` outlives it, so a late run
    // would show.
    clock.advance_ms(120'000);
    EXPECT_EQ(seen(), (std::vector<int> { 2 }));
}

} // namespace
} // namespace zelvo
