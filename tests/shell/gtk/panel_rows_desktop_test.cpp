// The panel's rows in the real program on a desktop with a window manager,
// driven with the real pointer and keys: the keyboard focus after a row
// changes, the row's buttons under the pointer, and the add field and footer
// at the smallest height a screen allows.

#include "app/shared.hpp"
#include "app/window_refresh.hpp"
#include "bird_x11.hpp"
#include "desktop_support.hpp"
#include "os/child_process.hpp"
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

// Pads n with zeros to twelve digits, so 3 ends in 000000000003 and the id keeps the shape of a
// UUID.
std::string task_id(int n)
{
    return fmt::format("4b3c1d2e-0000-4000-8000-{:012}", n);
}

// One number drives the id, the position and the creation time, so tasks sort in the order of n.
// The time lies a minute back, plus n milliseconds.
Task task(int n, std::string title, std::string group = "tasks")
{
    Task t;
    t.id = task_id(n);
    t.title = std::move(title);
    t.group = std::move(group);
    t.position = n;
    t.created_at = now_ms() - 60000 + n;
    return t;
}

// A test calls start first, which brings up the desktop and writes the user data, and then run,
// which starts the program on that data and hands the driver a panel that is open, focused and
// drawn. The driver's keys and clicks are real ones, so they go wherever the desktop's focus and
// pointer are.
class PanelRowsDesktop : public ::testing::Test {
protected:
    // The screen size goes into the environment before the desktop starts. The function returns
    // void because GTEST_FAIL and the ASSERT macros leave it with a plain return.
    void start(std::string const& screen, std::function<void(Store&)> const& fill)
    {
        ::setenv("ZELVO_TEST_SCREEN", screen.c_str(), 1);
        if (auto missing = desktop_programs_missing())
            GTEST_FAIL() << *missing;
        if (auto missing = testing::missing_program({ "openbox" }))
            GTEST_FAIL() << *missing;
        auto failure = start_desktop_environment();
        ASSERT_FALSE(failure) << "the desktop did not start: " << *failure;
        // A second call to start in the same test keeps the window manager that already runs.
        if (!window_manager) {
            auto openbox = start_window_manager();
            ASSERT_TRUE(openbox) << openbox.error();
            window_manager = std::make_unique<SpawnedChild>(std::move(*openbox));
        }
        // The extra task is added after fill has run, because a fill such as four_tasks assigns
        // the whole list and would wipe out anything put there earlier.
        ASSERT_NO_FATAL_FAILURE(prepare_user_data(folders, [&](Store& store) {
            fill(store);
            store.tasks.push_back(answer_task());
        }));
    }

    // The scale given here must also be the one passed to screen_point, or the pointer lands
    // beside its target.
    void run(int scale, std::function<void(shell::App)> const& driver)
    {
        // Set before the program starts, as GTK reads the variable once per process.
        testing::ScopedEnv gdk_scale("GDK_SCALE", std::to_string(scale));
        run_program_in(folders.path(), [&](shell::App app) {
            {
                // The inner block ends the lock before the waiting starts; the drivers take it
                // again for themselves through stored.
                auto shared = shared_state(app).lock();
                show_panel(app, *shared);
            }
            ASSERT_TRUE(eventually(
                [&] {
                    // A missing window becomes an error value, so "no window yet", "the query
                    // failed" and "not focused" all just mean another try.
                    auto window = app.window("panel");
                    auto focused = window ? window->is_focused() : std::unexpected(std::string("none"));
                    return focused && *focused;
                },
                60s))
                << "the panel did not open with the focus";
            // The first render, seen by the page itself.
            ASSERT_EQ(
                ask_panel(app, "return await until(() => document.querySelector('#list .row') !== null);"),
                "true")
                << "the page never answered";
            driver(app);
        });
    }

    // Finds the task by id and returns what read takes from it, all under the lock. An unknown id
    // gives nullopt, which equals neither true nor false, so a check such as "== false" after an
    // undo also proves that the task is still in the store.
    template<typename Read>
    static auto stored(shell::App const& app, std::string const& id, Read read)
        -> std::optional<decltype(read(std::declval<Task const&>()))>
    {
        auto shared = shared_state(app).lock();
        for (auto const& t : shared->store.tasks)
            if (t.id == id)
                return read(t);
        return std::nullopt;
    }

