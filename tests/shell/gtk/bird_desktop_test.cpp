// The bird on a real desktop: the zelvo program under Xvfb with a compositor,
// a StatusNotifier host of our own on the private session bus that reads the
// tray's menu and chooses from it, clicks that pass beside the bird and
// clicks that the bird takes, an idle session that puts the bird to sleep,
// and pictures of the bird and its bubble for people to look at.

#include "app/desktop_events.hpp"
#include "app/mood.hpp"
#include "app/shared.hpp"
#include "app/window_refresh.hpp"
#include "bird/bird_position.hpp"
#include "bird/bird_state.hpp"
#include "bird_x11.hpp"
#include "desktop_support.hpp"
#include "os/child_process.hpp"
#include "program_x11.hpp"
#include "store/database.hpp"
#include "store/store.hpp"
#include "support/session_services.hpp"
#include "support/temp_folder.hpp"

#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

namespace zelvo::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

Settings stored_settings(testing::TempFolder const& folders)
{
    auto connection = open_database(folders / "data" / "com.zelvo.desktop" / "zelvo.db");
    EXPECT_TRUE(connection);
    Store store;
    if (!connection)
        return store.settings;
    store.connection = std::move(*connection);
    EXPECT_TRUE(load_store(store, 0));
    return store.settings;
}

// The program as a user's session starts it, on `display`.
ChildSpec zelvo_on(testing::TempFolder const& folders, std::string const& display)
{
    fs::create_directories(folders / "run");
    fs::permissions(folders / "run", fs::perms::owner_all);
    ChildSpec spec;
    spec.program = fs::path(ZELVO_BIN_DIR) / "zelvo";
    spec.environment = std::vector<std::pair<std::string, std::string>> {
        { "PATH", "/usr/bin:/bin" },
        { "DISPLAY", display },
        { "DBUS_SESSION_BUS_ADDRESS", std::getenv("DBUS_SESSION_BUS_ADDRESS") },
        { "XDG_RUNTIME_DIR", (folders / "run").string() },
        { "HOME", (folders / "home").string() },
        { "XDG_DATA_HOME", (folders / "data").string() },
        { "XDG_CONFIG_HOME", (folders / "config").string() },
        { "NO_AT_BRIDGE", "1" },
    };
    spec.capture_stdout = false;
    return spec;
}

std::optional<TopLevel> bird_window(int size = 112)
{
    for (auto const& window : top_levels_named("Zelvo"))
        if (window.width == 88 + size && window.height == 58 + size && window.viewable)
            return window;
    return std::nullopt;
}

bool panel_viewable()
{
    auto windows = top_levels_named("Zelvo");
    return std::ranges::any_of(windows, [](auto const& w) { return w.width == 380 && w.viewable; });
}

// Whether the bird is drawn at a point: not the desktop's own colour, as at `empty`.
bool drawn(std::string const& display, int x, int y, std::pair<int, int> empty)
{
    auto pixel = pixel_on(display, x, y);
    auto ground = pixel_on(display, empty.first, empty.second);
    return pixel && ground && *pixel != *ground;
}

class BirdDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (auto missing = desktop_programs_missing())
            GTEST_FAIL() << *missing;
        if (auto missing = testing::missing_program({ "faketime" }))
            GTEST_FAIL() << *missing;
        auto failure = start_desktop_environment();
        ASSERT_FALSE(failure) << "the desktop did not start: " << *failure;
        display = std::getenv("DISPLAY");
    }
    std::string display;
    testing::TempFolder folders;
};

