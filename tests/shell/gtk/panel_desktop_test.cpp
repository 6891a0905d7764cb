// Pictures of the panel in the real program on a desktop, for people to look
// at: the lists, a row's "Looks done" Yes with the keyboard focus, the task
// page, a Deliverables review and full screen, in
// light and dark, at scales 1 and 2 (GTK reads GDK_SCALE once per process, and
// each case runs in a process of its own).

#include "app/shared.hpp"
#include "app/window_refresh.hpp"
#include "bird_x11.hpp"
#include "desktop_support.hpp"
#include "panel/panel_window.hpp"
#include "store/store.hpp"
#include "support/session_services.hpp"
#include "support/temp_folder.hpp"

#include <cstdlib>
#include <fmt/format.h>
#include <gtest/gtest.h>

namespace zelvo::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

struct Look {
    std::string name;
    std::string theme;
    int scale;
};

Task task(std::string id, std::string title, double position, std::function<void(Task&)> const& more = {})
{
    Task t;
    t.id = std::move(id);
    t.title = std::move(title);
    t.group = "tasks";
    t.position = position;
    t.created_at = now_ms() - 60000 + static_cast<int64_t>(position);
    if (more)
        more(t);
    return t;
}

// The task that asks whether it is done.
std::string const hinted = "4b3c1d2e-0000-4000-8000-000000000006";

// A working day's lists: a family with one done sub-item, synced items, a
// priority, a reminder, a hint and a suggestion.
void fill_store(Store& store, std::string const& theme)
{
    store.settings.profile.asked = true;
    store.settings.theme = theme;
    store.tasks = {
        task("4b3c1d2e-0000-4000-8000-000000000001", "Prepare the quarterly review slides", 0,
            [](Task& t) {
                t.notes = "Numbers from finance; keep it to ten slides.";
                t.remind_at = now_ms() + 2 * 3600000;
            }),
        task("4b3c1d2e-0000-4000-8000-000000000002", "Collect the screenshots", 0,
            [](Task& t) { t.parent_id = "4b3c1d2e-0000-4000-8000-000000000001"; }),
        task("4b3c1d2e-0000-4000-8000-000000000003", "Ask design for the new logo", 1,
            [](Task& t) {
                t.parent_id = "4b3c1d2e-0000-4000-8000-000000000001";
                t.done = true;
                t.done_at = now_ms();
            }),
        task("4b3c1d2e-0000-4000-8000-000000000004", "Send the signed contract to Müller GmbH", 1,
            [](Task& t) {
                t.source = "outlook";
                t.url = "https://outlook.example/mail/1";
                t.sender = "Jana Müller <jana@mueller.example>";
                t.source_text = "Hi, could you send the signed contract back by Friday? Thanks, Jana";
            }),
        task("4b3c1d2e-0000-4000-8000-000000000005", "Reply to Sam about the release date", 2,
            [](Task& t) {
                t.source = "slack";
                t.url = "https://slack.example/archives/C1/p1";
                t.priority = true;
            }),
        task("4b3c1d2e-0000-4000-8000-000000000006", "Book the meeting room for Thursday", 3,
            [](Task& t) { t.hint = "maybe-done"; }),
        task("4b3c1d2e-0000-4000-8000-000000000007", "Fix the login bug on staging", 0,
            [](Task& t) {
                t.group = "suggested";
                t.source = "jira";
                t.reason = "Assigned to you";
                t.url = "https://jira.example/browse/WEB-12";
            }),
        task("4b3c1d2e-0000-4000-8000-000000000008", "Budget sheet for Q1", 0,
            [](Task& t) { t.group = "weekly"; }),
        answer_task(),
    };
}

class PanelPictures : public ::testing::TestWithParam<Look> {
protected:
    void SetUp() override
    {
        if (auto missing = desktop_programs_missing())
            GTEST_FAIL() << *missing;
        // A panel at scale 2 needs a screen of twice the usual size.
        if (GetParam().scale > 1)
            ::setenv("ZELVO_TEST_SCREEN", "2560x1600", 1);
        auto failure = start_desktop_environment();
        ASSERT_FALSE(failure) << "the desktop did not start: " << *failure;
        display = std::getenv("DISPLAY");
        ASSERT_NO_FATAL_FAILURE(
            prepare_user_data(folders, [&](Store& store) { fill_store(store, GetParam().theme); }));
    }

    void run(std::function<void(shell::App)> const& driver)
    {
        testing::ScopedEnv scale("GDK_SCALE", std::to_string(GetParam().scale));
        run_program_in(folders.path(), driver);
    }

    template<typename Body> static void with_shared(shell::App const& app, Body body)
    {
        auto shared = shared_state(app).lock();
        body(*shared);
    }