    // A point of the page (CSS pixels from its top-left) on the screen.
    static std::vector<std::string> screen_point(shell::App const& app, int scale, json const& at)
    {
        // Page coordinates count from the inside of the window's frame, hence the inner position.
        // With the window's inside at (100, 60) and scale 2, the page point [150, 40.5] becomes
        // (400, 141).
        auto window = app.window("panel");
        auto inner = window ? window->inner_position() : std::unexpected(std::string("none"));
        // Takes just a pair of numbers; a page that answered with a text, or a window that is
        // gone, gives the screen's corner.
        if (!inner || !at.is_array() || at.size() != 2)
            return { "0", "0" };
        return { std::to_string(inner->x + static_cast<int>(at[0].get<double>() * scale)),
            std::to_string(inner->y + static_cast<int>(at[1].get<double>() * scale)) };
    }

    // Held by the fixture, since a local in start would be destroyed before the program runs.
    std::unique_ptr<SpawnedChild> window_manager;
    testing::TempFolder folders;
};

// Replaces the whole list. The focus checks rely on this order: Beta follows Alpha, and Delta
// follows Gamma.
void four_tasks(Store& store)
{
    store.tasks = { task(1, "Alpha"), task(2, "Beta"), task(3, "Gamma"), task(4, "Delta") };
}