TEST_F(BirdDesktop, AStatusNotifierHostReadsTheTrayMenuAndItsQuitEndsTheProgram)
{
    ChildSpec host;
    host.program = "/usr/bin/python3";
    host.args = { (fs::path(ZELVO_TEST_SOURCE_DIR) / "shell" / "gtk" / "status_notifier_host.py").string(),
        "--pause", "1", "--first-layout", "Colour/Rose", "Quit Zelvo" };
    auto hosting = spawn_child(host);
    ASSERT_TRUE(hosting) << hosting.error();
    JsonLines lines(std::move(hosting->output));
    ASSERT_TRUE(lines.next([](json const& line) { return line.contains("ready"); }, 15s));

    prepare_user_data(folders, [](Store&) {});
    auto zelvo = spawn_child(zelvo_on(folders, display));
    ASSERT_TRUE(zelvo) << zelvo.error();

    auto seen = lines.next([](json const& line) { return line.contains("item"); }, 60s);
    ASSERT_TRUE(seen) << "the tray icon never reached the host";
    EXPECT_EQ((*seen)["item"]["Title"], "Zelvo");
    EXPECT_EQ((*seen)["item"]["Status"], "Active");
    std::vector<std::string> labels;
    for (auto const& entry : (*seen)["menu"])
        labels.push_back(entry.value("label", "-"));
    EXPECT_EQ(labels,
        (std::vector<std::string> { "Open Zelvo", "Animation test", "Fetch now", "Import deliverables",
            "Hide for 1 hour", "-", "Colour", "Bird size", "Presentation mode (hide Zelvo)",
            "Allow screenshots of Zelvo", "Reset avatar position", "-", "Quit Zelvo" }));
    auto const& colours = (*seen)["menu"][6]["children"];
    ASSERT_EQ(colours.size(), 3u);
    EXPECT_EQ(colours[0]["label"], "Blue");
    EXPECT_EQ(colours[0]["checked"], true);
    EXPECT_EQ((*seen)["menu"][7]["children"][1]["checked"], true) << "112 px";

    ASSERT_TRUE(lines.next([](json const& line) { return line.value("chosen", "") == "Colour/Rose"; }, 30s));
    // The menu is rebuilt with the new colour checked.
    auto rebuilt = lines.next(
        [](json const& line) {
            return line.contains("menu") && !line.contains("item")
                && line["menu"][6]["children"][2].value("checked", false);
        },
        30s);
    EXPECT_TRUE(rebuilt) << "the tray's menu did not follow the colour";

    // Quit is chosen by its number in the menu as first read: a change of colour
    // keeps the menu's items, as a host with the menu open expects.
    auto quit = lines.next(
        [](json const& line) { return line.contains("refused") || line.value("chosen", "") == "Quit Zelvo"; },
        30s);
    ASSERT_TRUE(quit);
    ASSERT_FALSE(quit->contains("refused")) << quit->dump();
    auto ended = zelvo->child.wait();
    EXPECT_EQ(ended.code, 0);
    EXPECT_EQ(stored_settings(folders).colorway, "rose");
}

TEST_F(BirdDesktop, ClicksBesideTheBirdPassThroughAndTheBirdTakesItsOwn)
{
    prepare_user_data(folders, [](Store& store) { store.settings.avatar_pos = Point { 300, 200 }; });
    // Mapped first, so below the bird without a window manager to stack them.
    ClickCatcher below(display, 300, 200, 200, 170);
    auto zelvo = spawn_child(zelvo_on(folders, display));
    ASSERT_TRUE(zelvo) << zelvo.error();
    ASSERT_TRUE(eventually([] { return bird_window().has_value(); }, 30s));
    // The painted bird at 40, 36 in the window, 112 px: its breast.
    int const bird_x = 300 + 40 + 62;
    int const bird_y = 200 + 36 + 75;
    // The catcher's blue gives way to the bird's breast, a light cream, for good once its art settled.
    auto const cream = [&] { return pixel_on(display, bird_x, bird_y).value_or(0) > 0xc00000; };
    ASSERT_TRUE(eventually([&] { return cream() && (std::this_thread::sleep_for(1s), cream()); }, 30s))
        << "the bird was never drawn";
    save_screen_png(display, 280, 180, 240, 210, desktop_artefacts() / "bird-over-a-window.png");

    ASSERT_TRUE(xdotool({ "mousemove", "306", "206", "click", "1" }));
    EXPECT_TRUE(below.clicked(30s)) << "a click on the transparent margin did not reach the window below";

    // Over the bird: the hover watcher tells the page, which takes the mouse
    // back; then the bird's window, not the one below, is under the pointer.
    bool const panel_before = panel_viewable();
    ASSERT_TRUE(xdotool({ "mousemove", std::to_string(bird_x), std::to_string(bird_y) }));
    auto const bird = bird_window();
    ASSERT_TRUE(bird);
    // Each look nudges the pointer a pixel, so that the server looks again at what is under it.
    int nudge = 0;
    ASSERT_TRUE(eventually(
        [&] {
            (void)xdotool({ "mousemove", std::to_string(bird_x + (++nudge % 2)), std::to_string(bird_y) });
            return window_under_pointer(display) == bird->id;
        },
        30s))
        << "the bird never took the mouse back";
    ASSERT_TRUE(xdotool({ "click", "1" }));
    EXPECT_FALSE(below.clicked(1s)) << "the click on the bird went through it";
    EXPECT_TRUE(eventually([&] { return panel_viewable() != panel_before; }, 30s))
        << "the bird's click did not toggle the panel";
    zelvo->child.kill();
}

