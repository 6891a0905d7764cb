// What the bird page tells the back end: the pointer over the bird, drags,
// clicks, encouragement, the right-click menu and that it is ready.

#include "app/desktop_geometry.hpp"
#include "app/window_refresh.hpp"
#include "bird/bird_channels.hpp"
#include "bird_fixture.hpp"

#include <gtest/gtest.h>

namespace zelvo::testing {
namespace {

using nlohmann::json;

// Adds to the bird fixture a way to place the cursor, read the saved position and list the moves
// of the bird's window from the log. Most tests start the bird, clear or prepare some state, send
// a channel and then read windows, log and store.
class BirdChannels : public BirdFixture {
protected:
    void cursor(double x, double y) { script.set_cursor({ x, y }); }
    std::optional<Point> remembered()
    {
        return with_shared([](Shared& shared) { return shared.store.settings.avatar_pos; });
    }
    std::vector<json> moves()
    {
        std::vector<json> found;
        // An entry without "op" reads as empty text and is passed over.
        for (auto const& entry : entries("window", "avatar"))
            if (entry.value("op", "") == "set-position")
                found.push_back(entry);
        return found;
    }
};

struct PointerCase {
    std::string name;
    json arg;
    // Whether clicks pass through the bird's window afterwards.
    bool ignores;
};

class PointerOverBird : public BirdChannels, public ::testing::WithParamInterface<PointerCase> { };

TEST_P(PointerOverBird, OnlyTrueTakesTheMouse)
{
    start();
    ASSERT_EQ(avatar("avatar:pointer", GetParam().arg), json(nullptr));
    // The window's flag and the bird's own record of it must agree, so both are checked after each
    // value.
    EXPECT_EQ(window("avatar")->ignore_cursor_events, GetParam().ignores);
    EXPECT_EQ(with_shared([](Shared& shared) { return shared.part<BirdState>().click_through; }),
        GetParam().ignores);
}

// The number 1 and the text "true" do not count as true, so a malformed value leaves clicks
// passing through.
INSTANTIATE_TEST_SUITE_P(Arguments, PointerOverBird,
    ::testing::Values(PointerCase { "true_takes_it", true, false },
        PointerCase { "false_lets_through", false, true }, PointerCase { "null", nullptr, true },
        PointerCase { "number", 1, true }, PointerCase { "text", "true", true }),
    [](auto const& info) { return info.param.name; });

TEST_F(BirdChannels, ReadyLetsClicksThroughAndSendsTheWholeUpdate)
{
    start();
    // The mouse is taken first so that ready has a state to undo; clearing the log then leaves
    // ready's own events to count.
    ASSERT_TRUE(avatar("avatar:pointer", true));
    clear_log();
    ASSERT_EQ(avatar("avatar:ready"), json(nullptr));
    EXPECT_TRUE(window("avatar")->ignore_cursor_events);
    ASSERT_EQ(emitted("zelvo:update").size(), 1u);
    EXPECT_EQ(last_update()->size(), 7u);
}

TEST_F(BirdChannels, ADragMovesTheWindowThenClampsSnapsAndRemembers)
{
    start();
    auto const at = bird_at(); // the default corner, (1708, 858)
    ASSERT_EQ(at, (shell::PhysicalPosition { 1708, 858 }));
    cursor(1800.7, 950.2);
    ASSERT_TRUE(avatar("avatar:drag", "start"));
    // Travel is measured from the start point: 1500.2 - 1800.7 = -300.5 is cut to -300 and 600.9 -
    // 950.2 = -349.3 to -349, which takes (1708, 858) to (1408, 509).
    cursor(1500.2, 600.9);
    ASSERT_TRUE(avatar("avatar:drag", "move"));
    EXPECT_EQ(bird_at(), (shell::PhysicalPosition { 1408, 509 })) << "the travel truncated toward zero";
    // Still measured from the start, not from the last move: 499.3 and 249.8 become 499 and 249,
    // giving (2207, 1107).
    cursor(2300, 1200);
    ASSERT_TRUE(avatar("avatar:drag", "move"));
    EXPECT_EQ(bird_at(), (shell::PhysicalPosition { 2207, 1107 })) << "no clamping while moving";
    ASSERT_TRUE(avatar("avatar:drag", "end"));
    EXPECT_EQ(bird_at(), (shell::PhysicalPosition { 1768, 892 })) << "clamped into the corner";
    EXPECT_EQ(remembered(), (Point { 1768, 892 }));
    // The end closes the drag and stores, beside the position, the id of the display, hashed from
    // its name.
    with_shared([](Shared& shared) {
        EXPECT_FALSE(shared.part<BirdState>().bird_drag);
        EXPECT_EQ(shared.store.settings.avatar_display, static_cast<int64_t>(display_id("HEADLESS-1")));
    });

    // A second end, and moves without a drag, do nothing.
    auto const moved = moves().size();
    ASSERT_TRUE(avatar("avatar:drag", "end"));
    ASSERT_TRUE(avatar("avatar:drag", "move"));
    EXPECT_EQ(moves().size(), moved);
}

TEST_F(BirdChannels, ADragEndNearAnEdgeSnapsToIt)
{
    start();
    cursor(1000, 500);
    ASSERT_TRUE(avatar("avatar:drag", "start"));
    cursor(1000 - 1708 + 20, 500 - 858 + 400); // the window at (20, 400): 60 px from the left limit
    // No move comes before the end, so the end has to read the cursor itself. The left limit is
    // -40, so x = 20 snaps to it while y = 400 stays.
    ASSERT_TRUE(avatar("avatar:drag", "end"));
    EXPECT_EQ(bird_at(), (shell::PhysicalPosition { -40, 400 }));
}

TEST_F(BirdChannels, MovesAndEndsBeforeAnyStartDoNothing)
{
    start();
    // Drops what the start logged, so the moves counted below come from these calls alone.
    clear_log();
    ASSERT_TRUE(avatar("avatar:drag", "move"));
    ASSERT_TRUE(avatar("avatar:drag", "end"));
    ASSERT_TRUE(avatar("avatar:drag", "fly"));
    ASSERT_TRUE(avatar("avatar:drag", 5));
    EXPECT_TRUE(moves().empty());
    EXPECT_FALSE(remembered());
}

TEST_F(BirdChannels, ADragStartHidesThePanel)
{
    start();
    with_shared([&](Shared& shared) { show_panel(app(), shared); });
    ASSERT_TRUE(window("panel")->visible);
    ASSERT_TRUE(avatar("avatar:drag", "start"));
    EXPECT_FALSE(window("panel")->visible);
}

TEST_F(BirdChannels, AnUnreadableCursorOrAbsurdTravelIsHarmless)
{
    start();
    // Without a readable cursor a drag has no start point, so none is begun.
    script.fail("cursor");
    ASSERT_TRUE(avatar("avatar:drag", "start"));
    EXPECT_FALSE(with_shared([](Shared& shared) { return shared.part<BirdState>().bird_drag.has_value(); }));
    script.clear_failures();
    cursor(0, 0);
    ASSERT_TRUE(avatar("avatar:drag", "start"));
    // The travel saturates at the 32-bit limits. For x, 1708 plus the maximum would overflow and
    // is held at the maximum; for y, 858 plus the minimum fits.
    cursor(1e300, -1e300);
    ASSERT_TRUE(avatar("avatar:drag", "move"));
    EXPECT_EQ(bird_at(),
        (shell::PhysicalPosition {
            std::numeric_limits<int32_t>::max(), 858 + std::numeric_limits<int32_t>::min() }))
        << "the travel saturates, and so does the sum";
    // The cursor is still far away, so the end meets the same huge travel and has to clamp it to
    // the right and top limits.
    ASSERT_TRUE(avatar("avatar:drag", "end"));
    EXPECT_EQ(bird_at(), (shell::PhysicalPosition { 1768, -36 })) << "back on the work area";
}

TEST_F(BirdChannels, ActivateTogglesThePanel)
{
    start();
    ASSERT_TRUE(avatar("avatar:activate"));
    EXPECT_TRUE(window("panel")->visible);
    ASSERT_TRUE(avatar("avatar:activate"));
    EXPECT_FALSE(window("panel")->visible);
}

TEST_F(BirdChannels, EncouragementTakesTheLinesInTurnSilently)
{
    start();
    std::vector<std::string> said;
    // Four rounds over three lines show the wrap: the fourth gives the first line again.
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(avatar("avatar:encourage"));
        said.push_back(last_update()->at("reminder")["title"]);
        EXPECT_EQ(last_update()->at("reminder")["silent"], true);
    }
    EXPECT_EQ(said,
        (std::vector<std::string> { "You\u2019re doing great.", "Keep up the good work!",
            "All caught up. Enjoy a little breather.", "You\u2019re doing great." }));
    for (auto const& line : speech())
        EXPECT_EQ(line, "stop") << "an encouragement is never spoken";
}

struct EncourageCase {
    std::string name;
    // Spoils one condition for an encouragement; the rest stays as the start left it.
    std::function<void(Shared&)> set;
};

class EncouragementHeldBack : public BirdChannels, public ::testing::WithParamInterface<EncourageCase> { };

TEST_P(EncouragementHeldBack, NothingAndTheCounterStays)
{
    start();
    with_shared(GetParam().set);
    clear_log();
    ASSERT_TRUE(avatar("avatar:encourage"));
    EXPECT_TRUE(emitted("zelvo:update").empty());
    // The count picks the next line, so counting a held-back encouragement would make the bird
    // skip one later.
    EXPECT_EQ(with_shared([](Shared& shared) { return shared.part<BirdState>().encourage_count; }), 0u);
}

// The hidden case ends 3600000 ms, one hour, after the fixture's start time, so the bird still
// counts as hidden when the call arrives.
INSTANTIATE_TEST_SUITE_P(States, EncouragementHeldBack,
    ::testing::Values(EncourageCase { "locked", [](Shared& s) { s.part<Mood>().locked = true; } },
        EncourageCase { "covered", [](Shared& s) { s.part<Mood>().covered = true; } },
        EncourageCase { "presentation", [](Shared& s) { s.store.settings.presentation = true; } },
        EncourageCase {
            "hidden_for_an_hour", [](Shared& s) { s.part<Mood>().hidden_until = bird_start_ms + 3600000; } },
        EncourageCase { "asleep", [](Shared& s) { s.part<Mood>().asleep = true; } },
        EncourageCase { "fetching", [](Shared& s) { s.part<Mood>().fetching = true; } },
        EncourageCase { "deliverables_wait", [](Shared& s) { s.part<Mood>().deliverables = true; } },
        EncourageCase { "tasks_open", [](Shared& s) { s.part<Mood>().all_done = false; } }),
    [](auto const& info) { return info.param.name; });

TEST_F(BirdChannels, TheRightClickMenuHasItsSixEntries)
{
    start();
    ASSERT_EQ(avatar("avatar:menu"), json(nullptr));
    auto popups = entries("popup-menu", "avatar");
    ASSERT_EQ(popups.size(), 1u);
    std::vector<std::pair<std::string, std::string>> shown;
    // The separator has no id and no label, so it reads as a pair of dashes and counts as one of
    // the six.
    for (auto const& entry : popups[0]["menu"])
        shown.emplace_back(entry.value("id", "-"), entry.value("label", "-"));
    EXPECT_EQ(shown,
        (std::vector<std::pair<std::string, std::string>> { { "fetch", "Fetch now" },
            { "import", "Import deliverables" }, { "hide-hour", "Hide for 1 hour" },
            { "settings", "Settings" }, { "-", "-" }, { "quit", "Quit Zelvo" } }));
}

TEST_F(BirdChannels, TheBirdWindowNeverCloses)
{
    start();
    // The outer result tells whether the event could be sent, the inner one whether closing was
    // prevented.
    auto prevented = script.send_window_event("avatar", shell::CloseRequested {});
    ASSERT_TRUE(prevented);
    EXPECT_TRUE(*prevented);
    EXPECT_TRUE(window("avatar"));
}

TEST_F(BirdChannels, UnknownChannelsAndTheWrongCallerAreRefused)
{
    start();
    EXPECT_EQ(avatar("avatar:fly"), std::unexpected(std::string("Unknown request")));
    std::optional<shell::PageAnswer> answer;
    // The callback may run on another thread, so the answer is written and polled under this lock.
    std::mutex mutex;
    // Activate would open the panel, so the absent panel window below shows that the handler did
    // not run, beyond the call having returned an error.
    script.page_call("panel", "zelvo://localhost/panel.html", "avatar",
        { { "channel", "avatar:activate" }, { "arg", nullptr } }, [&](shell::PageAnswer a) {
            std::lock_guard lock(mutex);
            answer = std::move(a);
        });
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return answer.has_value();
    }));
    EXPECT_FALSE(*answer);
    EXPECT_FALSE(window("panel")) << "another window's call reached the bird";
}

TEST_F(BirdChannels, WithoutTheBirdWindowEveryChannelDoesNothing)
{
    start();
    ASSERT_TRUE(app().window("avatar")->destroy());
    // The destruction has to be finished before the calls go out. They then still answer null and
    // not an error, but open no panel and no menu.
    script.sync();
    for (auto const* channel : { "avatar:activate", "avatar:ready", "avatar:encourage", "avatar:menu" })
        EXPECT_EQ(avatar(channel), json(nullptr)) << channel;
    EXPECT_FALSE(window("panel"));
    EXPECT_TRUE(entries("popup-menu").empty());
}

} // namespace
} // namespace zelvo::testing
