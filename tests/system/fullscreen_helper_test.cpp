// The helper program against a real X server with a window manager: Xvfb with
// one screen shown as two RandR monitors side by side, and openbox.

#include "os/child_process.hpp"
#include "support/session_services.hpp"
#include "system/fullscreen_watch.hpp"
#include "x_desktop_support.hpp"

#include <cerrno>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <poll.h>
#include <thread>

namespace zelvo::testing {
namespace {

using namespace std::chrono_literals;

// The directory comes from the build as a macro, so the helper under test is the one found there
// and not one from PATH.
std::filesystem::path const helper_program = std::filesystem::path(ZELVO_BIN_DIR) / "fullscreen-watch";

// Reads a child's output line by line, each within a time limit.
class LineReader {
public:
    // Borrows the descriptor without closing it, so its owner has to outlive the reader.
    explicit LineReader(int fd)
        : m_fd(fd)
    {
    }
    // The next line; none when none came in time or the output ended.
    std::optional<std::string> next(std::chrono::milliseconds limit = 10s)
    {
        // One deadline serves the whole line: a child that trickles out bytes without a newline
        // cannot stretch the wait.
        auto const end = std::chrono::steady_clock::now() + limit;
        // A read may bring several lines at once. The later ones stay in m_pending and answer the
        // next calls without a poll.
        while (m_pending.find('\n') == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left <= 0ms)
                return std::nullopt;
            pollfd ready { m_fd, POLLIN, 0 };
            // A timeout or an interrupting signal goes back to the deadline check, which decides
            // whether to give up.
            if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char chunk[256];
            ssize_t count = ::read(m_fd, chunk, sizeof chunk);
            if (count < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            // Zero is the end of the output. An unfinished line left in m_pending is not returned.
            if (count <= 0)
                return std::nullopt;
            m_pending.append(chunk, static_cast<std::size_t>(count));
        }
        // With `none`, a newline and `full` pending, the line is the first 4 characters and 5 are
        // erased, newline included, which leaves `full`.
        auto line = m_pending.substr(0, m_pending.find('\n'));
        m_pending.erase(0, line.size() + 1);
        return line;
    }

private:
    int m_fd;
    std::string m_pending;
};

class FullscreenHelper : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto started = XDesktop::start();
        ASSERT_TRUE(started) << started.error();
        desktop = std::move(*started);
        // Set before a helper is started, so that a child started with this environment finds the
        // test's own X server.
        display_env.emplace("DISPLAY", desktop->display_name());
    }

    // The helper watching `watched` (this test process unless given).
    void start_helper(std::optional<pid_t> watched = std::nullopt)
    {
        ChildSpec spec;
        spec.program = helper_program;
        // The same two arguments that the watcher passes to its helper: the id of the process to
        // watch, and 1500.
        spec.args = { std::to_string(watched.value_or(::getpid())), "1500" };
        auto started = spawn_child(spec);
        ASSERT_TRUE(started) << started.error();
        helper = std::move(started->child);
        helper_output = std::move(started->output);
        // Made only after the move, since helper_output holds the descriptor from then on.
        lines.emplace(helper_output.get());
    }

    // Members are destroyed in reverse order, so the reader and the helper go before the variable
    // and the X server they depend on.
    std::unique_ptr<XDesktop> desktop;
    std::optional<ScopedEnv> display_env;
    Child helper;
    UniqueFd helper_output;
    std::optional<LineReader> lines;
};

// Takes three ways out of full screen: the request withdrawn, the window destroyed and the window
// unmapped. What is reported is the monitor's rectangle, not the window's.
TEST_F(FullscreenHelper, AFullScreenWindowIsReportedForItsMonitorOnly)
{
    start_helper();
    // Waiting for this first line shows that the helper has looked at the empty screen, so the
    // lines that follow come from the windows made below.
    EXPECT_EQ(lines->next(), "none");

    // The point 1400,100 lies on the right monitor, which spans x 1280 to 2560.
    auto window = desktop->client_window(1400, 100);
    desktop->ask_fullscreen(window, true);
    EXPECT_EQ(lines->next(), "fullscreen 1280 0 2560 800");
    desktop->ask_fullscreen(window, false);
    EXPECT_EQ(lines->next(), "none");
    desktop->ask_fullscreen(window, true);
    EXPECT_EQ(lines->next(), "fullscreen 1280 0 2560 800");
    desktop->destroy(window);
    EXPECT_EQ(lines->next(), "none");

    auto left = desktop->client_window(100, 100);
    desktop->ask_fullscreen(left, true);
    EXPECT_EQ(lines->next(), "fullscreen 0 0 1280 800");
    desktop->unmap(left);
    EXPECT_EQ(lines->next(), "none");
}

