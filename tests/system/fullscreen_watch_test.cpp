/*
 * Runs run_fullscreen_watch over small shell scripts written into a temporary folder, and checks
 * its reports, its waits before restarts, its diagnostics and what becomes of the helper process.
 * The fixture's run() supplies the hooks and works on the test's own thread, so the lists are read
 * once it returns. Only the stop test drives the watcher from a second thread, as it has to act
 * while the helper is running.
 */
#include "os/log.hpp"
#include "support/temp_folder.hpp"
#include "system/fullscreen_watch.hpp"

#include <chrono>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <sstream>
#include <thread>

namespace zelvo::testing {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// Runs the watcher over a fake helper and notes what it reports, how long it
// would wait before each restart and what it says on standard error; the
// waits themselves take no time.
class FullscreenWatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        set_diagnostic_sink([this](std::string_view line) {
            std::lock_guard lock(mutex);
            lines.emplace_back(line);
        });
    }
    void TearDown() override { set_diagnostic_sink(nullptr); }

    std::filesystem::path helper(std::string const& body)
    {
        auto path = folder / "fullscreen-watch";
        // The stream is a temporary, closed at the end of the statement, so the script is
        // completely written before it is run.
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    }

    // Runs until the watcher gives up, or until `restarts` waits were asked for.
    void run(std::filesystem::path const& path, std::size_t restarts = 100)
    {
        std::stop_source stop;
        FullscreenWatchHooks hooks;
        hooks.report = [&](FullscreenReport const& report) { reports.push_back(report); };
        hooks.pause = [&](milliseconds pause) {
            pauses.push_back(pause);
            // The wait is noted before the comparison: with `restarts` 1 the first request is
            // already refused and the helper runs once. The default of 100 is more than the
            // watcher asks for before it gives up.
            return pauses.size() < restarts;
        };
        run_fullscreen_watch(path, 4242, hooks, stop.get_token());
    }

    std::vector<int32_t> kinds() const
    {
        std::vector<int32_t> all;
        for (auto const& report : reports)
            all.push_back(report.kind);
        return all;
    }

    TempFolder folder;
    std::vector<FullscreenReport> reports;
    std::vector<milliseconds> pauses;
    std::mutex mutex;
    std::vector<std::string> lines;
};

TEST_F(FullscreenWatch, ReportsChangesOnlyAndUncoversWhenTheHelperEnds)
{
    // The script saves its arguments beside itself for the check at the end. The short sleeps let
    // its lines arrive one at a time.
    auto path = helper("echo \"$@\" > \"$(dirname \"$0\")/args\"\n"
                       "echo 'fullscreen 0 0 1920 1080'; sleep 0.05\n"
                       "echo 'fullscreen 0 0 1920 1080'; sleep 0.05\n"
                       "echo 'fullscreen 0 0 1920 1200'; sleep 0.05\n"
                       "echo fullscreen; sleep 0.05\n"
                       "echo 'fullscreen all'; sleep 0.05\n"
                       "exit 0");
    run(path, 1);
    // Six events give four reports: the repeated rectangle is dropped, the bottom of 1200 is a
    // change, `fullscreen all` is the same kind as `fullscreen` alone, and the exit adds the 0.
    EXPECT_EQ(kinds(), (std::vector<int32_t> { 2, 2, 1, 0 }));
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_EQ(reports[1].bottom, 1200);
    EXPECT_EQ(pauses, (std::vector { milliseconds(4000) }));
    std::ifstream args(folder / "args");
    std::string text;
    std::getline(args, text);
    EXPECT_EQ(text, "4242 1500");
}

TEST_F(FullscreenWatch, AHelperThatSaysNothingIsRetriedLongerEachTimeThenGivenUp)
{
    run(helper("exit 0"));
    // The wait doubles from 4000 to 32000; the next would be 64000 and is held at 60000. After the
    // sixth wait the watcher gives up.
    EXPECT_EQ(pauses,
        (std::vector { milliseconds(4000), milliseconds(8000), milliseconds(16000), milliseconds(32000),
            milliseconds(60000), milliseconds(60000) }));
    // Nothing was covered, so the helper's end has nothing to take back.
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(
        lines, std::vector<std::string> { "Zelvo: full-screen watcher keeps failing, detection disabled" });
}

TEST_F(FullscreenWatch, AMissingHelperDisablesDetectionAtOnce)
{
    run(folder / "fullscreen-watch");
    // A file that is not there is not waited for, unlike one that fails.
    EXPECT_TRUE(pauses.empty());
    EXPECT_EQ(lines, std::vector<std::string> { "Zelvo: full-screen watcher missing, detection disabled" });
}

