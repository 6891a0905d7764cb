// Every item of the tray's and the bird's menus: hiding for an hour and its
// end, presentation mode, screenshots, colour and size, the panel's settings,
// the Deliverables import, the animation test and the position reset.

#include "app/desktop_events.hpp"
#include "bird/menu_actions.hpp"
#include "bird/tray.hpp"
#include "bird_fixture.hpp"
#include "os/log.hpp"
#include "panel/panel_state.hpp"

#include <gtest/gtest.h>

namespace zelvo::testing {
namespace {

using nlohmann::json;

// Runs menu items through choose and then looks at the windows, the tray, the shared state and the
// database. The small readers below take the lock for one value and give back a copy, so they can
// be called between steps and from a waiting loop.
class MenuActions : public BirdFixture {
protected:
    // The fifth entry, at index 4, changes its id with the state: hide-hour while the bird can be
    // hidden, show-now while an hour is running.
    std::string tray_item_five() { return tray()->menu[4].id; }
    int64_t hidden_until()
    {
        return with_shared([](Shared& shared) { return shared.part<Mood>().hidden_until; });
    }
    bool bird_visible() { return window("avatar")->visible; }
    std::vector<json> panel_commands()
    {
        return with_shared([](Shared& shared) { return shared.part<PanelState>().panel_commands; });
    }
    // Settings as the next start would read them.
    Settings stored_settings()
    {
        auto connection = open_database(folder / "zelvo.db");
        EXPECT_TRUE(connection);
        Store store;
        store.connection = std::move(*connection);
        EXPECT_TRUE(load_store(store, bird_start_ms));
        return store.settings;
    }
};

// The hour ends by a scheduled job, with nobody choosing anything. One millisecond before the end
// the bird is still hidden; at the end it returns, hidden_until goes back to 0 and the tray offers
// the hour again.
TEST_F(MenuActions, HideForAnHourHidesTheBirdAndThePanelUntilTheHourIsOver)
{
    start();
    with_shared([&](Shared& shared) { show_panel(app(), shared); });
    ASSERT_TRUE(choose("hide-hour"));
    EXPECT_FALSE(bird_visible());
    EXPECT_FALSE(window("panel")->visible);
    EXPECT_EQ(hidden_until(), bird_start_ms + hidden_hour_ms);
    EXPECT_EQ(tray_item_five(), "show-now");
    EXPECT_EQ(last_update()->at("hidden"), true);

    advance(hidden_hour_ms - 1);
    ran_due_jobs();
    EXPECT_FALSE(bird_visible());
    advance(1);
    EXPECT_TRUE(eventually([&] { return bird_visible(); }));
    EXPECT_EQ(hidden_until(), 0);
    // Waited for separately from the window, because the tray's menu is brought up to date as a
    // step of its own.
    EXPECT_TRUE(eventually([&] { return tray_item_five() == "hide-hour"; }));
}

// Showing the bird early leaves the first hour's job in place. That job must compare the time with
// hidden_until before it shows anything, or it would cut the second hour short.
TEST_F(MenuActions, ShowNowThenAnotherHourKeepsTheBirdHiddenUntilTheSecondHourEnds)
{
    start();
    ASSERT_TRUE(choose("hide-hour"));
    advance(10 * 60000);
    ASSERT_TRUE(choose("show-now"));
    EXPECT_TRUE(bird_visible());
    EXPECT_EQ(tray_item_five(), "hide-hour");
    advance(20 * 60000);
    ASSERT_TRUE(choose("hide-hour"));
    // Ten minutes and then twenty have passed, so the second hour runs from minute 30 to minute
    // 90. The first one's job is due at minute 60.
    int64_t const second_hour = bird_start_ms + 30 * 60000 + hidden_hour_ms;
    EXPECT_EQ(hidden_until(), second_hour);

    advance(30 * 60000); // the first hour's end: it changes nothing
    ran_due_jobs();
    EXPECT_FALSE(bird_visible());
    EXPECT_EQ(hidden_until(), second_hour);
    advance(30 * 60000);
    EXPECT_TRUE(eventually([&] { return bird_visible(); }));
}

// Choosing the item again turns the mode off, so it is a toggle, and both states reach the
// database. Unlike the hour it has no end of its own and would still hold after a restart.
TEST_F(MenuActions, PresentationModeHidesTheBirdIsSavedAndShowsNoPanel)
{
    start();
    ASSERT_TRUE(choose("presentation"));
    EXPECT_FALSE(bird_visible());
    EXPECT_TRUE(tray()->menu[8].checked);
    EXPECT_TRUE(stored_settings().presentation);
    ASSERT_TRUE(choose("open"));
    EXPECT_FALSE(window("panel")) << "no panel in presentation mode";
    ASSERT_TRUE(choose("presentation"));
    EXPECT_TRUE(bird_visible());
    EXPECT_FALSE(stored_settings().presentation);
}

// The setting and the window property are opposites: allowing capture takes the protection away.
// The item must reach windows that are already open, which is why the panel is opened first.
TEST_F(MenuActions, ScreenshotsFollowTheSettingOnEveryWindowThatExists)
{
    start();
    with_shared([&](Shared& shared) { show_panel(app(), shared); });
    EXPECT_TRUE(window("avatar")->content_protected);
    ASSERT_TRUE(choose("capture"));
    EXPECT_FALSE(window("avatar")->content_protected);
    EXPECT_FALSE(window("panel")->content_protected);
    EXPECT_TRUE(tray()->menu[9].checked);
    EXPECT_TRUE(stored_settings().allow_capture);
    ASSERT_TRUE(choose("capture"));
    EXPECT_TRUE(window("avatar")->content_protected);
    EXPECT_TRUE(window("panel")->content_protected);
}

// An item made of a prefix and a value, and the settings that must be stored afterwards. The
// defaults are blue and 112, so a refused value shows as those two unchanged.
struct PrefixCase {
    std::string name;
    std::string item;
    std::string colorway;
    int64_t size;
};

class MenuPrefixes : public MenuActions, public ::testing::WithParamInterface<PrefixCase> { };

TEST_P(MenuPrefixes, ReachTheSettersWhichKeepOnlyKnownValues)
{
    start();
    ASSERT_TRUE(choose(GetParam().item));
    EXPECT_EQ(stored_settings().colorway, GetParam().colorway);
    EXPECT_EQ(stored_settings().mascot_size, GetParam().size);
}

// A size must first parse as a whole number and then be a known size. 150 parses but is not known,
// one leading plus is accepted, "+-168" is not a number, and the twenty nines do not fit in 64
// bits. Colours are compared with their letter case.
INSTANTIATE_TEST_SUITE_P(Items, MenuPrefixes,
    ::testing::Values(PrefixCase { "colour_rose", "colour:rose", "rose", 112 },
        PrefixCase { "colour_capital_refused", "colour:Blue", "blue", 112 },
        PrefixCase { "colour_unknown", "colour:red", "blue", 112 },
        PrefixCase { "size_with_plus", "size:+168", "blue", 168 },
        PrefixCase { "size_300", "size:300", "blue", 300 },
        PrefixCase { "size_not_a_number", "size:abc", "blue", 112 },
        PrefixCase { "size_empty", "size:", "blue", 112 },
        PrefixCase { "size_unknown", "size:150", "blue", 112 },
        PrefixCase { "size_negative", "size:-84", "blue", 112 },
        PrefixCase { "size_signs", "size:+-168", "blue", 112 },
        PrefixCase { "size_too_long", "size:99999999999999999999", "blue", 112 }),
    [](auto const& info) { return info.param.name; });

// An id that is not known is reported as false, which sets it apart from a known item with a
// refused value: "colour:red" still counts as chosen. The prefix needs its colon.
TEST_F(MenuActions, UnknownItemsDoNothing)
{
    start();
    EXPECT_FALSE(choose("Quit"));
    EXPECT_FALSE(choose("colour"));
}

// The panel is told what to show through a queue of commands in PanelState, so the request is kept
// until the panel's page takes it.
TEST_F(MenuActions, SettingsOpensThePanelOnItsSettings)
{
    start();
    ASSERT_TRUE(choose("settings"));
    EXPECT_TRUE(window("panel")->visible);
    EXPECT_EQ(panel_commands(), (std::vector<json> { { { "settings", true } } }));
}

// A failed import is not silent. The panel opens with the reason as a toast, and group is present
// but null, so no list is named.
TEST_F(MenuActions, ImportWithoutAReaderOpensThePanelWithTheReason)
{
    start();
    ASSERT_TRUE(choose("import"));
    EXPECT_TRUE(window("panel")->visible);
    EXPECT_EQ(panel_commands(),
        (std::vector<json> {
            { { "group", nullptr }, { "toast", "The Deliverables reader is not available" } } }));
}

// A stored preview is enough for the delivery list to open, even with no items in it. The reader
// is not needed in this case and its message does not appear.
TEST_F(MenuActions, ImportWithDeliverablesWaitingOpensTheDeliveryList)
{
    start([](Store& store) {
        store.deliverables_preview = json { { "id", "m1" }, { "items", json::array() } };
    });
    ASSERT_TRUE(choose("import"));
    EXPECT_EQ(panel_commands(),
        (std::vector<json> {
            { { "group", "weekly" }, { "toast", "New deliverables are waiting for you in Delivery" } } }));
}

// The colour is put into the address when the window is created. Choosing the item again reuses
// the window without loading it anew, so after the change to rose the address still says green.
TEST_F(MenuActions, AnimationTestOpensWithTheColourThenComesForward)
{
    start([](Store& store) { store.settings.colorway = "green"; });
    ASSERT_TRUE(choose("movements"));
    auto created = entries("create-window", "movements");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0]["options"]["title"], "Zelvo movements");
    EXPECT_EQ(window("movements")->url, "zelvo://localhost/mascot-demo.html?colour=green#play");
    EXPECT_EQ(window("movements")->size, (shell::PhysicalSize { 1020, 840 }));