// Walks one list through complete, undo, rename, delete and undo, so each part starts from what
// the one before left. Answers from ask_panel arrive as JSON text, which is why an expected string
// is compared through json(...).dump(), quotes included.
TEST_F(PanelRowsDesktop, KeyboardFocusStaysWithTheChangedRowOrItsNeighbour)
{
    start("1920x1080", four_tasks);
    run(1, [&](shell::App app) {
        auto const alpha = task_id(1);
        auto const beta = task_id(2);
        auto const gamma = task_id(3);
        auto const is_done = [](Task const& t) { return t.done; };
        // Gives a JavaScript expression, not an element. The page evaluates it afresh on each try,
        // so it still finds the row after a redraw has replaced the element.
        auto const row_of = [](std::string const& id) {
            return fmt::format("document.querySelector('#list .row[data-id=\"{}\"]')", id);
        };

        // Complete: Space starts it, a second Space within the window keeps the task open.
        ASSERT_EQ(ask_panel(app,
                      fmt::format(
                          "document.querySelector('[data-key=\"check:{}\"]').focus(); return key();", alpha)),
            json(fmt::format("check:{}", alpha)).dump());
        ASSERT_TRUE(xdotool({ "key", "space" }));
        EXPECT_EQ(
            ask_panel(app,
                fmt::format("await until(() => {0} && {0}.classList.contains('completing')); return key();",
                    row_of(alpha))),
            json(fmt::format("check:{}", alpha)).dump())
            << "the check lost the focus when the row started completing";
        ASSERT_TRUE(xdotool({ "key", "space" }));
        // The wait also ends if the row disappears, so the answer carries two facts: whether the
        // row is still there and what has the focus. Success is [true, "check:<id>"].
        EXPECT_EQ(ask_panel(app,
                      fmt::format("await until(() => !{0} || !{0}.classList.contains('completing'));"
                                  "return [!!{0}, key()];",
                          row_of(alpha))),
            json({ true, fmt::format("check:{}", alpha) }).dump())
            << "the second Space did not keep the task open";

        // Completed, the row leaves; the focus goes to the next row and Ctrl+Z undoes.
        ASSERT_TRUE(xdotool({ "key", "space" }));
        // Completion is judged in the store, because the row's completing look comes first and can
        // still be called back, as the second Space has just shown.
        ASSERT_TRUE(eventually([&] { return stored(app, alpha, is_done) == true; }))
            << "the third Space did not complete the task";
        // Undo shows once the page has the answer; the row has gone by then or soon after.
        EXPECT_EQ(
            ask_panel(app,
                fmt::format(
                    "await until(() => !{0} && document.querySelector('#toast:not([hidden]) .toast-undo'));"
                    "return key();",
                    row_of(alpha))),
            json(fmt::format("check:{}", beta)).dump())
            << "the completed row's neighbour did not take the focus";
        // Sent to the page as a whole, with the focus on Beta's check, so it also shows that the
        // undo does not depend on the focused row.
        ASSERT_TRUE(xdotool({ "key", "ctrl+z" }));
        EXPECT_TRUE(eventually([&] { return stored(app, alpha, is_done) == false; }))
            << "Ctrl+Z did not reach the toast's Undo";

        // Rename: Enter saves and the focus stays on the renamed row.
        ASSERT_EQ(ask_panel(app,
                      fmt::format("{}.querySelector('.title').dispatchEvent(new MouseEvent('dblclick', "
                                  "{{ bubbles: true }})); return await until(() => key() === 'rename:{}');",
                          row_of(beta), beta)),
            "true");
        // End puts the caret behind the old title, so the typed text extends "Beta" to "Beta now"
        // wherever the caret or selection was.
        ASSERT_TRUE(xdotool({ "key", "End" }));
        ASSERT_TRUE(xdotool({ "type", " now" }));
        ASSERT_TRUE(xdotool({ "key", "Return" }));
        ASSERT_TRUE(eventually([&] {
            return stored(app, beta, [](Task const& t) { return t.title; }) == "Beta now";
        })) << "the rename was not saved";
        // The store can have the new title before the page has redrawn the row, so the focus is
        // read after the row shows it.
        EXPECT_EQ(
            ask_panel(app,
                fmt::format(
                    "await until(() => {}.querySelector('.title').textContent === 'Beta now'); return key();",
                    row_of(beta))),
            json(fmt::format("check:{}", beta)).dump())
            << "the renamed row lost the focus";

        // Remove: Tab reaches the row's Delete, and the neighbour's Delete then takes the focus.
        ASSERT_EQ(ask_panel(app,
                      fmt::format(
                          "document.querySelector('[data-key=\"check:{}\"]').focus(); return key();", gamma)),
            json(fmt::format("check:{}", gamma)).dump());
        // The count depends on the row's tab order: another control that takes the focus between
        // the check and Delete would need another Tab here.
        ASSERT_TRUE(xdotool({ "key", "Tab", "Tab", "Tab", "Tab" }));
        ASSERT_EQ(
            ask_panel(app, fmt::format("return await until(() => key() === 'delete:{}');", gamma)), "true")
            << "four Tabs from the check did not reach Delete";
        ASSERT_TRUE(xdotool({ "key", "Return" }));
        // Deleting sets deleted_at and leaves the task in the list, so the read gives true and not
        // nullopt, and the undo below can clear it again.
        ASSERT_TRUE(eventually([&] {
            return stored(app, gamma, [](Task const& t) { return t.deleted_at.has_value(); }) == true;
        })) << "Enter on Delete did not delete";
        // Delta is the next row after Gamma. The focus moves to its Delete, the same control that
        // was used, whereas completing Alpha moved it to Beta's check.
        EXPECT_EQ(
            ask_panel(app,
                fmt::format(
                    "await until(() => !{0} && document.querySelector('#toast:not([hidden]) .toast-undo'));"
                    "return key();",
                    row_of(gamma))),
            json(fmt::format("delete:{}", task_id(4))).dump())
            << "the deleted row's neighbour did not take the focus";
        ASSERT_TRUE(xdotool({ "key", "ctrl+z" }));
        EXPECT_TRUE(eventually([&] {
            return stored(app, gamma, [](Task const& t) { return t.deleted_at.has_value(); }) == false;
        })) << "Ctrl+Z did not restore the deleted task";
    });
}

// A button of a row, once the pointer over the row shows it: its centre in page pixels.
std::string const shown_button = R"(
  const row = document.querySelector('#list .row[data-id="ROW"]');
  const shown = await until(() => {
    const button = row && row.querySelector('[data-key="KEY"]');
    return button && getComputedStyle(button.closest('.actions')).visibility === 'visible' ? button : null;
  });
  if (!shown) return 'hidden';
  const box = shown.getBoundingClientRect();
  return [box.left + box.width / 2, box.top + box.height / 2];
)";

