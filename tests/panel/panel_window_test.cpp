// The panel window: where it opens, when it hides, when it goes away, and
// what a toggle does right after a hide.

#include "os/log.hpp"
#include "panel/dispatcher.hpp"
#include "panel/panel_fixture.hpp"
#include "panel/panel_state.hpp"
#include "panel/panel_window.hpp"

#include <gtest/gtest.h>

namespace zelvo {
namespace {

using nlohmann::json;
using testing::PanelFixture;

// Drives the panel in two ways. Calling a job function directly runs it on the test's thread, so
// its effect can be checked at once; sending a window event, a shortcut or a second start only
// queues the job, so the test has to wait with settles_visible. Time stands still unless a test
// advances it, which makes the limits of the guard and the close timer exact to the millisecond.
class PanelWindow : public ::testing::Test {
protected:
    void SetUp() override { fixture.place_bird(1708, 858); }

    // False for a hidden panel and also for one that no longer exists; tests that care which it is
    // look at fixture.panel() as well.
    bool visible()
    {
        auto panel = fixture.panel();
        return panel && panel->visible;
    }
    bool settles_visible(bool wanted)
    {
        return PanelFixture::eventually([&] { return visible() == wanted; });
    }
    void show() { show_panel_job(fixture.app()); }
    // Another window takes the focus, as a click elsewhere gives it; the panel hears nothing yet.
    void focus_elsewhere()
    {
        // The window is made on the first call and reused after that, so a test may take the focus
        // away more than once.
        if (!fixture.app().window("elsewhere")) {
            shell::WindowOptions options;
            options.label = "elsewhere";
            options.page = "elsewhere.html";
            options.inner_size = { 100, 100 };
            ASSERT_TRUE(fixture.app().create_window(std::move(options)));
        }
        ASSERT_TRUE(fixture.app().window("elsewhere")->set_focus());
        fixture.script.sync();
        // Reads through the optional, so the panel must exist when this is called.
        ASSERT_FALSE(fixture.panel()->focused);
    }
    void advance(int64_t ms)
    {
        // Timers that fall due do their work on the pool and may still be running when this
        // returns; ran_due_jobs or a poll covers that.
        fixture.clock.advance_ms(ms);
        fixture.script.sync();
    }

    PanelFixture fixture;
};

TEST_F(PanelWindow, OpensBesideTheBirdAsAFramelessToolWindow)
{
    EXPECT_FALSE(fixture.panel());
    show();
    auto panel = fixture.panel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->visible);
    EXPECT_TRUE(panel->focused);
    // Left of the bird's centre (1804, 950) by 40, its lower edge 40 below it.
    EXPECT_EQ(panel->position, (shell::PhysicalPosition { 1384, 430 }));
    EXPECT_EQ(panel->size, (shell::PhysicalSize { 380, 560 }));
    EXPECT_EQ(panel->min_size, (shell::PhysicalSize { 340, 420 }));
    EXPECT_TRUE(panel->always_on_top);
    EXPECT_TRUE(panel->skip_taskbar);
    EXPECT_TRUE(panel->resizable);
    EXPECT_TRUE(panel->content_protected);
    EXPECT_EQ(panel->url, "zelvo://localhost/panel.html");
    EXPECT_EQ(panel->options.title, "Zelvo");
    EXPECT_FALSE(panel->options.decorations);
    // The window is created without asking for the focus and yet ends up focused above: showing it
    // is what gives it the focus.
    EXPECT_FALSE(panel->options.focused);
    EXPECT_EQ(panel->background_colour, (shell::Rgba { 0xF5, 0xF7, 0xF9, 0xFF }));
    // Its page stays on the application's origin and downloads nothing.
    ASSERT_TRUE(panel->options.navigation && panel->options.download);
    EXPECT_TRUE(panel->options.navigation("zelvo://localhost/panel.html"));
    EXPECT_FALSE(panel->options.navigation("https://example.com/"));
    EXPECT_FALSE(panel->options.download("zelvo://localhost/panel.html"));
    EXPECT_EQ(fixture.panel_events("panel:data").size(), 1u);
}

TEST_F(PanelWindow, OpensWithTheSavedSizeAndTheThemesBackground)
{
    fixture.locked([](Shared& shared) {
        shared.store.settings.panel_size = PanelSize { 400, 600 };
        shared.store.settings.theme = "dark";
        shared.store.settings.allow_capture = true;
    });
    show();
    auto panel = fixture.panel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->options.inner_size, (shell::LogicalSize { 400, 600 }));
    EXPECT_EQ(panel->size, (shell::PhysicalSize { 400, 600 }));
    // The lower right corner stays where the default size has it, at (1764, 990), so the larger
    // size moves the origin to 1764 - 400 and 990 - 600.
    EXPECT_EQ(panel->position, (shell::PhysicalPosition { 1364, 390 }));
    EXPECT_EQ(panel->theme_setting, shell::Theme::dark);
    EXPECT_EQ(panel->background_colour, (shell::Rgba { 0x15, 0x1C, 0x21, 0xFF }));
    EXPECT_FALSE(panel->content_protected);
}