    ASSERT_TRUE(choose("colour:rose"));
    clear_log();
    ASSERT_TRUE(app().window("movements")->command(shell::cmd::Hide {}));
    script.sync();
    ASSERT_TRUE(choose("movements"));
    EXPECT_TRUE(entries("create-window", "movements").empty()) << "the open window comes forward";
    EXPECT_TRUE(window("movements")->visible);
    EXPECT_EQ(window("movements")->url, "zelvo://localhost/mascot-demo.html?colour=green#play");
}

// Bringing an open window forward begins with asking whether it is minimized. If that fails, one
// diagnostic line is written and the item still counts as handled.
TEST_F(MenuActions, AnOpenAnimationTestIsShownAndFocusedAndAFailureSaysSo)
{
    start();
    ASSERT_TRUE(choose("movements"));
    std::vector<std::string> ops;
    clear_log();
    script.fail("is-minimized", "movements");
    std::vector<std::string> lines;
    set_diagnostic_sink([&](std::string_view line) { lines.emplace_back(line); });
    ASSERT_TRUE(choose("movements"));
    // The sink refers to a local vector, so it is removed before the checks, where a failed ASSERT
    // could leave the test early.
    set_diagnostic_sink(nullptr);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Zelvo: could not open the animation test: Headless failure: is-minimized");
    script.clear_failures();
    ASSERT_TRUE(choose("movements"));
    for (auto const& entry : entries("window", "movements"))
        ops.push_back(entry["op"]);
    // The log was not cleared between the two attempts, so this list also shows that the failed
    // one neither showed nor focused the window.
    EXPECT_EQ(ops, (std::vector<std::string> { "show", "focus" }));
}

