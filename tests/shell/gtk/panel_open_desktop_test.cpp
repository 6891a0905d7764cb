// The panel opens under the pointer in the real program on a desktop with a
// window manager: by the shortcut, by a click on the bird and by a second start,
// twenty times each in one run of the program, at scales 1 and 2.

#include "desktop_support.hpp"
#include "os/child_process.hpp"
#include "os/run_child.hpp"
#include "program_x11.hpp"
#include "support/session_services.hpp"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <thread>

namespace zelvo::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::optional<ClientWindow> shown_panel(int scale)
{
    for (auto const& window : client_windows_named("Zelvo"))
        if (window.viewable && window.width >= 300 * scale && window.height >= 380 * scale)
            return window;
    return std::nullopt;
}

// The bird at its default size, 112 px.
std::optional<ClientWindow> bird_window(int scale)
{
    for (auto const& window : client_windows_named("Zelvo"))
        if (window.viewable && window.width == 200 * scale && window.height == 170 * scale)
            return window;
    return std::nullopt;
}

// The back end alone makes the store, with the welcome answered so that the start opens nothing.
// Waits until the program's clock, the system's, reads `at`.
void wait_for_program_clock(std::chrono::system_clock::time_point at)
{
    while (std::chrono::system_clock::now() < at)
        std::this_thread::sleep_until(at);
}

class PanelOpensUnderThePointer : public ::testing::TestWithParam<int> { };