TEST_F(PanelWindow, OpeningClearsTheBadgeAndTheDeliverablesMoodWithOneBirdUpdate)
{
    fixture.locked([](Shared& shared) {
        shared.store.unseen = 3;
        shared.store.deliverables_pending = true;
        // The fixture derived the mood from the store before this change, so the flag has to be
        // set here as well.
        shared.part<Mood>().deliverables = true;
    });
    show();
    fixture.locked([](Shared& shared) {
        EXPECT_EQ(shared.store.unseen, 0);
        EXPECT_FALSE(shared.store.deliverables_pending);
        EXPECT_FALSE(shared.part<Mood>().deliverables);
    });
    // One empty update covers both changes; a second entry would mean the bird was told twice.
    EXPECT_EQ(fixture.bird_updates(), std::vector<json> { json::object() });
    // Both are saved.
    auto database = Database::open((fixture.folder.path() / "zelvo.db").string(), OpenMode::ReadOnly);
    ASSERT_TRUE(database);
    // Read through a second connection to the file, so the value cannot come from the state in
    // memory.
    auto statement = database->prepare("SELECT value FROM meta WHERE key = 'unseen'");
    ASSERT_TRUE(statement && statement->step());
    EXPECT_EQ(statement->column_text(0), "0");
}

TEST_F(PanelWindow, PresentationModeKeepsEveryWayOfOpeningShut)
{
    fixture.locked([](Shared& shared) { shared.store.settings.presentation = true; });
    show();
    toggle_panel_job(fixture.app());
    ASSERT_TRUE(fixture.script.second_start({}, "/"));
    ASSERT_TRUE(fixture.script.press_shortcut(panel_shortcut, shell::ShortcutState::pressed));
    // A refused opening leaves nothing to wait for, so the two queued jobs simply get some time in
    // which a wrong opening would show.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fixture.panel());
    // A refused opening must not count as the user having seen the panel, so the bird is told
    // nothing.
    EXPECT_TRUE(fixture.bird_updates().empty());
}

TEST_F(PanelWindow, ASecondStartAndTheShortcutShowIt)
{
    ASSERT_TRUE(fixture.script.second_start({ "--anything" }, "/"));
    EXPECT_TRUE(settles_visible(true));
    // The shortcut toggles, so it is pressed only once the panel is known to be visible; pressed
    // earlier, it could be the one that opens it.
    ASSERT_TRUE(fixture.script.press_shortcut(panel_shortcut, shell::ShortcutState::pressed));
    EXPECT_TRUE(settles_visible(false));
}

// A click on the tray or the bird takes the focus from the panel first: the
// hide on blur and the toggle arrive together, in either order.
struct GuardCase {
    char const* name;
    bool blur_first;
};

class ToggleGuard : public PanelWindow, public ::testing::WithParamInterface<GuardCase> { };

// The clock stands still during both calls, so they fall in the same millisecond, and either order
// must leave the panel hidden. The guard includes its last millisecond: a toggle at 300 does
// nothing, one at 301 shows the panel. The refused toggle at 300 does not start the guard again,
// or the one at 301 would fail too.
TEST_P(ToggleGuard, KeepsThePanelHiddenRightAfterItLostTheFocus)
{
    show();
    focus_elsewhere();
    if (GetParam().blur_first) {
        hide_panel_on_blur_job(fixture.app(), now_ms());
        toggle_panel_job(fixture.app());
    } else {
        toggle_panel_job(fixture.app());
        hide_panel_on_blur_job(fixture.app(), now_ms());
    }
    EXPECT_FALSE(visible());
    advance(300);
    toggle_panel_job(fixture.app());
    EXPECT_FALSE(visible()) << "300 ms after the hide is still within the guard";
    advance(1);
    toggle_panel_job(fixture.app());
    EXPECT_TRUE(visible());
}

