/*
 * Raises real signals in the test process and checks that ExitSignals answers with an exit request
 * of code 0, and that the earlier handler is back once it is destroyed. The callback records codes
 * under a mutex and wakes the waiting test.
 */
#include "os/exit_signals.hpp"

#include <condition_variable>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

using namespace zelvo;
using namespace std::chrono_literals;

namespace {

struct Requests {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> codes;

    bool wait_for_count(std::size_t count)
    {
        std::unique_lock lock(mutex);
        // The count is checked before sleeping, so a request that came early is not missed; false
        // means 60 seconds passed without enough codes.
        return changed.wait_for(lock, 60s, [&] { return codes.size() >= count; });
    }
};

class ExitSignalsTest : public ::testing::TestWithParam<int> { };

TEST_P(ExitSignalsTest, TurnTheSignalIntoAnExitRequestWithCodeZero)
{
    // Declared before `signals`, so it outlives the callback that refers to it.
    Requests requests;
    auto signals = ExitSignals::start([&](int code) {
        std::lock_guard lock(requests.mutex);
        requests.codes.push_back(code);
        requests.changed.notify_all();
    });
    ASSERT_TRUE(signals) << signals.error();

    // SIGTERM, SIGINT and SIGHUP would by default end the test program here if no handler were
    // installed.
    ASSERT_EQ(std::raise(GetParam()), 0);

    ASSERT_TRUE(requests.wait_for_count(1));
    EXPECT_EQ(requests.codes, std::vector<int> { 0 });
}

INSTANTIATE_TEST_SUITE_P(SessionEnd, ExitSignalsTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
    [](auto const& info) { return std::string(sigabbrev_np(info.param)); });

TEST(ExitSignals, PutsThePreviousHandlersBackWhenItGoes)
{
    struct sigaction before { };
    ::sigaction(SIGTERM, nullptr, &before);
    {
        auto signals = ExitSignals::start([](int) {});
        ASSERT_TRUE(signals) << signals.error();
        struct sigaction during { };
        ::sigaction(SIGTERM, nullptr, &during);
        EXPECT_NE(during.sa_handler, before.sa_handler);

        EXPECT_FALSE(ExitSignals::start([](int) {})) << "one at a time";
    }
    struct sigaction after { };
    ::sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
    // Starting works again once the first one is gone.
    EXPECT_TRUE(ExitSignals::start([](int) {}));
}

} // namespace