// Plain replacement spares the script the doubled braces that fmt would need. The search minds
// case, so the script's own "row" is left alone. Only the first ROW and the first KEY are
// replaced, and a text without one of them makes replace throw out_of_range.
std::string fill_in(std::string text, std::string const& row, std::string const& key)
{
    text.replace(text.find("ROW"), 3, row);
    text.replace(text.find("KEY"), 3, key);
    return text;
}

// Uses Beta's row for the bell, open, plus and delete buttons in turn. Each part closes what it
// opened before the next one hovers, and delete comes last because it takes the row away.
TEST_F(PanelRowsDesktop, EachRowButtonShowsUnderThePointerAndWorks)
{
    start("1920x1080", four_tasks);
    run(1, [&](shell::App app) {
        auto const beta = task_id(2);
        // Works in two moves: the pointer first rests on the row so that its buttons appear, then
        // goes to the centre the page reports for the wanted one. It returns a bool because an
        // ASSERT inside would need a void function; the callers assert on the result.
        auto const hover_and_click = [&](std::string const& kind) {
            auto row = json::parse(ask_panel(app,
                fmt::format(R"(
              const box = document.querySelector('#list .row[data-id="{}"]').getBoundingClientRect();
              return [box.left + box.width / 3, box.top + box.height / 2];)",
                    beta)));
            auto at = screen_point(app, 1, row);
            if (!xdotool({ "mousemove", at[0], at[1] }))
                return false;
            // The page answers with a pair of coordinates, or with the text 'hidden' when the
            // button never became visible, so the type of the answer tells the two apart.
            auto answer
                = json::parse(ask_panel(app, fill_in(shown_button, beta, fmt::format("{}:{}", kind, beta))));
            if (!answer.is_array()) {
                ADD_FAILURE() << "the " << kind << " button did not show under the pointer";
                return false;
            }
            auto button = screen_point(app, 1, answer);
            return xdotool({ "mousemove", button[0], button[1], "click", "1" });
        };

        ASSERT_TRUE(hover_and_click("bell"));
        EXPECT_EQ(
            ask_panel(app, "return await until(() => document.querySelector('#list .picker-row') !== null);"),
            "true")
            << "the bell did not open the reminder picker";
        ASSERT_TRUE(xdotool({ "key", "Escape" }));
        // Waits for the picker to go before the next hover, which measures the row's place anew.
        ASSERT_EQ(
            ask_panel(app, "return await until(() => document.querySelector('#list .picker-row') === null);"),
            "true");

        ASSERT_TRUE(hover_and_click("open"));
        EXPECT_EQ(ask_panel(app,
                      "return await until(() => !document.getElementById('taskPage').hidden"
                      " && document.querySelector('#taskPage .page-title')?.value === 'Beta');"),
            "true")
            << "Open the task did not show its page";
        ASSERT_TRUE(xdotool({ "key", "Escape" }));
        ASSERT_EQ(
            ask_panel(app, "return await until(() => document.getElementById('taskPage').hidden);"), "true");

        ASSERT_TRUE(hover_and_click("plus"));
        EXPECT_EQ(ask_panel(app, fmt::format("return await until(() => key() === 'sub:{}');", beta)), "true")
            << "+ did not open the sub-item box with the focus";
        ASSERT_TRUE(xdotool({ "type", "Call the caterer" }));
        ASSERT_TRUE(xdotool({ "key", "Return" }));
        // Both the parent and the title must match, so an item added at the top level does not
        // pass. The lock is taken anew for each try and released between them.
        EXPECT_TRUE(eventually([&] {
            auto shared = shared_state(app).lock();
            return std::ranges::any_of(shared->store.tasks,
                [&](Task const& t) { return t.parent_id == beta && t.title == "Call the caterer"; });
        })) << "the sub-item was not added under the row";
        ASSERT_TRUE(xdotool({ "key", "Escape" }));

        ASSERT_TRUE(hover_and_click("delete"));
        EXPECT_TRUE(eventually([&] {
            return stored(app, beta, [](Task const& t) { return t.deleted_at.has_value(); }) == true;
        })) << "x did not delete the task";
    });
}