// These windows make no full-screen request; they count by filling a monitor exactly.
TEST_F(FullscreenHelper, AWindowCoveringAMonitorCountsButNotTheProgramsOwn)
{
    start_helper();
    EXPECT_EQ(lines->next(), "none");
    // Carries this process's id, which is also the one the helper was told to watch.
    desktop->unmanaged_window(1280, 0, 1280, 800, ::getpid());
    // Gives the helper time to notice the window. A wrong report about it would then arrive ahead
    // of the game's line and fail the next comparison.
    std::this_thread::sleep_for(300ms);
    auto game = desktop->unmanaged_window(0, 0, 1280, 800);
    EXPECT_EQ(lines->next(), "fullscreen 0 0 1280 800")
        << "the program's own window on the right is no cover";
    desktop->unmap(game);
    EXPECT_EQ(lines->next(), "none");
}

TEST_F(FullscreenHelper, EndsWithTheProcessItWatches)
{
    ChildSpec sleep;
    sleep.program = "/bin/sleep";
    sleep.args = { "60" };
    sleep.capture_stdout = false;
    auto sleeper = spawn_child(sleep);
    ASSERT_TRUE(sleeper) << sleeper.error();
    // Watches the sleeper instead of the test, so that the watched process can be ended while the
    // test goes on.
    start_helper(sleeper->child.pid());
    EXPECT_EQ(lines->next(), "none");
    sleeper->child.kill();
    // A killed child keeps its process id as a zombie until it is waited for, so a helper that
    // checks by id could still find it before this.
    sleeper->child.wait();
    EXPECT_EQ(lines->next(), std::nullopt) << "its output ends";
    // A silence of ten seconds would also have given no line above, so the exit code is what shows
    // that the helper ended by itself.
    auto exit = helper.wait();
    EXPECT_EQ(exit.code, 0);
}

TEST_F(FullscreenHelper, WaitsWithoutWakingWhileNothingHappens)
{
    start_helper();
    EXPECT_EQ(lines->next(), "none");
    // Adds up the voluntary and involuntary context switches the kernel counts for the helper's
    // main thread; the search text matches both lines. A thread that stays blocked is not
    // scheduled, so its sum stands still.
    auto switches = [&] {
        std::ifstream status("/proc/" + std::to_string(helper.pid()) + "/status");
        std::string line;
        long total = 0;
        while (std::getline(status, line))
            if (line.find("ctxt_switches:") != std::string::npos)
                total += std::stol(line.substr(line.find(':') + 1));
        return total;
    };
    // The window manager may still be settling in (late on a loaded machine),
    // and each of its events wakes the helper: once it is quiet, two seconds pass
    // without a single wake. A helper that polled would never have such two.
    bool quiet = false;
    for (auto end = std::chrono::steady_clock::now() + 60s;
         !quiet && std::chrono::steady_clock::now() < end;) {
        auto const before = switches();
        std::this_thread::sleep_for(2s);
        quiet = switches() == before;
    }
    EXPECT_TRUE(quiet) << "the helper kept waking";
}

TEST_F(FullscreenHelper, TheWatcherTurnsItsLinesIntoReports)
{
    std::mutex mutex;
    std::vector<FullscreenReport> reports;
    std::stop_source stop;
    FullscreenWatchHooks hooks;
    // Called on the watcher's thread while the test polls the list, hence the lock.
    hooks.report = [&](FullscreenReport const& report) {
        std::lock_guard lock(mutex);
        reports.push_back(report);
    };
    // Refusing the wait makes the watcher stop, rather than restart, if its helper ends.
    hooks.pause = [](std::chrono::milliseconds) { return false; };
    std::thread watcher([&] { run_fullscreen_watch(helper_program, ::getpid(), hooks, stop.get_token()); });
    auto window = desktop->client_window(1400, 100);
    desktop->ask_fullscreen(window, true);
    bool reported = false;
    // Polls for the first report, taking the lock only for the look itself so that the hook is not
    // held up during the sleep.
    for (auto end = std::chrono::steady_clock::now() + 30s;
         !reported && std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(10ms);
        std::lock_guard lock(mutex);
        reported = !reports.empty();
    }
    stop.request_stop();
    watcher.join();
    // A `none` read before the window appears is no change from the start, and a stop adds no
    // closing report, so exactly one is left. After the join the list needs no lock.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].kind, 2);
    EXPECT_EQ(reports[0].left, 1280);
    EXPECT_EQ(reports[0].top, 0);
    EXPECT_EQ(reports[0].right, 2560);
    EXPECT_EQ(reports[0].bottom, 800);
}

} // namespace
} // namespace zelvo::testing