TEST_F(BirdDesktop, AnIdleSessionPutsTheBirdToSleep)
{
    // Sixty times as fast: ten minutes away are ten seconds.
    std::string error;
    auto fast = start_fast_x_server(60, error);
    ASSERT_TRUE(fast) << error;
    prepare_user_data(folders, [](Store& store) {
        store.settings.avatar_pos = Point { 300, 200 };
        Task open;
        open.id = "6c0cbb1e-9d6a-4c4e-8d1c-4f1a1c2b3d4e";
        open.title = "Something to do";
        open.group = "tasks";
        store.tasks.push_back(open);
    });
    auto zelvo = spawn_child(zelvo_on(folders, fast->display));
    ASSERT_TRUE(zelvo) << zelvo.error();
    // Awake, the bird's head stands high; asleep, it hangs low and the spot above is empty.
    int const head_x = 300 + 40 + 73;
    int const head_y = 200 + 36 + 24;
    std::pair const corner { 302, 202 }; // the window's empty margin
    ASSERT_TRUE(eventually([&] { return drawn(fast->display, head_x, head_y, corner); }, 30s))
        << "no bird with its head up";
    save_screen_png(fast->display, 300, 200, 200, 170, desktop_artefacts() / "bird-awake.png");
    auto const asleep = [&] {
        for (int sample = 0; sample < 3; ++sample) {
            if (drawn(fast->display, head_x, head_y, corner))
                return false;
            std::this_thread::sleep_for(200ms);
        }
        return true;
    };
    // The idle watch looks every 20 s; the bird may also blink or stretch meanwhile.
    EXPECT_TRUE(eventually(asleep, 70s)) << "the bird did not fall asleep";
    save_screen_png(fast->display, 300, 200, 200, 170, desktop_artefacts() / "bird-asleep.png");
    zelvo->child.kill();
}

// The real program in this process on the desktop shell, so that the test can
// set its moods and lines directly and take pictures of them.
class BirdPictures : public BirdDesktop {
protected:
    void run(std::function<void(shell::App)> const& driver) { run_program_in(folders.path(), driver); }
    template<typename Body> static void with_shared(shell::App const& app, Body body)
    {
        auto shared = shared_state(app).lock();
        body(*shared);
    }
    std::optional<WindowRect> bird_rect(shell::App const& app) { return avatar_window_rect(app); }
    void shoot(shell::App const& app, std::string const& name, int margin = 0)
    {
        std::this_thread::sleep_for(1200ms); // the new pose settles
        auto rect = bird_rect(app);
        ASSERT_TRUE(rect);
        EXPECT_TRUE(save_screen_png(display, static_cast<int>(rect->x) - margin, static_cast<int>(rect->y),
            static_cast<int>(rect->width) + 2 * margin, static_cast<int>(rect->height),
            desktop_artefacts() / (name + ".png")));
    }
};

