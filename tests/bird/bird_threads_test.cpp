// The bird's threads as they run: the hover watcher on the real 100 ms beat,
// the bird loop and the idle watch on the program's clock.

#include "app/desktop_geometry.hpp"
#include "bird/bird_threads.hpp"
#include "bird_fixture.hpp"
#include "hub/install.hpp"
#include "support/fake_connector.hpp"

#include <gtest/gtest.h>

namespace zelvo::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

class HoverWatch : public BirdFixture {
protected:
    void SetUp() override
    {
        BirdFixture::SetUp();
        start(); // the bird at (1708, 858), 200 x 170, letting clicks through
    }
    std::vector<json> hovers() { return emitted("avatar:hover"); }
    // The events sent once the watcher has looked at the pointer as it is now:
    // two reads after this call mean a whole step saw it and sent what it would.
    std::vector<json> looked()
    {
        int const reads = script.cursor_reads();
        EXPECT_TRUE(eventually([&] { return script.cursor_reads() >= reads + 2; }));
        return hovers();
    }
    void inside(double dx, double dy) { script.set_cursor({ 1708 + dx, 858 + dy }); }
    // One step of the watcher run here, for states in which it does not read the pointer.
    std::vector<json> stepped(HoverPoint& last)
    {
        hover_step(app(), last);
        return hovers();
    }
};

TEST_F(HoverWatch, APointerRestingInsideIsSentOnce)
{
    inside(50, 60);
    EXPECT_EQ(looked(), (std::vector<json> { { { "x", 50.0 }, { "y", 60.0 } } }));
    EXPECT_EQ(looked().size(), 1u) << "still there";
    inside(50.4, 60.9); // the same whole pixel
    EXPECT_EQ(looked().size(), 1u);
}

TEST_F(HoverWatch, LogicalPixelsAtTheWindowsScale)
{
    auto const size = window("avatar")->size;
    ASSERT_TRUE(script.send_window_event("avatar", shell::ScaleChanged { 1.5, size }));
    inside(150, 75);
    EXPECT_EQ(looked(), (std::vector<json> { { { "x", 100.0 }, { "y", 50.0 } } }));
}

TEST_F(HoverWatch, LeavingSendsOnePointOutsideThenNothing)
{
    inside(20, 30);
    ASSERT_EQ(looked().size(), 1u);
    script.set_cursor({ 1708 - 10, 900 });
    auto const sent = looked();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1], (json { { "x", -10.0 }, { "y", 42.0 } }));
    inside(200, 30); // on the right edge: outside
    EXPECT_EQ(looked().size(), 2u);
}

TEST_F(HoverWatch, ClickThroughBackOnSendsTheStillPointerAgain)
{
    inside(50, 60);
    ASSERT_EQ(looked().size(), 1u);
    // The watcher's own steps may or may not fall in the moment the pointer is
    // on the bird; one run here does, with the point it last sent.
    HoverPoint last = std::pair<int64_t, int64_t> { 50, 60 };
    ASSERT_TRUE(avatar("avatar:pointer", true));
    EXPECT_EQ(stepped(last).size(), 1u) << "the page follows the pointer itself meanwhile";
    EXPECT_FALSE(last);
    ASSERT_TRUE(avatar("avatar:pointer", false));
    auto const sent = stepped(last);
    EXPECT_GE(sent.size(), 2u);
    EXPECT_EQ(sent.back(), (json { { "x", 50.0 }, { "y", 60.0 } }));
}

TEST_F(HoverWatch, AScaleOfZeroSendsNull)
{
    auto const size = window("avatar")->size;
    ASSERT_TRUE(script.send_window_event("avatar", shell::ScaleChanged { 0, size }));
    inside(10, 10);
    EXPECT_EQ(looked(), (std::vector<json> { { { "x", nullptr }, { "y", nullptr } } }));
}

struct QuietCase {
    std::string name;
    std::function<void(Shared&)> set;
};