TEST_F(FullscreenWatch, AHelperThatCannotStartCountsAsFailing)
{
    auto path = folder / "fullscreen-watch";
    // The file exists but is neither executable nor a script, so it goes through the same six
    // waits as a helper that exits at once.
    std::ofstream(path) << "not a program";
    run(path);
    EXPECT_EQ(pauses.size(), 6u);
    EXPECT_EQ(
        lines, std::vector<std::string> { "Zelvo: full-screen watcher keeps failing, detection disabled" });
}

TEST_F(FullscreenWatch, AHelperDeletedWhileItRunsEndsDetectionAtTheRestart)
{
    // The shell already has its script open and can go on after deleting it. The absence is
    // noticed only after the first wait, at the restart.
    run(helper("rm \"$0\"; echo fullscreen"));
    EXPECT_EQ(kinds(), (std::vector<int32_t> { 1, 0 }));
    EXPECT_EQ(pauses, (std::vector { milliseconds(4000) }));
    EXPECT_EQ(lines, std::vector<std::string> { "Zelvo: full-screen watcher missing, detection disabled" });
}

struct BadOutput {
    char const* name;
    char const* body;
};

// Adds the parameter to the existing fixture, so these cases share its helper() and run().
class UnreadableOutput : public FullscreenWatch, public ::testing::WithParamInterface<BadOutput> { };

// Garbage ends the run as its end would, and the helper, which would otherwise
// sleep on, is ended with it: the watcher never hangs on it.
TEST_P(UnreadableOutput, EndsTheRunAndTheHelper)
{
    auto started = std::chrono::steady_clock::now();
    run(helper(GetParam().body), 1);
    // Far below the script's 60 seconds of sleep, so the helper cannot have been waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    EXPECT_EQ(kinds(), (std::vector<int32_t> { 2, 0 }));
    EXPECT_EQ(pauses, (std::vector { milliseconds(4000) }));
}

// The first line is good, and in two cases a short sleep lets it be read before the garbage. The
// byte 377 (octal) cannot occur in UTF-8, the 100000 characters have no newline, and `>&-` closes
// the output while the process lives on. `exec` makes the sleep the helper process itself, with no
// shell above it.
INSTANTIATE_TEST_SUITE_P(Helpers, UnreadableOutput,
    ::testing::Values(BadOutput { "not_utf8",
                          "echo 'fullscreen 1 2 3 4'; sleep 0.1; printf 'none\\377\\n'; exec sleep 60" },
        BadOutput { "endless_line",
            "echo 'fullscreen 1 2 3 4'; sleep 0.1; head -c 100000 /dev/zero | tr '\\000' x; exec sleep 60" },
        BadOutput { "output_closed", "echo 'fullscreen 1 2 3 4'; exec sleep 60 >&-" }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(FullscreenWatch, AFloodIsSurvivedAndItsLastLineCounts)
{
    auto path
        = helper("i=0; while [ $i -lt 20000 ]; do echo 'fullscreen 0 0 10 10'; echo none; i=$((i+1)); done\n"
                 "echo 'fullscreen 5 5 10 10'; exec sleep 60 >&-");
    run(path, 1);
    ASSERT_FALSE(reports.empty());
    // 20000 rounds of two lines, the last line and the closing 0 make 40002 at most. Fewer are
    // accepted.
    EXPECT_LE(reports.size(), 40'002u);
    // The closing 0 is last, so the script's final rectangle is the one before it.
    EXPECT_EQ(reports[reports.size() - 2].left, 5) << "the last line said";
    EXPECT_EQ(reports.back().kind, 0);
}

TEST_F(FullscreenWatch, AStopEndsTheRunningHelper)
{
    // `exec` keeps the process id, so the id in the file is also that of the sleep. It is written
    // before the line is printed, so a report seen means the file is there.
    auto path = helper("echo \"$$\" > \"$(dirname \"$0\")/pid\"; echo fullscreen; exec sleep 60");
    std::stop_source stop;
    std::vector<FullscreenReport> seen;
    std::mutex seen_mutex;
    FullscreenWatchHooks hooks;
    hooks.report = [&](FullscreenReport const& report) {
        std::lock_guard lock(seen_mutex);
        seen.push_back(report);
    };
    // Agrees to each restart, so a refused wait cannot be what ends the watcher.
    hooks.pause = [](milliseconds) { return true; };
    std::thread watcher([&] { run_fullscreen_watch(path, 1, hooks, stop.get_token()); });
    for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;) {
        {
            std::lock_guard lock(seen_mutex);
            if (!seen.empty())
                break;
        }
        std::this_thread::sleep_for(5ms);
    }
    stop.request_stop();
    watcher.join();
    pid_t pid = 0;
    std::ifstream(folder / "pid") >> pid;
    ASSERT_GT(pid, 0);
    // Signal 0 only asks whether the process exists. A zombie would still be found, so the failure
    // also shows that it was waited for.
    EXPECT_NE(::kill(pid, 0), 0) << "the helper was ended and reaped";
}

} // namespace
} // namespace zelvo::testing