INSTANTIATE_TEST_SUITE_P(Panel, ToggleGuard,
    ::testing::Values(GuardCase { "BlurFirst", true }, GuardCase { "ToggleFirst", false }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(PanelWindow, LosingTheFocusOrAskingToCloseHidesIt)
{
    show();
    ASSERT_TRUE(fixture.script.send_window_event("panel", shell::FocusChanged { false }));
    EXPECT_TRUE(settles_visible(false));
    advance(1000);
    show();
    auto prevented = fixture.script.send_window_event("panel", shell::CloseRequested {});
    // Two separate checks: that the event was delivered, and then that its answer was to prevent
    // the close.
    ASSERT_TRUE(prevented);
    EXPECT_TRUE(*prevented);
    EXPECT_TRUE(settles_visible(false));
    EXPECT_TRUE(fixture.panel()) << "closing only hides";
}

// A panel mapped under the pointer, or under a held shortcut's keyboard grab,
// reports a focus loss and then has the focus again: it stays.
TEST_F(PanelWindow, AFocusLossThatEndedBeforeTheHideKeepsThePanel)
{
    show();
    // The loss's own job would race the focus coming back: the job runs here, once the
    // focus is back.
    ASSERT_TRUE(fixture.script.send_window_event("panel", shell::FocusChanged { true }));
    // The loss is dated now, so its age is not what keeps the panel; it stays because it has the
    // focus when the job runs.
    hide_panel_on_blur_job(fixture.app(), now_ms());
    EXPECT_TRUE(visible());
    focus_elsewhere();
    hide_panel_on_blur_job(fixture.app(), now_ms());
    EXPECT_FALSE(visible());
}

// The loss of focus of a hide, its job late, must not hide the panel shown since, which
// the window manager may not have given the focus yet.
TEST_F(PanelWindow, ALossOfFocusFromBeforeTheLastShowKeepsThePanel)
{
    show();
    int64_t const hidden = now_ms();
    toggle_panel_job(fixture.app());
    ASSERT_FALSE(visible());
    // One millisecond past the guard, so that the next toggle shows the panel instead of being
    // refused.
    advance(301);
    toggle_panel_job(fixture.app());
    ASSERT_TRUE(visible());
    focus_elsewhere();
    // The loss is dated 301 ms before the show, so it is ignored although the panel has no focus.
    hide_panel_on_blur_job(fixture.app(), hidden);
    EXPECT_TRUE(visible());
    // The clock has not moved since the show, so this loss carries the same time as the show and
    // still counts as coming after it.
    hide_panel_on_blur_job(fixture.app(), now_ms());
    EXPECT_FALSE(visible()) << "a loss of focus since the show still hides it";
}

TEST_F(PanelWindow, TheWindowsEventsNeverWaitForTheSharedLock)
{
    show();
    {
        // Held for this block only. A listener that took the lock itself would never answer the
        // events below, while the jobs it queues need the lock to be free again before they can
        // hide the panel.
        auto held = shared_state(fixture.app()).lock();
        // Answered by the UI thread while the lock is held: the listener only queues.
        ASSERT_TRUE(fixture.script.send_window_event("panel", shell::FocusChanged { false }));
        ASSERT_TRUE(fixture.script.send_window_event("panel", shell::Resized { { 500, 600 } }));
        EXPECT_TRUE(fixture.script.send_window_event("panel", shell::CloseRequested {}).value_or(false));
    }
    EXPECT_TRUE(settles_visible(false));
}

TEST_F(PanelWindow, AHiddenPanelGoesAwayFiveMinutesAfterItsLastHide)
{
    show();
    ASSERT_EQ(dispatch_panel_command(fixture.app(), "panel:hide", nullptr), json(nullptr));
    // Set by hand, so that the check at the end shows that closing the window clears it.
    fixture.locked([](Shared& shared) { shared.part<PanelState>().panel_listening = true; });
    advance(panel_close_delay_ms - 1);
    // Without this, the panel could still be there merely because a job that was due had not run
    // yet.
    fixture.ran_due_jobs();
    EXPECT_TRUE(fixture.panel());
    advance(1);
    EXPECT_TRUE(PanelFixture::eventually([&] { return !fixture.panel(); }));
    fixture.locked([](Shared& shared) { EXPECT_FALSE(shared.part<PanelState>().panel_listening); });
}

// Counted from the first hide, the panel is shown at 100 s and hidden again at 200 s. The first
// timer falls due at 300 s and finds the panel hidden, but by a later hide, so it must do nothing;
// the second closes it at 500 s.
TEST_F(PanelWindow, OnlyTheLastHidesTimerMayCloseThePanel)
{
    show();
    hide_panel_on_close_job(fixture.app());
    advance(100'000);
    show();
    advance(100'000);
    hide_panel_on_close_job(fixture.app());
    advance(100'000); // the first hide's five minutes are up
    fixture.ran_due_jobs();
    EXPECT_TRUE(fixture.panel());
    advance(200'000);
    EXPECT_TRUE(PanelFixture::eventually([&] { return !fixture.panel(); }));
    // Showing it again makes a fresh window beside the bird.
    show();
    EXPECT_TRUE(visible());
}

TEST_F(PanelWindow, AShownPanelIsNeverClosedByAnEarlierTimer)
{
    show();
    hide_panel_on_close_job(fixture.app());
    advance(1000);
    show();
    // The clock is now 301 s past the hide, so its timer has fallen due while the panel is
    // showing.
    advance(panel_close_delay_ms);
    fixture.ran_due_jobs();
    EXPECT_TRUE(visible());
}

TEST_F(PanelWindow, TheMaximisedLayoutCoversTheBirdsWorkAreaAndStaysOnBlur)
{
    show();
    // set_maximized works on the shared state it is handed, so it is called with the lock held.
    fixture.locked([&](Shared& shared) { set_maximized(fixture.app(), shared, true); });
    auto panel = fixture.panel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->position, (shell::PhysicalPosition { 0, 0 }));
    EXPECT_EQ(panel->size, (shell::PhysicalSize { 1920, 1040 }));
    EXPECT_FALSE(panel->always_on_top);
    EXPECT_FALSE(panel->skip_taskbar);
    EXPECT_FALSE(panel->resizable);
    EXPECT_TRUE(panel->focused);

    hide_panel_on_blur_job(fixture.app(), now_ms());
    EXPECT_TRUE(visible());
    // Visible but behind another window: a toggle brings it to the front.
    ASSERT_TRUE(fixture.script.send_window_event("panel", shell::FocusChanged { false }));
    toggle_panel_job(fixture.app());
    EXPECT_TRUE(visible());
    EXPECT_TRUE(fixture.panel()->focused);
    // In front: a toggle hides it.
    toggle_panel_job(fixture.app());
    EXPECT_FALSE(visible());

    // The panel is hidden at this point: the ordinary window settings come back without it being
    // shown.
    fixture.locked([&](Shared& shared) { set_maximized(fixture.app(), shared, false); });
    panel = fixture.panel();
    EXPECT_TRUE(panel->always_on_top && panel->skip_taskbar && panel->resizable);
}

TEST_F(PanelWindow, AWindowThatCannotBeBuiltIsReportedOnce)
{
    std::vector<std::string> lines;
    // The sink refers to the local `lines`, so it is taken out again before the test ends.
    set_diagnostic_sink([&](std::string_view line) { lines.emplace_back(line); });
    fixture.script.fail("create-window", "panel");
    show();
    set_diagnostic_sink(nullptr);
    EXPECT_FALSE(fixture.panel());
    EXPECT_EQ(lines,
        std::vector<std::string> { "Zelvo: the panel could not open: Headless failure: create-window" });
    // The failed attempt has used up a token all the same.
    fixture.locked([](Shared& shared) { EXPECT_EQ(shared.part<PanelState>().panel_token, 1u); });
}

TEST_F(PanelWindow, TheSnapshotGoesToAHiddenPanelButIsNotBuiltWithoutOne)
{
    fixture.locked([&](Shared& shared) { emit_panel_data(fixture.app(), shared); });
    EXPECT_TRUE(fixture.panel_events("panel:data").empty());
    show();
    hide_panel_on_close_job(fixture.app());
    fixture.locked([&](Shared& shared) { emit_panel_data(fixture.app(), shared); });
    // The first snapshot came from show(), the second from the call made while the panel was
    // hidden.
    EXPECT_EQ(fixture.panel_events("panel:data").size(), 2u);
}

} // namespace
} // namespace zelvo
