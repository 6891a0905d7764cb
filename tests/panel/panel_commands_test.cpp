// Commands to the panel page wait until the page listens, and arrive in the
// order they were sent; a page that is gone takes its queue with it.

#include "panel/dispatcher.hpp"
#include "panel/panel_commands.hpp"
#include "panel/panel_fixture.hpp"
#include "panel/panel_window.hpp"

#include <gtest/gtest.h>

namespace zelvo {
namespace {

using nlohmann::json;
using testing::PanelFixture;

class PanelCommands : public ::testing::Test {
protected:
    void SetUp() override { fixture.place_bird(1708, 858); }

    void send(json payload)
    {
        fixture.locked(
            [&](Shared& shared) { send_panel_command(fixture.app(), shared, std::move(payload)); });
    }
    // Plays the page's announcement that it listens. The ASSERT sits in a helper, so a failure
    // leaves the helper but not the calling test.
    void listening() { ASSERT_EQ(dispatch_panel_command(fixture.app(), "panel:listening", nullptr), json()); }
    // Reading does not clear the events, so sizes and back() cover the whole test so far.
    std::vector<json> received() { return fixture.panel_events("panel:command"); }

    PanelFixture fixture;
};

TEST_F(PanelCommands, WaitForThePageAndArriveInTheOrderSent)
{
    show_panel_job(fixture.app());
    send({ { "settings", true } });
    send({ { "group", "weekly" }, { "toast", "Imported" } });
    send({ { "toast", "Third" } });
    EXPECT_TRUE(received().empty());
    listening();
    EXPECT_EQ(received(),
        (std::vector<json> { { { "settings", true } }, { { "group", "weekly" }, { "toast", "Imported" } },
            { { "toast", "Third" } } }));
    listening(); // a second announcement finds nothing waiting
    EXPECT_EQ(received().size(), 3u);
    send({ { "toast", "Now" } });
    // Once the page listens, a command goes out at once, with no further announcement.
    EXPECT_EQ(received().back(), (json { { "toast", "Now" } }));
}

TEST_F(PanelCommands, AreDroppedWithoutAPanelWindow)
{
    // No window exists yet, so the command is dropped and the page opened next does not get it.
    send({ { "settings", true } });
    show_panel_job(fixture.app());
    listening();
    EXPECT_TRUE(received().empty());
}

TEST_F(PanelCommands, SentWhileTheWindowIsMadeReachItsNewPage)
{
    // Both calls run under one lock. Once show_panel has been called, the command is kept for the
    // coming page instead of being dropped.
    fixture.locked([&](Shared& shared) {
        show_panel(fixture.app(), shared);
        send_panel_command(fixture.app(), shared, { { "settings", true } });
    });
    listening();
    EXPECT_EQ(received(), (std::vector<json> { { { "settings", true } } }));
}

TEST_F(PanelCommands, GoWithThePageWhenItsWindowIsReplaced)
{
    show_panel_job(fixture.app());
    send({ { "toast", "Lost" } }); // this page never listens
    hide_panel_on_close_job(fixture.app());
    // The window goes only after the close delay has passed on the test clock, and the poll below
    // waits until it is really gone.
    fixture.clock.advance_ms(panel_close_delay_ms);
    ASSERT_TRUE(PanelFixture::eventually([&] { return !fixture.panel(); }));
    send({ { "toast", "Also lost" } }); // no window at all
    show_panel_job(fixture.app());
    listening();
    EXPECT_TRUE(received().empty());
}

TEST_F(PanelCommands, StopBeingSentAtOnceOnceTheListeningPageIsGone)
{
    show_panel_job(fixture.app());
    listening();
    hide_panel_on_close_job(fixture.app());
    fixture.clock.advance_ms(panel_close_delay_ms);
    ASSERT_TRUE(PanelFixture::eventually([&] { return !fixture.panel(); }));
    // Listening belongs to the page and not to the app, so a new window queues its commands until
    // its own announcement.
    show_panel_job(fixture.app());
    send({ { "settings", true } }); // the new page has not said it listens
    EXPECT_TRUE(received().empty());
    listening();
    EXPECT_EQ(received(), (std::vector<json> { { { "settings", true } } }));
}

} // namespace
} // namespace zelvo