TEST_P(PanelOpensUnderThePointer, TwentyTimesEachByShortcutBirdClickAndSecondStart)
{
    int const scale = GetParam();
    ::setenv("ZELVO_TEST_SCREEN", scale == 2 ? "1280x800" : "1920x1080", 1);
    if (auto missing = desktop_programs_missing())
        GTEST_FAIL() << *missing;
    if (auto missing = testing::missing_program({ "openbox", "sqlite3" }))
        GTEST_FAIL() << *missing;
    auto failure = start_desktop_environment();
    ASSERT_FALSE(failure) << "the desktop did not start: " << *failure;
    auto window_manager = start_window_manager();
    ASSERT_TRUE(window_manager) << window_manager.error();

    testing::TempFolder folders;
    auto session = zelvo_session(folders);
    auto made = run_child(first_start(session), 60s);
    ASSERT_TRUE(made && !made->timed_out && made->exit.code == 0) << "the back end's first start failed";
    auto seeded = run_child(
        ChildSpec { *find_program("sqlite3"),
            { (folders / "data" / "com.zelvo.desktop" / "zelvo.db").string() }, std::nullopt, std::nullopt,
            "INSERT OR REPLACE INTO meta (key, value) VALUES ('settings', "
            "'{\"profile\":{\"asked\":true,\"name\":\"Ada\",\"weekStart\":1}}');\n",
            false },
        30s);
    ASSERT_TRUE(seeded && seeded->exit.code == 0) << "the store could not be seeded";

    session.environment->emplace_back("GDK_SCALE", std::to_string(scale));
    auto zelvo = spawn_child(session);
    ASSERT_TRUE(zelvo) << zelvo.error();
    ASSERT_TRUE(eventually([] { return !client_windows_named("Zelvo").empty(); }, 60s));

    // The first open finds the panel's place; the pointer then rests inside it.
    // The shortcut counts once the program has grabbed it, a little after its windows show.
    bool opened = false;
    for (int attempt = 0; attempt < 12 && !opened; ++attempt) {
        ASSERT_TRUE(xdotool({ "key", "ctrl+alt+k" }));
        opened = eventually([&] { return shown_panel(scale).has_value(); }, 5s);
    }
    ASSERT_TRUE(opened) << "the panel did not open";
    auto const place = *shown_panel(scale);
    ASSERT_TRUE(xdotool({ "mousemove", std::to_string(place.x + place.width / 2),
        std::to_string(place.y + place.height / 2) }));

    auto close_panel = [&] {
        // The shortcut, not Escape: a fresh page may not listen for keys yet.
        ASSERT_TRUE(xdotool({ "key", "ctrl+alt+k" }));
        ASSERT_TRUE(eventually([&] { return !shown_panel(scale).has_value(); }, 30s))
            << "the shortcut left it open";
        // A toggle within 300 ms of a hide is, by design, the click that hid it. The program
        // hid it before the test saw it shut, so its clock (the system's) is past the guard
        // once 300 ms have gone by since.
        wait_for_program_clock(std::chrono::system_clock::now() + 300ms);
    };
    // Open, with the keyboard focus, and still open once it has it.
    auto opens = [&](std::string const& how, int round) {
        ASSERT_TRUE(eventually([&] { return shown_panel(scale).has_value(); }, 30s))
            << how << " round " << round << ": the panel did not appear";
        EXPECT_TRUE(eventually(
            [&] {
                auto panel = shown_panel(scale);
                return panel && holds_input_focus(panel->id);
            },
            30s))
            << how << " round " << round << ": the panel did not get the keyboard focus";
        EXPECT_TRUE(shown_panel(scale).has_value()) << how << " round " << round << ": hidden again";
    };
    close_panel();
    for (int round = 1; round <= 20; ++round) {
        ASSERT_TRUE(xdotool({ "key", "ctrl+alt+k" }));
        opens("shortcut", round);
        close_panel();
    }
    for (int round = 1; round <= 20; ++round) {
        auto second = run_child(session, 30s);
        ASSERT_TRUE(second && !second->timed_out && second->exit.code == 0) << "the second start failed";
        opens("second start", round);
        close_panel();
    }
    // A click on the bird's breast, then the pointer goes to rest over the panel's place, as
    // a hand does: the bird answers a click half a second late (it waits to see whether a
    // second click makes a double one), so the panel opens under the pointer or before it
    // comes. The bird takes the mouse once the hover watcher has told its page that the
    // pointer is over it; each look nudges the pointer a pixel, so that the server looks again.
    auto const bird = bird_window(scale);
    ASSERT_TRUE(bird) << "no bird of the default size";
    int const breast_x = bird->x + (40 + 62) * scale;
    int const breast_y = bird->y + (36 + 75) * scale;
    for (int round = 1; round <= 20; ++round) {
        int nudge = 0;
        ASSERT_TRUE(eventually(
            [&] {
                (void)xdotool(
                    { "mousemove", std::to_string(breast_x + (++nudge % 2)), std::to_string(breast_y) });
                return under_pointer(bird->id);
            },
            30s))
            << "bird click round " << round << ": the bird never took the mouse";
        ASSERT_TRUE(xdotool({ "click", "1", "mousemove", std::to_string(place.x + place.width / 2),
            std::to_string(place.y + place.height / 2) }));
        opens("bird click", round);
        close_panel();
    }
    // Held down, the shortcut toggles once: the key's repeats (a press of a key that is
    // already down, as the server's auto-repeat sends it) change nothing, and the next
    // press, past the guard, closes the panel again.
    ASSERT_TRUE(xdotool({ "keydown", "ctrl+alt+k" }));
    EXPECT_TRUE(eventually([&] { return shown_panel(scale).has_value(); }, 30s));
    ASSERT_TRUE(xdotool({ "keydown", "k" }));
    ASSERT_TRUE(xdotool({ "keyup", "ctrl+alt+k" }));
    wait_for_program_clock(std::chrono::system_clock::now() + 300ms);
    ASSERT_TRUE(xdotool({ "key", "ctrl+alt+k" }));
    EXPECT_TRUE(eventually([&] { return !shown_panel(scale).has_value(); }, 30s))
        << "the held key's repeat toggled the panel";

    ASSERT_EQ(::kill(zelvo->child.pid(), SIGTERM), 0);
    EXPECT_EQ(zelvo->child.wait().code, 0);
}

INSTANTIATE_TEST_SUITE_P(Scales, PanelOpensUnderThePointer, ::testing::Values(1, 2),
    [](auto const& info) { return fmt::format("Scale{}", info.param); });

} // namespace
} // namespace zelvo::test
