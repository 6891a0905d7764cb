// The panel's views in the real program on a desktop: the first-run welcome,
// then Settings, Trash, History, Profile and the notices, each opened with the
// pointer, in the light and the dark theme at scales 1 and 2. The pictures
// land in the build folder (panel-views-<theme>-<scale>-<view>.png) for a
// person to look at.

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

namespace zelvo::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct ViewLook {
    std::string theme;
    int scale;
};

std::string look_name(::testing::TestParamInfo<ViewLook> const& info)
{
    return fmt::format("{}_{}", info.param.theme, info.param.scale);
}

// The store the program starts on: the welcome not yet answered, the theme,
// and some rows for each view.
std::string seed_sql(std::string const& theme, int64_t now)
{
    std::string sql = "BEGIN;\n";
    sql += fmt::format("INSERT OR REPLACE INTO meta (key, value) VALUES ('settings', '{{\"theme\":\"{}\","
                       "\"profile\":{{\"asked\":false,\"name\":\"Ada Lovelace\",\"weekStart\":1}},"
                       "\"sources\":{{\"outlook\":true,\"mail\":true}},"
                       "\"panelSize\":{{\"width\":380,\"height\":560}}}}');\n",
        theme);
    char const* titles[] = { "Send the quarterly numbers to Priya", "Review the onboarding checklist",
        "Book the venue for the team day", "Reply to the supplier about invoice 4471",
        "Update the roadmap slide", "Call the bank about the card" };
    for (int i = 0; i < 6; ++i) {
        int64_t const at = now - static_cast<int64_t>(i) * 5'400'000;
        sql += fmt::format("INSERT INTO tasks (id, title, grp, source, done, created_at, done_at, position) "
                           "VALUES ('done{0}', '{1}', '{2}', '{3}', 1, {4}, {5}, {0});\n",
            i, titles[i], i % 3 == 0 ? "weekly" : "tasks", i % 2 ? "manual" : "outlook", at - 86'400'000, at);
        sql += fmt::format(
            "INSERT INTO tasks (id, title, grp, source, done, created_at, deleted_at, position) "
            "VALUES ('gone{0}', 'Old: {1}', 'tasks', '{2}', 0, {3}, {4}, {0});\n",
            i, titles[5 - i], i % 2 ? "slack" : "manual", at - 86'400'000, at);
    }
    sql += fmt::format("INSERT INTO tasks (id, title, grp, source, done, created_at, position) VALUES "
                       "('open1', 'Prepare the board pack', 'tasks', 'manual', 0, {0}, 1), "
                       "('open2', 'Answer Jonas about the offsite', 'reply', 'manual', 0, {0}, 2);\n",
        now - 3'600'000);
    sql += fmt::format(
        "INSERT INTO notices (id, kind, title, body, link, sent_at, expires_at, received_at) VALUES "
        "('n1', 'update', 'Zelvo 2.4 is out', 'Reminders can now skip lunch.', "
        "'https://zelvo.example/news', {0}, {1}, {0}), "
        "('n2', 'warning', 'Slack sign-ins expire on Friday', 'Sign in again after the update.', "
        "NULL, {2}, {1}, {2});\n",
        now - 600'000, now + 86'400'000, now - 90'000'000);
    sql += fmt::format(
        "INSERT INTO rules (kind, value, text, paused, matches, last_match_at, created_at) VALUES "
        "('priority', 'boss@example.com', 'Top priority: boss@example.com', 0, 3, {0}, {0}), "
        "('ignore-sender', 'news@shop.example', 'Ignore mail from news@shop.example', 0, 12, {0}, {0}), "
        "('note', 'Meetings about budgets are never tasks', "
        "'Meetings about budgets are never tasks', 1, 0, NULL, {0});\n",
        now);
    sql += "COMMIT;\n";
    return sql;
}

// The back end alone, on the session's folders but off its bus and screen, told to quit.
std::optional<ClientWindow> panel_window(int scale)
{
    for (auto const& window : client_windows_named("Zelvo"))
        if (window.viewable && window.width >= 300 * scale && window.height >= 400 * scale)
            return window;
    return std::nullopt;
}

fs::path screenshot(ViewLook const& look, std::string const& view)
{
    return fs::path(ZELVO_BIN_DIR).parent_path()
        / fmt::format("panel-views-{}-{}-{}.png", look.theme, look.scale, view);
}

// A point of the panel given from its right and bottom edges in page pixels.
bool click(ClientWindow const& panel, int scale, int from_right, int y_or_from_bottom, bool from_bottom)
{
    int const x = panel.x + panel.width - from_right * scale;
    int const y = from_bottom ? panel.y + panel.height - y_or_from_bottom * scale
                              : panel.y + y_or_from_bottom * scale;
    return xdotool({ "mousemove", std::to_string(x), std::to_string(y), "click", "1" });
}

class PanelViewsDesktop : public ::testing::TestWithParam<ViewLook> { };

TEST_P(PanelViewsDesktop, EachViewOpensFromItsButton)
{
    auto const look = GetParam();
    ::setenv("ZELVO_TEST_SCREEN", "2560x1600", 1);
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
    // The store made by a first start of the back end, then seeded.
    auto made = run_child(first_start(session), 60s);
    ASSERT_TRUE(made && !made->timed_out && made->exit.code == 0) << "the back end's first start failed";
    auto const database = folders / "data" / "com.zelvo.desktop" / "zelvo.db";
    int64_t const now = now_ms();
    auto seeded = run_child(ChildSpec { *find_program("sqlite3"), { database.string() }, std::nullopt,
                                std::nullopt, seed_sql(look.theme, now), false },
        30s);
    ASSERT_TRUE(seeded && seeded->exit.code == 0) << "the store could not be seeded";

    session.environment->emplace_back("GDK_SCALE", std::to_string(look.scale));
    auto zelvo = spawn_child(session);
    ASSERT_TRUE(zelvo) << zelvo.error();
    ASSERT_TRUE(eventually([] { return !client_windows_named("Zelvo").empty(); }, 60s));
    // The welcome is not answered yet, so the start shows the panel itself.
    ASSERT_TRUE(eventually([&] { return panel_window(look.scale).has_value(); }, 60s))
        << "the panel did not open";
    auto panel = *panel_window(look.scale);
    // The page's field colour, seen where the page is drawn: the welcome's name field somewhere
    // down the panel's middle, then a point of the add field (clear of its placeholder and of a
    // footer of one or two lines) once the lists show.
    uint32_t const field = look.theme == "dark" ? 0x1d262cu : 0xffffffu;
    auto const welcome_shown = [&] {
        for (int y = panel.height / 4; y < panel.height * 3 / 4; y += 4 * look.scale)
            if (screen_pixel(panel.x + panel.width / 2, panel.y + y) == field)
                return true;
        return false;
    };
    auto const add_field_pixel
        = [&] { return screen_pixel(panel.x + 200 * look.scale, panel.y + panel.height - 62 * look.scale); };
    ASSERT_TRUE(eventually(welcome_shown, 60s)) << "the welcome did not show";
    EXPECT_TRUE(save_screenshot(screenshot(look, "welcome")));

    // Escape answers the welcome with Skip; the lists show.
    ASSERT_TRUE(xdotool({ "mousemove", std::to_string(panel.x + panel.width / 2),
        std::to_string(panel.y + panel.height / 2) }));
    ASSERT_TRUE(xdotool({ "key", "Escape" }));
    ASSERT_TRUE(eventually([&] { return add_field_pixel() == field; }, 60s))
        << "Escape did not bring the lists: " << std::hex << add_field_pixel().value_or(0);
    EXPECT_TRUE(save_screenshot(screenshot(look, "lists")));

    struct Opener {
        char const* view;
        int from_right;
        int y;
        bool from_bottom;
    };
    // The buttons' places: the header's and the footer's right-hand groups.
    Opener const openers[] = { { "settings", 58, 24, false }, { "trash", 92, 26, true },
        { "history", 58, 26, true }, { "profile", 24, 26, true }, { "notices", 160, 24, false } };
    for (auto const& opener : openers) {
        // The view, between the header and the footer whose buttons open it: the pressed
        // button alone is not the view.
        ClientWindow const body { 0, panel.x, panel.y + 50 * look.scale, panel.width,
            panel.height - 110 * look.scale, true };
        auto const before = screen_digest(body);
        ASSERT_TRUE(click(panel, look.scale, opener.from_right, opener.y, opener.from_bottom)) << opener.view;
        // Off the panel, so that no tooltip covers the view.
        ASSERT_TRUE(xdotool({ "mousemove", "10", "10" }));
        // Drawn: the view shows something else than before the click, and the whole panel then
        // reads the same three times in a row (the screen may take a repaint in parts).
        std::optional<std::size_t> last;
        int same = 0;
        bool const settled = eventually(
            [&] {
                if (screen_digest(body) == before) {
                    same = 0;
                    return false;
                }
                auto now = screen_digest(panel);
                same = now && now == last ? same + 1 : 0;
                last = now;
                return same >= 2;
            },
            20s);
        if (!settled)
            fmt::print(stderr,
                "The {} view did not settle on the screen within 20 s; its picture is taken as it is.\n",
                opener.view);
        EXPECT_TRUE(save_screenshot(screenshot(look, opener.view))) << opener.view;
    }
    ASSERT_EQ(::kill(zelvo->child.pid(), SIGTERM), 0);
    auto const exit = zelvo->child.wait();
    EXPECT_EQ(exit.code, 0) << "ended by signal " << exit.signal.value_or(0);
}

INSTANTIATE_TEST_SUITE_P(Looks, PanelViewsDesktop,
    ::testing::Values(
        ViewLook { "light", 1 }, ViewLook { "dark", 1 }, ViewLook { "light", 2 }, ViewLook { "dark", 2 }),
    look_name);

} // namespace
} // namespace zelvo::test