// A failed creation is reported with the same opening words as a failure to come forward. The
// cause at the end tells them apart.
TEST_F(MenuActions, AnAnimationTestThatCannotOpenSaysSo)
{
    start();
    script.fail("create-window", "movements");
    std::vector<std::string> lines;
    set_diagnostic_sink([&](std::string_view line) { lines.emplace_back(line); });
    ASSERT_TRUE(choose("movements"));
    set_diagnostic_sink(nullptr);
    EXPECT_EQ(lines,
        (std::vector<std::string> { "Zelvo: could not open the animation test: Headless failure: "
                                    "create-window" }));
}

// All three stored places must go: the last position, its display and the position kept per
// display. One left behind could bring the bird back to the old place.
TEST_F(MenuActions, ResetPositionForgetsEveryPlaceAndGoesToTheDefaultCorner)
{
    start([](Store& store) {
        store.settings.avatar_pos = Point { 300, 200 };
        store.settings.avatar_display = 77;
        store.settings.avatar_positions = { { "77", { 300, 200 } } };
    });
    ASSERT_EQ(bird_at(), (shell::PhysicalPosition { 300, 200 }));
    ASSERT_TRUE(choose("reset-position"));
    // The corner lies 12 pixels inside the work area of 1920 by 1040. For a window of 200 by 170
    // that is 1920 - 200 - 12 = 1708 and 1040 - 170 - 12 = 858.
    EXPECT_EQ(bird_at(), (shell::PhysicalPosition { 1708, 858 }));
    auto const stored = stored_settings();
    EXPECT_FALSE(stored.avatar_pos);
    EXPECT_FALSE(stored.avatar_display);
    EXPECT_TRUE(stored.avatar_positions.empty());
}

