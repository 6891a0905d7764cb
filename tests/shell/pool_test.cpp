#include "os/log.hpp"
#include "shell/pool.hpp"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <latch>
#include <mutex>
#include <vector>

namespace zelvo::shell {
namespace {

using namespace std::chrono_literals;

// Long enough to mean "never" for a job that should run at once.
constexpr auto patience = 30s;

TEST(BlockingPool, KeepsServingWhileJobsBlock)
{
    // The latches outlive the pool, whose end joins the jobs still waiting on them.
    constexpr int blocked = 8;
    std::latch release(1);
    std::latch started(blocked);
    BlockingPool pool;
    for (int i = 0; i < blocked; ++i)
        pool.spawn([&] {
            started.count_down();
            release.wait();
        });
    started.wait();

    std::promise<void> ran;
    auto future = ran.get_future();
    pool.spawn([&] { ran.set_value(); });
    EXPECT_EQ(future.wait_for(patience), std::future_status::ready);
    EXPECT_GE(pool.thread_count(), blocked + 1u);
    release.count_down();
}

TEST(BlockingPool, JobsQueuedTogetherEachGetAThread)
{
    // Two jobs queued at once while one thread sits idle: the second must not
    // wait behind the first, which blocks until the second has run.
    BlockingPool pool;
    std::promise<void> warm;
    pool.spawn([&] { warm.set_value(); });
    warm.get_future().wait();

    std::promise<void> second_ran;
    auto second = second_ran.get_future().share();
    std::promise<bool> first_saw;
    auto first = first_saw.get_future();
    pool.spawn([&, second] { first_saw.set_value(second.wait_for(patience) == std::future_status::ready); });
    pool.spawn([&] { second_ran.set_value(); });
    EXPECT_TRUE(first.get());
}

TEST(BlockingPool, AFailingJobIsReportedAndThePoolGoesOn)
{
    std::mutex mutex;
    std::vector<std::string> lines;
    set_diagnostic_sink([&](std::string_view line) {
        std::lock_guard lock(mutex);
        lines.emplace_back(line);
    });
    {
        BlockingPool pool;
        pool.spawn([] { throw std::runtime_error("boom"); });
        std::promise<void> ran;
        pool.spawn([&] { ran.set_value(); });
        ran.get_future().wait();
    }
    set_diagnostic_sink(nullptr);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Zelvo: a background job failed: boom");
}

TEST(BlockingPool, EndingRunsWhatIsQueued)
{
    std::atomic<int> ran { 0 };
    {
        std::latch release(1);
        BlockingPool pool(1);
        pool.spawn([&] {
            release.wait();
            ++ran;
        });
        for (int i = 0; i < 5; ++i)
            pool.spawn([&] { ++ran; });
        release.count_down();
    }
    EXPECT_EQ(ran.load(), 6);
}

TEST(BlockingPool, AJobQueuedAfterShutdownIsDroppedUnrun)
{
    BlockingPool pool;
    pool.shutdown();
    bool ran = false;
    auto dropped = std::make_shared<int>(0);
    std::weak_ptr<int> watch = dropped;
    pool.spawn([&ran, dropped = std::move(dropped)] { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_TRUE(watch.expired());
}

} // namespace
} // namespace zelvo::shell
