// The size the user gives the panel by dragging its edges: saved half a
// second after the last resize, in logical pixels, unless it is the size the
// program set itself.

#include "panel/panel_fixture.hpp"
#include "panel/panel_geometry.hpp"
#include "panel/panel_state.hpp"
#include "panel/panel_window.hpp"

#include <gtest/gtest.h>

namespace zelvo {
namespace {

using testing::PanelFixture;

// Every test gets a fresh PanelFixture with the panel already open. Resizes go in as window
// events, a job queued by the listener raises panel_geometry_token, and a save names the token it
// was started for. The tests either wait for the token and call the save themselves, or move the
// stopped clock and let the timers do it.
class PanelGeometry : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One display at scale 1.25: the panel opens at 475 x 700 physical pixels.
        fixture.script.set_monitors(
            { shell::Monitor { "HEADLESS-1", { 0, 0, 2400, 1350 }, { 0, 0, 2400, 1300 }, 1.25 } }, 0);
        fixture.place_bird(1500, 800);
        // Runs on the test's own thread, so the panel is open when SetUp returns. The display and
        // the bird come first because the panel's size and place are worked out from them.
        show_panel_job(fixture.app());
    }

    // A resize as the desktop reports it, and the save it starts, run at once.
    void resize_and_save(uint32_t width, uint32_t height)
    {
        ASSERT_TRUE(fixture.script.send_window_event("panel", shell::Resized { { width, height } }));
        // Takes the current token, so the save does not count as outdated and needs no half second
        // on the clock.
        save_panel_geometry(fixture.app(), geometry_token_after_resizes(1));
    }

    // Waits for the resize jobs the listener queued.
    uint64_t geometry_token_after_resizes(uint64_t count)
    {
        uint64_t token = 0;
        // The token goes up in a job on the pool, hence the polling. The count is a lower bound: a
        // token already past it ends the wait at once.
        EXPECT_TRUE(PanelFixture::eventually([&] {
            token = fixture.locked(
                [](Shared& shared) { return shared.part<PanelState>().panel_geometry_token; });
            return token >= count;
        }));
        return token;
    }

    std::optional<PanelSize> saved()
    {
        return fixture.locked([](Shared& shared) { return shared.store.settings.panel_size; });
    }

    PanelFixture fixture;
};

TEST_F(PanelGeometry, OpensAtTheDefaultSizeForTheDisplaysScale)
{
    auto panel = fixture.panel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->size, (shell::PhysicalSize { 475, 700 }));
    // The bird's centre is (1500 + 96 x 1.25, 800 + 92 x 1.25) = (1620, 915) and the gap 40 x 1.25
    // = 50, so the left edge is 1620 - 50 - 475 = 1095 and the top 915 + 50 - 700 = 265.
    EXPECT_EQ(panel->position, (shell::PhysicalPosition { 1095, 265 }));
    fixture.locked([](Shared& shared) {
        EXPECT_EQ(shared.part<PanelState>().panel_size_applied, (shell::PhysicalSize { 475, 700 }));
    });
}

struct ResizeCase {
    char const* name;
    uint32_t width;
    uint32_t height;
    std::optional<PanelSize> saved;
};

class ResizeSave : public PanelGeometry, public ::testing::WithParamInterface<ResizeCase> { };

TEST_P(ResizeSave, KeepsOnlyTheUsersOwnSizes)
{
    auto const& c = GetParam();
    resize_and_save(c.width, c.height);
    EXPECT_EQ(saved(), c.saved);
}

// Up to two pixels from 475 x 700 still counts as the program's size. Saved sizes are divided by
// the scale and rounded: 478 / 1.25 = 382.4 gives 382, and 701 / 1.25 = 560.8 gives 561. A width
// of 240 would be 192, too small to store.
INSTANTIATE_TEST_SUITE_P(Panel, ResizeSave,
    ::testing::Values(ResizeCase { "TheProgramsOwnSize", 475, 700, std::nullopt },
        ResizeCase { "OnePixelOff", 476, 701, std::nullopt },
        ResizeCase { "TwoPixelsOff", 477, 698, std::nullopt },
        ResizeCase { "ThreePixelsOff", 478, 700, PanelSize { 382, 560 } },
        ResizeCase { "UsersResize", 500, 700, PanelSize { 400, 560 } },
        ResizeCase { "RoundedToWholeLogicalPixels", 502, 701, PanelSize { 402, 561 } },
        ResizeCase { "BelowTheLeastStoredSize", 240, 700, std::nullopt }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(PanelGeometry, ADragSavesOnceHalfASecondAfterItsLastResize)
{
    for (uint32_t step = 1; step <= 20; ++step) {
        ASSERT_TRUE(fixture.script.send_window_event("panel", shell::Resized { { 475 + 5 * step, 700 } }));
        (void)geometry_token_after_resizes(step);
        // Moves on only after the resize has its token; a job still waiting would start its half
        // second from a later time.
        fixture.clock.advance_ms(100);
    }
    // The loop ended 100 ms after the last resize, so this makes 499 and the next step 500. The
    // last width, 575, is 460 at scale 1.25.
    fixture.clock.advance_ms(399);
    EXPECT_EQ(saved(), std::nullopt);
    fixture.clock.advance_ms(1);
    EXPECT_TRUE(PanelFixture::eventually([&] { return saved() == PanelSize { 460, 560 }; }));
}

TEST_F(PanelGeometry, NothingIsSavedInTheMaximisedLayoutOrForAHiddenPanel)
{
    fixture.locked([&](Shared& shared) { set_maximized(fixture.app(), shared, true); });
    resize_and_save(1000, 900);
    EXPECT_EQ(saved(), std::nullopt);
    fixture.locked([&](Shared& shared) { set_maximized(fixture.app(), shared, false); });
    hide_panel_on_close_job(fixture.app());
    save_panel_geometry(fixture.app(), geometry_token_after_resizes(1));
    EXPECT_EQ(saved(), std::nullopt);
}

TEST_F(PanelGeometry, AnOutdatedTimerSavesNothing)
{
    ASSERT_TRUE(fixture.script.send_window_event("panel", shell::Resized { { 600, 800 } }));
    uint64_t const first = geometry_token_after_resizes(1);
    ASSERT_TRUE(fixture.script.send_window_event("panel", shell::Resized { { 650, 800 } }));
    (void)geometry_token_after_resizes(2);
    // The clock has not moved, so no timer has run: this call stands for the first resize's timer
    // firing after the second resize.
    save_panel_geometry(fixture.app(), first);
    EXPECT_EQ(saved(), std::nullopt);
}

} // namespace
} // namespace zelvo