class HoverQuiet : public HoverWatch, public ::testing::WithParamInterface<QuietCase> { };

TEST_P(HoverQuiet, NoEventsWhileTheBirdIsAwayOrTheScreenLocked)
{
    with_shared(GetParam().set);
    inside(50, 60);
    // In these states the watcher does not even read the pointer, so one step is run here.
    HoverPoint last = std::pair<int64_t, int64_t> { 1, 1 };
    EXPECT_TRUE(stepped(last).empty());
    EXPECT_FALSE(last);
}

INSTANTIATE_TEST_SUITE_P(States, HoverQuiet,
    ::testing::Values(QuietCase { "locked", [](Shared& s) { s.part<Mood>().locked = true; } },
        QuietCase { "presentation", [](Shared& s) { s.store.settings.presentation = true; } },
        QuietCase {
            "hidden_for_an_hour", [](Shared& s) { s.part<Mood>().hidden_until = bird_start_ms + 1000; } },
        QuietCase { "covered", [](Shared& s) { s.part<Mood>().covered = true; } },
        QuietCase { "pointer_on_the_bird", [](Shared& s) { s.part<BirdState>().click_through = false; } }),
    [](auto const& info) { return info.param.name; });

TEST(DisplayFingerprint, IdPlaceSizeAndScaleOfEachDisplay)
{
    EXPECT_EQ(display_fingerprint({}), "");
    EXPECT_EQ(
        display_fingerprint({ { 0, 0, 1920, 1040, 2166136261u, 1 }, { -1280, 0, 1280, 1024, 7, 1.25 } }),
        "2166136261:0:0:1920:1040:1;7:-1280:0:1280:1024:1.25");
}

class BirdLoop : public BirdFixture {
protected:
    // The loop reads the displays and the clock as it starts; then the test moves them.
    // Three threads wait on the program's clock once settled: the delayed jobs',
    // the idle watch and the bird loop.
    static constexpr int settled_waiters = 3;
    void start_and_settle(std::function<void(Store&)> const& prepare = {})
    {
        start(prepare);
        ASSERT_TRUE(eventually([] { return clock_waiters() >= settled_waiters; }));
    }
    // Moves the clock and returns once the bird loop has taken the new time: it
    // has read the displays since and waits on the clock again.
    void loop_beat(int64_t ms)
    {
        int const reads = script.monitor_reads();
        advance(ms);
        ASSERT_TRUE(
            eventually([&] { return script.monitor_reads() > reads && clock_waiters() >= settled_waiters; }));
    }
    shell::Monitor main_display(double scale = 1)
    {
        return display("HEADLESS-1", { 0, 0, 1920, 1040 }, scale);
    }
};

TEST_F(BirdLoop, APluggedInDisplayBringsTheBirdBackToItsPlaceThere)
{
    auto const second = static_cast<int64_t>(display_id("TWO"));
    start_and_settle([&](Store& store) {
        store.settings.avatar_pos = Point { 300, 300 };
        store.settings.avatar_display = second;
        store.settings.avatar_positions = { { std::to_string(second), { 2500, 300 } } };
    });
    ASSERT_EQ(bird_at(), (shell::PhysicalPosition { 300, 300 }));
    set_monitors({ main_display(), display("TWO", { 1920, 0, 1280, 1000 }) });
    advance(2000);
    EXPECT_TRUE(eventually([&] { return bird_at() == shell::PhysicalPosition { 2500, 300 }; }));
}

TEST_F(BirdLoop, AScaleChangeAloneCountsAsADisplayChange)
{
    start_and_settle([](Store& store) { store.settings.avatar_pos = Point { 1768, 500 }; });
    set_monitors({ main_display(2) });
    advance(2000);
    EXPECT_TRUE(eventually([&] { return bird_at() == shell::PhysicalPosition { 1616, 500 }; }));
}

