// The panel of the real program on a desktop with a window manager: it opens
// beside the bird, hides when another window takes the focus, and comes back
// beside the bird on the shortcut. Screenshots of both land in the build
// folder (panel-desktop-*.png).

#include "desktop_support.hpp"
#include "os/child_process.hpp"
#include "panel/panel_placement.hpp"
#include "program_x11.hpp"
#include "support/session_services.hpp"

#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

namespace zelvo::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::optional<ClientWindow> shown_window(int width, int height)
{
    for (auto const& window : client_windows_named("Zelvo"))
        if (window.width == width && window.height == height && window.viewable)
            return window;
    return std::nullopt;
}

ChildSpec program(fs::path const& path, std::vector<std::string> args = {})
{
    ChildSpec spec;
    spec.program = path;
    spec.args = std::move(args);
    spec.capture_stdout = false;
    return spec;
}

// Where the panel's client area belongs for the bird's window on this screen.
std::optional<PanelPlacement> beside(ClientWindow const& bird)
{
    std::vector<Monitor> monitors { { 0, 0, 1280, 800, 1, 1.0 } };
    return panel_placement({ static_cast<double>(bird.x), static_cast<double>(bird.y),
                               static_cast<double>(bird.width), static_cast<double>(bird.height) },
        monitors, 112, std::nullopt, false);
}

fs::path screenshot(std::string const& name)
{
    return fs::path(ZELVO_BIN_DIR).parent_path() / ("panel-desktop-" + name + ".png");
}

TEST(PanelDesktop, OpensBesideTheBirdHidesOnAnotherWindowsFocusAndReturnsOnTheShortcut)
{
    if (auto missing = desktop_programs_missing())
        GTEST_FAIL() << *missing;
    if (auto missing = testing::missing_program({ "openbox", "xmessage" }))
        GTEST_FAIL() << *missing;
    auto failure = start_desktop_environment();
    ASSERT_FALSE(failure) << "the desktop did not start: " << *failure;
    auto window_manager = spawn_child(program(*find_program("openbox"), { "--sm-disable" }));
    ASSERT_TRUE(window_manager) << window_manager.error();
    ASSERT_TRUE(eventually(window_manager_running)) << "openbox did not take the screen";

    testing::TempFolder folders;
    auto zelvo = spawn_child(zelvo_session(folders));
    ASSERT_TRUE(zelvo) << zelvo.error();

    // A first run opens the panel by itself, beside the bird.
    ASSERT_TRUE(eventually([] { return shown_window(200, 170) && shown_window(380, 560); }, 60s));
    std::this_thread::sleep_for(1s); // the window manager's last moves
    auto bird = shown_window(200, 170);
    auto panel = shown_window(380, 560);
    ASSERT_TRUE(bird && panel);
    auto expected = beside(*bird);
    ASSERT_TRUE(expected);
    EXPECT_EQ(panel->x, static_cast<int>(expected->x)) << "bird at " << bird->x << "," << bird->y;
    EXPECT_EQ(panel->y, static_cast<int>(expected->y)) << "bird at " << bird->x << "," << bird->y;
    EXPECT_TRUE(save_screenshot(screenshot("open"), { *bird })); // the bird's page is still empty

    // Another program's window takes the focus: the panel hides.
    auto other
        = spawn_child(program(*find_program("xmessage"), { "-geometry", "+40+40", "Another program" }));
    ASSERT_TRUE(other) << other.error();
    EXPECT_TRUE(eventually([] { return !shown_window(380, 560); }))
        << "the panel stayed when another window took the focus";
    EXPECT_TRUE(save_screenshot(screenshot("hidden"), { *bird }));

    // Past the guard against a toggle right after a hide, the shortcut brings it back.
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(xdotool({ "key", "ctrl+alt+k" }));
    ASSERT_TRUE(eventually([] { return shown_window(380, 560).has_value(); }))
        << "the shortcut did not show the panel";
    std::this_thread::sleep_for(500ms);
    panel = shown_window(380, 560);
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->x, static_cast<int>(expected->x));
    EXPECT_EQ(panel->y, static_cast<int>(expected->y));
    EXPECT_TRUE(save_screenshot(screenshot("again"), { *bird }));

    ASSERT_EQ(::kill(zelvo->child.pid(), SIGTERM), 0);
    EXPECT_EQ(zelvo->child.wait().code, 0);
}

} // namespace
} // namespace zelvo::test