// At the smallest height of a 1280x800 screen at scale 2, with the suggestion strip and a
// review card shown, the add field and the footer stay whole, the footer's texts are not cut,
// the strip keeps to its three slim lines and the list scrolls.
TEST_F(PanelRowsDesktop, AddFieldAndFooterStayWholeAtTheSmallestHeight)
{
    // At scale 2 this screen leaves the page 640 by 400 CSS pixels. Fifteen items make the list
    // longer than its space, and the one suggestion brings up the strip.
    start("1280x800", [](Store& store) {
        store.settings.group = "weekly";
        for (int n = 1; n <= 15; ++n)
            store.tasks.push_back(task(n, fmt::format("Delivery item number {}", n), "weekly"));
        auto suggestion = task(20, "Fix the login bug on staging", "suggested");
        suggestion.source = "jira";
        suggestion.reason = "Assigned to you";
        store.tasks.push_back(suggestion);
    });
    run(2, [&](shell::App app) {
        {
            // The preview is set in the running program, and emit_panel_data then sends it to the
            // page. The lists in subs go with items by index: the first item has two sub-items,
            // the others have empty lists.
            auto shared = shared_state(app).lock();
            shared->store.deliverables_preview = json { { "id", "small" }, { "subject", "Deliverables" },
                { "from", "Team lead <lead@example.com>" }, { "receivedAt", now_ms() },
                { "items", { "Slides for Monday", "Budget sheet for Q1", "Release notes draft" } },
                { "subs", { { "Ten slides", "Speaker notes" }, json::array(), json::array() } } };
            emit_panel_data(app, *shared);
        }
        // Two animation frames pass before measuring, so the layout with the strip and the card
        // has settled. The slack of half a pixel or one pixel absorbs fractional boxes and the
        // rounding of the scroll sizes.
        auto measured = json::parse(ask_panel(app, R"(
          const $ = (id) => document.getElementById(id);
          const shown = await until(() => !$('suggest').hidden && !$('review').hidden
            && $('review').textContent.includes('New deliverables'));
          if (!shown) return 'the strip and the card did not show';
          await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
          const add = $('add').getBoundingClientRect();
          const input = $('addInput').getBoundingClientRect();
          const foot = $('foot').getBoundingClientRect();
          const list = $('list');
          const box = list.getBoundingClientRect();
          return {
            addWhole: add.top >= box.bottom - 0.5 && input.height >= 24 && input.bottom <= add.bottom + 0.5,
            addAboveFooter: add.bottom <= foot.top + 0.5,
            footerInside: foot.bottom <= innerHeight + 0.5 && foot.height >= 30,
            footerScrollsNot: $('foot').scrollHeight <= $('foot').clientHeight + 1,
            listShowsRows: list.clientHeight >= 30,
            listScrolls: list.scrollHeight > list.clientHeight,
            footerTextsWhole: [$('status'), document.querySelector('#sourcesBtn .foot-text')].every((text) => text
              && text.scrollHeight <= text.clientHeight + 1 && text.scrollWidth <= text.clientWidth + 1),
            stripSlim: $('suggest').getBoundingClientRect().height <= 80,
            height: innerHeight,
          };)"));
        // The picture is taken before the measurements are judged, so a failing run leaves one to
        // look at too.
        auto window = app.window("panel");
        ASSERT_TRUE(window);
        auto at = window->outer_position();
        auto size = window->outer_size();
        ASSERT_TRUE(at && size);
        EXPECT_TRUE(save_screen_png(std::getenv("DISPLAY"), at->x, at->y, static_cast<int>(size->width),
            static_cast<int>(size->height), desktop_artefacts() / "panel-smallest-height.png"));
        // A text in place of an object means that the strip or the card never showed; it is
        // printed as the reason.
        ASSERT_TRUE(measured.is_object()) << measured;
        // EXPECT lets the loop go on, so one run names each fact that fails, along with the
        // panel's height.
        for (auto const* fact : { "addWhole", "addAboveFooter", "footerInside", "footerScrollsNot",
                 "listShowsRows", "listScrolls", "footerTextsWhole", "stripSlim" })
            EXPECT_EQ(measured[fact], true) << fact << " at a panel " << measured["height"] << " px tall";
    });
}

} // namespace
} // namespace zelvo::test