    // The panel window as it stands on the screen, once the page has drawn what `shown` (a
    // condition in the page) asks for, with every image loaded. `act` runs in the page first.
    void shoot(
        shell::App const& app, std::string const& what, std::string const& shown, std::string const& act = "")
    {
        EXPECT_EQ(ask_panel(app,
                      fmt::format(
                          "const $ = (id) => document.getElementById(id); {}"
                          "const ready = await until(() => ({}) && drawn()); await frames(); return !!ready;",
                          act, shown)),
            "true")
            << "the page did not draw the " << what;
        auto window = app.window("panel");
        ASSERT_TRUE(window);
        auto at = window->outer_position();
        auto size = window->outer_size();
        ASSERT_TRUE(at && size);
        EXPECT_TRUE(save_screen_png(display, at->x, at->y, static_cast<int>(size->width),
            static_cast<int>(size->height),
            desktop_artefacts() / ("panel-" + GetParam().name + "-" + what + ".png")));
    }

    std::string display;
    testing::TempFolder folders;
};

TEST_P(PanelPictures, ListsTaskPageReviewAndFullScreen)
{
    run([&](shell::App app) {
        with_shared(app, [&](Shared& shared) { show_panel(app, shared); });
        shoot(app, "lists",
            fmt::format("$('list').querySelector('.row[data-id=\"{}\"]') && !$('suggest').hidden", hinted));

        // The hint's Yes reached with the keyboard, its focus ring whole.
        ASSERT_EQ(ask_panel(app,
                      fmt::format("document.querySelector('[data-key=\"check:{0}\"]').focus(); return key();",
                          hinted)),
            json(fmt::format("check:{}", hinted)).dump());
        ASSERT_TRUE(xdotool({ "key", "Tab" }));
        shoot(app, "looks-done-focus",
            "document.activeElement.matches('.hint button:focus-visible') && "
            "document.activeElement.textContent === 'Yes'");
        // The row's buttons, shown while the focus is in the row, leave a focused Yes in sight
        // and still take the focus that Tab moves on to.
        std::string const uncovered = R"(
          const shown = document.activeElement;
          const actions = shown.closest('.row').querySelector('.actions');
          const a = shown.getBoundingClientRect();
          const b = actions.getBoundingClientRect();
          const style = getComputedStyle(actions);
          return !(a.right > b.left && a.left < b.right && a.bottom > b.top && a.top < b.bottom)
            || style.opacity === '0' || style.visibility === 'hidden';)";
        EXPECT_EQ(ask_panel(app, uncovered), "true") << "the row's buttons cover the focused Yes";
        ASSERT_TRUE(xdotool({ "key", "Tab", "Tab" }));
        EXPECT_EQ(
            ask_panel(app,
                fmt::format(
                    "return await until(() => key() === 'bell:{}'"
                    " && getComputedStyle(document.activeElement.closest('.actions')).opacity === '1');",
                    hinted)),
            "true")
            << "Tab from No did not reach the row's shown buttons";

        shoot(app, "task-page",
            "!$('taskPage').hidden && document.querySelector('#taskPage .page-title')?.value === "
            "'Prepare the quarterly review slides'",
            "document.activeElement.blur();"
            "document.querySelector('#list .row [aria-label=\"Open the task\"]').click();");
        ASSERT_EQ(ask_panel(app,
                      "document.querySelector('#taskPage .back').click();"
                      "return await until(() => document.getElementById('taskPage').hidden);"),
            "true");

        with_shared(app, [&](Shared& shared) {
            shared.store.deliverables_preview = json { { "id", "pictures" }, { "subject", "Deliverables" },
                { "from", "Team lead <lead@example.com>" }, { "receivedAt", now_ms() },
                { "items", { "Slides for Monday", "Budget sheet for Q1", "Release notes draft" } },
                { "subs", { { "Ten slides", "Speaker notes" }, json::array(), json::array() } } };
            emit_panel_data(app, shared);
        });
        shoot(app, "review", "!$('review').hidden && $('review').textContent.includes('Slides for Monday')");

        with_shared(app, [&](Shared& shared) {
            shared.store.deliverables_preview = nullptr;
            set_maximized(app, shared, true);
        });
        // The page fills the monitor, which no window manager takes a part of here.
        shoot(app, "full-screen",
            "document.documentElement.classList.contains('full') && $('review').hidden"
            " && Math.abs(innerWidth - screen.width) <= 1 && Math.abs(innerHeight - screen.height) <= 1");
    });
}

INSTANTIATE_TEST_SUITE_P(Looks, PanelPictures,
    ::testing::Values(Look { "Light1x", "light", 1 }, Look { "Dark1x", "dark", 1 },
        Look { "Light2x", "light", 2 }, Look { "Dark2x", "dark", 2 }),
    [](auto const& info) { return info.param.name; });

} // namespace
} // namespace zelvo::test
