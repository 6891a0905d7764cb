/*
 * Registers menu, shortcut and second-start actions on an app and checks which of them run. The
 * first test calls the menu lookup directly and reads the results at once. The second raises the
 * events through the fixture's script, so the actions run on the pool and have to be awaited
 * before their record is read.
 */
#include "app/app_fixture.hpp"
#include "app/desktop_events.hpp"

#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

namespace zelvo {
namespace {

using testing::AppFixture;

TEST(DesktopEvents, WholeIdsComeBeforePrefixesAndOthersDoNothing)
{
    AppFixture fixture;
    auto app = fixture.app();
    std::mutex mutex;
    std::vector<std::string> ran;
    auto record = [&](std::string what) {
        // The text is copied into the action because the parameter ends with this call, while the
        // mutex and the list stay references to the test's locals.
        return [&, what](shell::App const&, std::string_view rest) {
            std::lock_guard lock(mutex);
            ran.push_back(what + "|" + std::string(rest));
        };
    };
    register_menu_prefix(app, "size:", record("size"));
    register_menu_item(app, "size:", record("whole"));
    register_menu_item(app, "open", record("open"));
    register_menu_item(app, "open", record("second")); // the first registration stays

    // "size:" fits both the whole id and the prefix and runs the whole one; "size:112" is left to
    // the prefix, which gets "112" as its rest.
    for (std::string id : { "open", "size:", "size:112", "Open", "siz", "" })
        run_menu_item(app, id);
    EXPECT_EQ(ran, (std::vector<std::string> { "open|", "whole|", "size|112" }));
    EXPECT_FALSE(run_menu_item(app, "quit"));
}

TEST(DesktopEvents, TheShellsEventsQueueTheRegisteredActions)
{
    AppFixture fixture;
    auto app = fixture.app();
    std::mutex mutex;
    std::vector<std::string> ran;
    auto record = [&](std::string what) {
        return [&, what](shell::App const&) {
            std::lock_guard lock(mutex);
            ran.push_back(what);
        };
    };
    shell::Shortcut const keys { .control = true, .alt = true, .key = "K" };
    register_shortcut(app, keys, record("shortcut"));
    register_second_start(app, record("second start"));
    register_menu_item(app, "open", [&](shell::App const&, std::string_view) { record("menu")(app); });
    for (auto const& shortcut : registered_shortcuts(app))
        ASSERT_TRUE(app.register_shortcut(shortcut));

    // The release adds no entry: one "shortcut" is expected from the two events.
    ASSERT_TRUE(fixture.script.press_shortcut(keys, shell::ShortcutState::released));
    ASSERT_TRUE(fixture.script.press_shortcut(keys, shell::ShortcutState::pressed));
    ASSERT_TRUE(fixture.script.second_start({ "--x" }, "/"));
    ASSERT_TRUE(fixture.script.choose_menu_item("open"));
    ASSERT_TRUE(fixture.script.choose_menu_item("nobody's"));
    fixture.application.reset(); // waits for the pool
    // The pool may finish the actions in any order, so sorting makes the comparison stable.
    std::ranges::sort(ran);
    EXPECT_EQ(ran, (std::vector<std::string> { "menu", "second start", "shortcut" }));
}

} // namespace
} // namespace zelvo
