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

// Long enough for a few hover ticks.
constexpr auto settle = 450ms;

class HoverWatch : public BirdFixture {
protected:
    void SetUp() override
    {
        BirdFixture::SetUp();
        start(); // the bird at (1708, 858), 200 x 170, letting clicks through
    }
    std::vector<json> hovers() { return emitted("avatar:hover"); }
    // Waits for `count` hover events, then a little longer for any more.
    std::vector<json> settled(std::size_t count)
    {
        eventually([&] { return hovers().size() >= count; }, 3s);
        std::this_thread::sleep_for(settle);
        return hovers();
    }
    void inside(double dx, double dy) { script.set_cursor({ 1708 + dx, 858 + dy }); }
};

TEST_F(HoverWatch, APointerRestingInsideIsSentOnce)
{
    inside(50, 60);
    EXPECT_EQ(settled(1), (std::vector<json> { { { "x", 50.0 }, { "y", 60.0 } } }));
    inside(50.4, 60.9); // the same whole pixel
    std::this_thread::sleep_for(settle);
    EXPECT_EQ(hovers().size(), 1u);
}

TEST_F(HoverWatch, LogicalPixelsAtTheWindowsScale)
{
    auto const size = window("avatar")->size;
    ASSERT_TRUE(script.send_window_event("avatar", shell::ScaleChanged { 1.5, size }));
    inside(150, 75);
    EXPECT_EQ(settled(1), (std::vector<json> { { { "x", 100.0 }, { "y", 50.0 } } }));
}

TEST_F(HoverWatch, LeavingSendsOnePointOutsideThenNothing)
{
    inside(20, 30);
    settled(1);
    script.set_cursor({ 1708 - 10, 900 });
    auto const sent = settled(2);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1], (json { { "x", -10.0 }, { "y", 42.0 } }));
    inside(200, 30); // on the right edge: outside
    std::this_thread::sleep_for(settle);
    EXPECT_EQ(hovers().size(), 2u);
}

TEST_F(HoverWatch, ClickThroughBackOnSendsTheStillPointerAgain)
{
    inside(50, 60);
    settled(1);
    ASSERT_TRUE(avatar("avatar:pointer", true));
    std::this_thread::sleep_for(settle);
    EXPECT_EQ(hovers().size(), 1u) << "the page follows the pointer itself meanwhile";
    ASSERT_TRUE(avatar("avatar:pointer", false));
    EXPECT_EQ(settled(2).size(), 2u);
}

TEST_F(HoverWatch, AScaleOfZeroSendsNull)
{
    auto const size = window("avatar")->size;
    ASSERT_TRUE(script.send_window_event("avatar", shell::ScaleChanged { 0, size }));
    inside(10, 10);
    EXPECT_EQ(settled(1), (std::vector<json> { { { "x", nullptr }, { "y", nullptr } } }));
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
    std::this_thread::sleep_for(settle);
    EXPECT_TRUE(hovers().empty());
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
    void start_and_settle(std::function<void(Store&)> const& prepare = {})
    {
        start(prepare);
        std::this_thread::sleep_for(300ms);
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
    advance(2000);
    std::this_thread::sleep_for(200ms);
    set_monitors({ main_display() });
    advance(2000);
    std::this_thread::sleep_for(200ms);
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
    advance(60000);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(desk_reads.load(), 2) << "exactly a minute is no jump";
    set_desk({ true, 0 });
    advance(61000);
    EXPECT_TRUE(eventually([&] { return desk_reads.load() == 4; }));
    EXPECT_EQ(last_update()->at("state"), "asleep");
}

TEST_F(BirdLoop, AfterAJumpADueSourceGetsOneSyncCycle)
{
    start_and_settle();
    auto source = std::make_shared<FakeConnector>("slack");
    add_connector(app(), source);
    with_shared([](Shared& shared) { shared.store.settings.sources["slack"] = true; });
    advance(60000);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(source->fetch_calls(), 0) << "exactly a minute is no jump";
    advance(61000);
    EXPECT_TRUE(source->wait_fetch_calls(1));
    std::this_thread::sleep_for(300ms);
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
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(source->fetch_calls(), 0);
}

TEST_F(BirdLoop, TheIdleWatchPutsTheBirdToSleepAfterTenMinutesAway)
{
    start_and_settle();
    set_desk({ false, 600000 });
    advance(19999);
    std::this_thread::sleep_for(200ms);
    EXPECT_NE(last_update()->at("state"), "asleep");
    advance(1);
    EXPECT_TRUE(eventually([&] { return last_update()->at("state") == "asleep"; }));
    set_desk({ false, 10 });
    advance(20000);
    EXPECT_TRUE(eventually([&] { return last_update()->at("state") == "all-done"; }));
}

} // namespace
} // namespace zelvo::testing
