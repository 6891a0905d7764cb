/*
 * Checks which full-screen reports cover the bird's monitor, first by calling report_covers over a
 * table of cases, then through an app whose shared state holds a Mood and a SystemState. In the
 * app tests a report is stored in SystemState and turned into Mood's covered flag; a registered
 * callback notes the flag at each change it is told of, and the tests wait for those notes. The
 * last test feeds the same path from a shell script run by fullscreen_watch.
 */
#include "app/app_fixture.hpp"
#include "app/bird_lines.hpp"
#include "app/mood.hpp"
#include "os/clock.hpp"
#include "os/log.hpp"
#include "support/temp_folder.hpp"
#include "system/fullscreen_cover.hpp"
#include "system/fullscreen_watch.hpp"
#include "system/system_state.hpp"

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <mutex>
#include <thread>

namespace zelvo::testing {
namespace {

using namespace std::chrono_literals;

// The report's fields are kind, left, top, right and bottom: kind 0 is nothing, 1 a cover without
// a rectangle, 2 a rectangle. An empty `bird` means its place is not known.
struct CoverCase {
    char const* name;
    FullscreenReport report;
    std::optional<Point> bird;
    bool covered;
};

class ReportCovers : public ::testing::TestWithParam<CoverCase> { };

TEST_P(ReportCovers, ByTheBirdsMonitor)
{
    // Two monitors side by side, the right one with a docked bar on top.
    std::vector<Monitor> const monitors { { 0, 0, 1920, 1080, 1, 1.0 }, { 1920, 32, 1920, 1048, 2, 1.0 } };
    auto const& c = GetParam();
    EXPECT_EQ(report_covers(c.report, monitors, c.bird), c.covered);
}

// Adding two edges of this size, as for a middle point, would overflow int32_t.
constexpr int32_t most = std::numeric_limits<int32_t>::max();

// The right monitor's area begins at y 32, below its bar, while the report spans 1920,0 to
// 3840,1080: a bird at y 10 still counts as covered. Without a bird, kind 1 covers but a rectangle
// does not.
INSTANTIATE_TEST_SUITE_P(Cases, ReportCovers,
    ::testing::Values(CoverCase { "none", { 0, 0, 0, 1920, 1080 }, Point { 100, 100 }, false },
        CoverCase { "no_rectangle_covers_everywhere", { 1, 0, 0, 0, 0 }, Point { 3000, 500 }, true },
        CoverCase { "no_rectangle_without_a_bird", { 1, 0, 0, 0, 0 }, std::nullopt, true },
        CoverCase { "same_monitor", { 2, 0, 0, 1920, 1080 }, Point { 1800, 1000 }, true },
        CoverCase { "other_monitor", { 2, 1920, 0, 3840, 1080 }, Point { 100, 100 }, false },
        CoverCase { "right_monitor_under_its_bar", { 2, 1920, 0, 3840, 1080 }, Point { 3000, 10 }, true },
        CoverCase { "no_bird_place", { 2, 0, 0, 1920, 1080 }, std::nullopt, false },
        CoverCase { "edges_at_the_limits", { 2, most, most, most, most }, Point { 3000, 500 }, true },
        CoverCase { "unknown_kind", { 7, 0, 0, 1920, 1080 }, Point { 100, 100 }, false }),
    [](auto const& info) { return std::string(info.param.name); });

// The watcher in an app: its reports reach the mood's covered flag, and the
// bird hears of each change once.
class CoverWiring : public ::testing::Test {
protected:
    void SetUp() override
    {
        set_diagnostic_sink([](std::string_view) {});
        Shared shared;
        (void)shared.add_part(Mood {});
        (void)shared.add_part(SystemState {});
        fixture = std::make_unique<AppFixture>(std::move(shared));
        ASSERT_TRUE(fixture->application);
        register_cover_change(fixture->app(), [this](shell::App const&, Shared& shared) {
            std::lock_guard lock(mutex);
            changes.push_back(shared.part<Mood>().covered);
            changed.notify_all();
        });
    }
    void TearDown() override
    {
        // The app ends before the sink is reset, so what it logs while ending is still swallowed.
        fixture.reset();
        set_diagnostic_sink(nullptr);
    }

    shell::App app() const { return fixture->app(); }

    // Stands in for the watcher: the report is stored and applied under one lock, so no other
    // holder of the lock sees the new report with the old flag.
    void report(FullscreenReport report)
    {
        auto shared = shared_state(app()).lock();
        shared->part<SystemState>().fullscreen = report;
        update_fullscreen_cover(app(), *shared);
    }

    // Returns whatever has been noted once `count` is reached or ten seconds are over, so both a
    // missing change and an extra one already noted fail the caller's comparison.
    std::vector<bool> changes_once(std::size_t count)
    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, 10s, [&] { return changes.size() >= count; });
        return changes;
    }

    TempFolder folder;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<bool> changes;
    std::unique_ptr<AppFixture> fixture; // last: its threads end before what they touch
};

TEST_F(CoverWiring, OnlyAChangeOfTheFlagReachesTheBird)
{
    report({ 1, 0, 0, 0, 0 });
    // The flag is already true, so this adds no note: three reports give two changes.
    report({ 1, 0, 0, 0, 0 });
    EXPECT_TRUE(shared_state(app()).lock()->part<Mood>().covered);
    report({ 0, 0, 0, 0, 0 });
    EXPECT_FALSE(shared_state(app()).lock()->part<Mood>().covered);
    EXPECT_EQ(changes_once(2), (std::vector<bool> { true, false }));
}

TEST_F(CoverWiring, AHelperThatReportsThenEndsHidesTheBirdThenBringsItBack)
{
    auto helper = folder / "fullscreen-watch";
    // The pause keeps the two states apart: the script's line covers, and its end 0.2 seconds
    // later uncovers.
    std::ofstream(helper) << "#!/bin/sh\necho fullscreen\nsleep 0.2\n";
    std::filesystem::permissions(helper, std::filesystem::perms::owner_all);
    {
        // Leaving the block requests a stop and joins, so the watcher is done before the flag and
        // the stored report are read below.
        std::jthread watcher(
            [&](std::stop_token stop) { fullscreen_watch(helper, app(), update_fullscreen_cover, stop); });
        EXPECT_EQ(changes_once(2), (std::vector<bool> { true, false }));
    }
    EXPECT_FALSE(shared_state(app()).lock()->part<Mood>().covered);
    EXPECT_EQ(shared_state(app()).lock()->part<SystemState>().fullscreen.kind, 0);
}

} // namespace
} // namespace zelvo::testing