// The centre that stays is that of the painted bird and not of its window, whose transparent
// margins are uneven: 40 on the left and 36 at the top.
TEST_F(MenuActions, ABiggerBirdKeepsItsCentreAndStaysOnTheWorkArea)
{
    start([](Store& store) { store.settings.avatar_pos = Point { 800, 400 }; });
    ASSERT_TRUE(choose("size:168"));
    // The centre (800 + 96, 400 + 92) stays: the new corner is 28 px up and left.
    EXPECT_EQ(bird_at(), (shell::PhysicalPosition { 772, 372 }));
    EXPECT_EQ(window("avatar")->size, (shell::PhysicalSize { 256, 226 }));
    EXPECT_EQ(last_update()->at("size"), 168);

    // Puts the bird of size 168 in its corner, where it has no room to grow evenly. Around its
    // centre the size 420 would start at (1526, 676), so the limits 1920 - 40 - 420 = 1460 and
    // 1040 - 36 - 420 = 584 apply.
    ASSERT_TRUE(choose("reset-position"));
    ASSERT_TRUE(choose("size:420"));
    // From the default corner (1652, 802) the grown bird is held inside: right and bottom limits.
    EXPECT_EQ(bird_at(), (shell::PhysicalPosition { 1460, 584 }));
    EXPECT_EQ(window("avatar")->size, (shell::PhysicalSize { 508, 478 }));
    // The corrected position is stored as well, so the next start does not go back to the place
    // before the growth.
    EXPECT_EQ(stored_settings().avatar_pos, (Point { 1460, 584 }));
}

TEST_F(MenuActions, AtScaleOneAndAHalfTheWindowGrowsInPhysicalPixels)
{
    start();
    set_monitors({ display("HIDPI", { 0, 0, 2880, 1560 }, 1.5) });
    ASSERT_TRUE(script.send_window_event("avatar", shell::Moved { { 600, 600 } }));
    ASSERT_TRUE(choose("size:168"));
    EXPECT_EQ(window("avatar")->size, (shell::PhysicalSize { 384, 339 }));
}

// The window's present size is needed to keep the centre. When it cannot be read the new size is
// not stored either, so the setting and the window go on agreeing.
TEST_F(MenuActions, ASizeWithoutABirdWindowChangesNothing)
{
    start();
    script.fail("outer-size", "avatar");
    ASSERT_TRUE(choose("size:300"));
    EXPECT_EQ(stored_settings().mascot_size, 112);
}

} // namespace
} // namespace zelvo::testing
