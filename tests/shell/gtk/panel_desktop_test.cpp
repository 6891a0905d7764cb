// Pictures of the panel in the real program on a desktop, for people to look
// at: the lists, the task page, a Deliverables review and full screen, in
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
#include <gtest/gtest.h>
#include <thread>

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

    // The panel window as it stands on the screen.
    void shoot(shell::App const& app, std::string const& what)
    {
        std::this_thread::sleep_for(1500ms); // the page renders and the birds load
        auto window = app.window("panel");
        ASSERT_TRUE(window);
        auto at = window->outer_position();
        auto size = window->outer_size();
        ASSERT_TRUE(at && size);
        EXPECT_TRUE(save_screen_png(display, at->x, at->y, static_cast<int>(size->width),
            static_cast<int>(size->height),
            desktop_artefacts() / ("panel-" + GetParam().name + "-" + what + ".png")));
    }

    void page_script(shell::App const& app, std::string script)
    {
        auto window = app.window("panel");
        ASSERT_TRUE(window);
        EXPECT_TRUE(window->eval(std::move(script)));
    }

    std::string display;
    testing::TempFolder folders;
};

TEST_P(PanelPictures, ListsTaskPageReviewAndFullScreen)
{
    run([&](shell::App app) {
        with_shared(app, [&](Shared& shared) { show_panel(app, shared); });
        ASSERT_TRUE(eventually([&] { return app.window("panel").has_value(); }, 20s));
        std::this_thread::sleep_for(2s);
        shoot(app, "lists");

        page_script(app, "document.querySelector('#list .row [aria-label=\"Open the task\"]').click()");
        shoot(app, "task-page");
        page_script(app, "document.querySelector('#taskPage .back').click()");

        with_shared(app, [&](Shared& shared) {
            shared.store.deliverables_preview = json { { "id", "pictures" }, { "subject", "Deliverables" },
                { "from", "Team lead <lead@example.com>" }, { "receivedAt", now_ms() },
                { "items", { "Slides for Monday", "Budget sheet for Q1", "Release notes draft" } },
                { "subs", { { "Ten slides", "Speaker notes" }, json::array(), json::array() } } };
            emit_panel_data(app, shared);
        });
        shoot(app, "review");

        with_shared(app, [&](Shared& shared) {
            shared.store.deliverables_preview = nullptr;
            set_maximized(app, shared, true);
        });
        shoot(app, "full-screen");
    });
}

INSTANTIATE_TEST_SUITE_P(Looks, PanelPictures,
    ::testing::Values(Look { "Light1x", "light", 1 }, Look { "Dark1x", "dark", 1 },
        Look { "Light2x", "light", 2 }, Look { "Dark2x", "dark", 2 }),
    [](auto const& info) { return info.param.name; });

} // namespace
} // namespace zelvo::test