TEST_F(BirdPictures, EachMoodAndColourwayAtTheSmallestAndLargestSize)
{
    prepare_user_data(folders, [](Store& store) { store.settings.avatar_pos = Point { 500, 150 }; });
    run([&](shell::App app) {
        using Set = std::function<void(Mood&)>;
        std::vector<std::pair<std::string, Set>> const moods {
            { "idle", [](Mood& m) { m.all_done = false; } },
            { "fetching", [](Mood& m) { m.fetching = true; } },
            { "deliverables", [](Mood& m) { m.deliverables = true; } },
            { "all-done", [](Mood& m) { m.all_done = true; } },
            { "asleep", [](Mood& m) { m.asleep = true; } },
        };
        for (int size : { 84, 420 }) {
            ASSERT_TRUE(run_menu_item(app, "size:" + std::to_string(size)));
            for (std::string colour : { "blue", "green", "rose" }) {
                ASSERT_TRUE(run_menu_item(app, "colour:" + colour));
                std::this_thread::sleep_for(2s); // the page loads the colour's art
                for (auto const& [name, set] : moods) {
                    with_shared(app, [&](Shared& shared) {
                        auto& mood = shared.part<Mood>();
                        mood.asleep = mood.fetching = mood.deliverables = false;
                        set(mood);
                        push_avatar_update(app, shared);
                    });
                    shoot(app, "bird-" + std::to_string(size) + "-" + colour + "-" + name);
                }
                with_shared(app, [&](Shared& shared) {
                    push_avatar_update(app, shared, json { { "notify", true }, { "count", 3 } });
                });
                std::this_thread::sleep_for(300ms);
                shoot(app, "bird-" + std::to_string(size) + "-" + colour + "-new-items");
            }
            auto rect = bird_rect(app);
            ASSERT_TRUE(rect);
            EXPECT_EQ(rect->width, 88 + size);
            EXPECT_EQ(rect->height, 58 + size);
        }
    });
}

struct EdgeCase {
    std::string name;
    Point bird;
    std::string side;
};

class BubbleAtEdges : public BirdPictures, public ::testing::WithParamInterface<EdgeCase> { };

// The private desktop is 1280 x 800.
TEST_P(BubbleAtEdges, TheBubbleStandsBesideTheBirdOnTheSideWithRoom)
{
    auto const& c = GetParam();
    prepare_user_data(folders, [&](Store& store) { store.settings.avatar_pos = c.bird; });
    run([&](shell::App app) {
        std::this_thread::sleep_for(2s); // the pages load
        with_shared(app, [&](Shared& shared) {
            push_avatar_update(app, shared,
                json { { "reminder",
                    { { "title", "Review the flight drawings before lunch" }, { "silent", true } } } });
        });
        ASSERT_TRUE(eventually(
            [&] {
                auto bubble = app.window("bubble");
                auto visible = bubble ? bubble->is_visible() : std::expected<bool, std::string>(false);
                return visible && *visible;
            },
            20s))
            << "the bubble never showed";
        std::this_thread::sleep_for(2500ms); // the words are out
        auto bird = bird_rect(app);
        auto bubble = app.window("bubble")->outer_position();
        ASSERT_TRUE(bird && bubble);
        if (c.side == "right")
            EXPECT_GT(bubble->x, bird->x + 40);
        else
            EXPECT_LT(bubble->x, bird->x);
        int const left = std::min(static_cast<int>(bird->x), bubble->x) - 10;
        int const top = std::min(static_cast<int>(bird->y), bubble->y) - 10;
        EXPECT_TRUE(save_screen_png(display, std::max(left, 0), std::max(top, 0), 560, 240,
            desktop_artefacts() / ("bubble-" + c.name + ".png")));
    });
}

INSTANTIATE_TEST_SUITE_P(Desktop, BubbleAtEdges,
    ::testing::Values(EdgeCase { "left_edge", { -40, 300 }, "right" },
        EdgeCase { "right_edge", { 1088, 300 }, "left" }, EdgeCase { "top_edge", { 600, -36 }, "right" },
        EdgeCase { "bottom_edge", { 600, 630 }, "right" }),
    [](auto const& info) { return info.param.name; });

} // namespace
} // namespace zelvo::test