TEST_F(BirdLoop, NoDisplaysChangeNothingAndTheSameDisplaysBackMoveNothing)
{
    start_and_settle([](Store& store) { store.settings.avatar_pos = Point { 1768, 500 }; });
    clear_log();
    set_monitors({}, std::nullopt);
    loop_beat(2000);
    set_monitors({ main_display() });
    loop_beat(2000);
    for (auto const& entry : entries("window", "avatar"))
        EXPECT_NE(entry["op"], "set-position") << entry;
    set_monitors({ main_display(2) });
    advance(2000);
    EXPECT_TRUE(eventually([&] { return bird_at() == shell::PhysicalPosition { 1616, 500 }; }));
}

TEST_F(BirdLoop, AClockJumpOfMoreThanAMinuteRunsTheLockAndIdleCheck)
{
    start_and_settle();
    ASSERT_TRUE(eventually([&] { return desk_reads.load() == 1; })) << "the first check at the start";
    // The idle watch checks once per 20 s it wakes for; the loop adds one only after a jump.
    loop_beat(60000);
    ASSERT_TRUE(eventually([&] { return desk_reads.load() >= 2; })) << "the idle watch's own check";
    EXPECT_EQ(desk_reads.load(), 2) << "exactly a minute is no jump";
    set_desk({ true, 0 });
    advance(61000);
    EXPECT_TRUE(eventually([&] { return desk_reads.load() == 4; }));
    // The bird's update follows the check that found the screen locked.
    EXPECT_TRUE(eventually([&] {
        auto update = last_update();
        return update && update->at("state") == "asleep";
    })) << last_update().value_or(nullptr);
    EXPECT_EQ(desk_reads.load(), 4);
}

TEST_F(BirdLoop, AfterAJumpADueSourceGetsOneSyncCycle)
{
    start_and_settle();
    auto source = std::make_shared<FakeConnector>("slack");
    add_connector(app(), source);
    with_shared([](Shared& shared) { shared.store.settings.sources["slack"] = true; });
    loop_beat(60000);
    EXPECT_EQ(source->fetch_calls(), 0) << "exactly a minute is no jump";
    loop_beat(61000);
    EXPECT_TRUE(source->wait_fetch_calls(1));
    loop_beat(2000);
    EXPECT_EQ(source->fetch_calls(), 1);
}

TEST_F(BirdLoop, AClockSetBackAsksForNoSyncAndKeepsItsBeat)
{
    start_and_settle([](Store& store) { store.settings.avatar_pos = Point { 1768, 500 }; });
    auto source = std::make_shared<FakeConnector>("slack");
    add_connector(app(), source);
    with_shared([](Shared& shared) { shared.store.settings.sources["slack"] = true; });
    int const reads = desk_reads.load();
    script.clock().set_now_ms(bird_start_ms - 3'600'000);
    // The next beats come a pause after the new time, not an hour later.
    set_monitors({ main_display(2) });
    advance(2000);
    EXPECT_TRUE(eventually([&] { return bird_at() == shell::PhysicalPosition { 1616, 500 }; }));
    advance(20000);
    EXPECT_TRUE(eventually([&] { return desk_reads.load() > reads; })) << "the idle watch still checks";
    loop_beat(2000);
    EXPECT_EQ(source->fetch_calls(), 0);
}

TEST_F(BirdLoop, TheIdleWatchPutsTheBirdToSleepAfterTenMinutesAway)
{
    start_and_settle();
    set_desk({ false, 600000 });
    loop_beat(19999);
    EXPECT_NE(last_update()->at("state"), "asleep");
    advance(1);
    EXPECT_TRUE(eventually([&] { return last_update()->at("state") == "asleep"; }));
    set_desk({ false, 10 });
    advance(20000);
    EXPECT_TRUE(eventually([&] { return last_update()->at("state") == "all-done"; }));
}

} // namespace
} // namespace zelvo::testing
