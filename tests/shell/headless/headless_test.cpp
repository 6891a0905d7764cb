/*
 * Drives the application core in process, with HeadlessBackend in place of a desktop. The fixture
 * builds an Application on the backend, and HeadlessScript plays the outside world: it sets
 * monitors and themes, makes named calls fail, sends tray, menu and shortcut input and reads the
 * log. Window commands are queued, so a test calls script.sync before it looks at the log or at
 * the scripted state, while a question asked of a window already reflects the commands before it.
 */
#include "shell/app.hpp"
#include "shell/headless/headless_script.hpp"

#include <gtest/gtest.h>

namespace zelvo::shell {
namespace {

using nlohmann::json;

struct Fixture : ::testing::Test {
    // Shared with the application through build. script refers to the same object, so backend must
    // be declared before it.
    std::shared_ptr<HeadlessBackend> backend { std::make_shared<HeadlessBackend>() };
    HeadlessScript script { *backend };
    std::unique_ptr<Application> application;
    std::vector<std::string> handled;

    // Must run before app or open, which use application. ASSERT_TRUE leaves just this function on
    // failure, not the test that called it.
    void build(AppBuilder builder = {})
    {
        builder.services(backend->services());
        auto built = builder.build(backend);
        ASSERT_TRUE(built) << built.error();
        application = std::move(*built);
    }
    App app() const { return application->handle(); }

    Window open(std::string label)
    {
        WindowOptions options;
        options.label = label;
        options.page = label + ".html";
        // A logical size: at scale 1.5 it becomes 150 x 75 physical pixels.
        options.inner_size = { 100, 50 };
        options.visible = false;
        auto window = app().create_window(options);
        EXPECT_TRUE(window);
        return *window;
    }
};

// The loops cover what is listed here, so a new WindowQuestion has to be added by hand.
constexpr WindowQuestion all_questions[] = { WindowQuestion::is_visible, WindowQuestion::is_focused,
    WindowQuestion::is_minimized, WindowQuestion::outer_position, WindowQuestion::inner_position,
    WindowQuestion::outer_size, WindowQuestion::inner_size, WindowQuestion::scale_factor, WindowQuestion::url,
    WindowQuestion::theme };

TEST_F(Fixture, EveryWindowQuestionCanBeMadeToFail)
{
    build();
    Window avatar = open("avatar");
    Window panel = open("panel");
    for (WindowQuestion failing : all_questions) {
        std::string name(question_name(failing));
        SCOPED_TRACE(name);
        EXPECT_EQ(question_from_name(name), failing);
        // One question fails for one window: the other questions to avatar and the same one to
        // panel must still be answered.
        script.fail(name, "avatar");
        for (WindowQuestion question : all_questions) {
            auto answer = avatar.ask(question);
            if (question == failing) {
                ASSERT_FALSE(answer);
                EXPECT_EQ(answer.error(), "Headless failure: " + name);
            } else {
                EXPECT_TRUE(answer) << question_name(question);
            }
            EXPECT_TRUE(panel.ask(question));
        }
        // Lifts the failure again; otherwise the next round would find two failing questions.
        script.fail(name, "avatar", false);
    }
    // The name "questions" stands for the whole group, again for one window only.
    script.fail("questions", "panel");
    for (WindowQuestion question : all_questions) {
        EXPECT_FALSE(panel.ask(question));
        EXPECT_TRUE(avatar.ask(question));
    }
}

TEST_F(Fixture, AnswersFollowTheCommandsAndTheScriptedDesktop)
{
    build();
    // Set before the window opens, so that its size is worked out with this scale.
    script.set_monitors({ Monitor { "HiDPI", { 0, 0, 3000, 2000 }, { 0, 0, 3000, 1940 }, 1.5 } }, 0);
    Window panel = open("panel");
    EXPECT_EQ(panel.scale_factor(), 1.5);
    EXPECT_EQ(panel.inner_size(), (PhysicalSize { 150, 75 }));
    EXPECT_EQ(panel.url(), "zelvo://localhost/panel.html");
    // Sizes set here are physical, so 570 x 840 comes back as it is, without the factor 1.5.
    ASSERT_TRUE(panel.set_size({ 570, 840 }));
    ASSERT_TRUE(panel.set_position({ -5, 7 }));
    ASSERT_TRUE(panel.hide());
    EXPECT_EQ(panel.outer_size(), (PhysicalSize { 570, 840 }));
    EXPECT_EQ(panel.inner_position(), (PhysicalPosition { -5, 7 }));
    EXPECT_EQ(panel.is_visible(), false);
    EXPECT_EQ(panel.is_focused(), false);
    ASSERT_TRUE(panel.set_theme(Theme::dark));
    EXPECT_EQ(panel.theme(), Theme::dark);
    script.set_system_theme(Theme::dark);
    // Without a theme of its own the window follows the desktop, scripted as dark just before.
    ASSERT_TRUE(panel.set_theme(std::nullopt));
    EXPECT_EQ(panel.theme(), Theme::dark);
}

TEST_F(Fixture, TheLogShowsWindowsOperationsEventsAndScripts)
{
    build();
    Window avatar = open("avatar");
    // Drops whatever the setup logged, so that the log can be compared as a whole.
    script.clear_log();
    ASSERT_TRUE(avatar.set_position({ 1708, 858 }));
    ASSERT_TRUE(avatar.set_ignore_cursor_events(true));
    ASSERT_TRUE(app().emit_to("avatar", "zelvo:update", { { "state", "idle" } }));
    ASSERT_TRUE(avatar.eval("window.zelvoBubble && window.zelvoBubble.reveal(\"Hi\", 3)"));
    ASSERT_TRUE(avatar.popup_menu(
        { menu_item("fetch", "Fetch now"), menu_separator(), menu_item("quit", "Quit Zelvo") }));
    script.sync(); // the commands above are queued; let them through first
    // Set after the sync, because a failure set earlier would also hit the commands still in the
    // queue.
    script.fail("commands", "avatar");
    EXPECT_TRUE(avatar.show()); // queued; the failure shows in the log only
    script.sync();
    // The entries come in the order of the calls. A failed command is logged too, with an added
    // "error".
    std::vector<json> expected {
        { { "type", "window" }, { "window", "avatar" }, { "op", "set-position" }, { "x", 1708 },
            { "y", 858 } },
        { { "type", "window" }, { "window", "avatar" }, { "op", "set-ignore-cursor-events" },
            { "ignore", true } },
        { { "type", "emit" }, { "window", "avatar" }, { "event", "zelvo:update" },
            { "payload", { { "state", "idle" } } } },
        { { "type", "eval" }, { "window", "avatar" },
            { "script", "window.zelvoBubble && window.zelvoBubble.reveal(\"Hi\", 3)" } },
        { { "type", "popup-menu" }, { "window", "avatar" },
            { "menu",
                json::array({ { { "kind", "item" }, { "id", "fetch" }, { "label", "Fetch now" },
                                  { "enabled", true } },
                    { { "kind", "separator" } },
                    { { "kind", "item" }, { "id", "quit" }, { "label", "Quit Zelvo" },
                        { "enabled", true } } }) } },
        { { "type", "window" }, { "window", "avatar" }, { "op", "show" },
            { "error", "Headless failure: commands" } },
    };
    EXPECT_EQ(script.log(), expected);
    EXPECT_TRUE(script.window("avatar")->ignore_cursor_events);
    // open made the window hidden, and the failed show left it so.
    EXPECT_FALSE(script.window("avatar")->visible);
}

TEST_F(Fixture, TrayMenuShortcutAndSecondStartReachTheirHandlers)
{
    AppBuilder builder;
    builder.on_menu_event([this](App const&, std::string const& id) { handled.push_back("menu " + id); });
    builder.on_shortcut([this](App const&, Shortcut const& shortcut, ShortcutState state) {
        handled.push_back(
            shortcut_text(shortcut) + (state == ShortcutState::pressed ? " pressed" : " released"));
    });
    builder.on_second_start([this](App const&, std::vector<std::string> const& args, std::string const& dir) {
        handled.push_back("second " + std::to_string(args.size()) + " " + dir);
    });
    build(std::move(builder));

    TrayOptions options;
    options.id = "main";
    options.tooltip = "Zelvo";
    // 64 x 64 pixels of four bytes each, 16384 bytes in all.
    options.icon = Image { 64, 64, std::vector<uint8_t>(64 * 64 * 4) };
    options.menu = { menu_item("open", "Open Zelvo") };
    options.menu_on_left_click = false;
    // Events other than clicks are passed over, so they leave nothing in handled.
    options.on_event = [this](TrayEvent const& event) {
        if (auto* click = std::get_if<TrayClick>(&event))
            handled.push_back(click->button == MouseButton::left ? "left click" : "other click");
    };
    auto tray = app().create_tray(options);
    ASSERT_TRUE(tray);
    EXPECT_FALSE(app().create_tray(options));
    ASSERT_TRUE(tray->set_menu({ check_item("presentation", "Presentation mode (hide Zelvo)", true) }));
    // The menu change is queued, so it must be carried out before the tray is read.
    script.sync();
    EXPECT_EQ(script.tray("main")->menu.at(0).checked, true);

    Shortcut panel_shortcut { .control = true, .alt = true, .key = "K" };
    // Refused before registration, and the list compared below shows that the handler was not
    // called either.
    EXPECT_FALSE(script.press_shortcut(panel_shortcut, ShortcutState::pressed));
    ASSERT_TRUE(app().register_shortcut(panel_shortcut));
    ASSERT_TRUE(script.send_tray_event("main", TrayClick { MouseButton::left, ButtonState::up, {} }));
    // The id "quit" is in no menu set here; it goes to the menu handler all the same.
    ASSERT_TRUE(script.choose_menu_item("quit"));
    ASSERT_TRUE(script.press_shortcut(panel_shortcut, ShortcutState::pressed));
    ASSERT_TRUE(script.second_start({ "--x", "y" }, "/tmp"));
    EXPECT_FALSE(script.send_tray_event("other", TrayEnter {}));
    EXPECT_EQ(handled,
        (std::vector<std::string> { "left click", "menu quit", "Ctrl+Alt+K pressed", "second 2 /tmp" }));

    // The next shortcut uses another key, so the refusal comes from this failure and not from a
    // shortcut already taken.
    script.fail("shortcut");
    EXPECT_FALSE(app().register_shortcut({ .control = true, .key = "J" }));
}

TEST(Shortcuts, TextRoundTripsAndBadTextIsRefused)
{
    // Modifiers are read whatever their letter case, and the key is stored in upper case, which
    // gives the one spelling shortcut_text writes.
    auto parsed = parse_shortcut("ctrl+ALT+k");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, (Shortcut { .control = true, .alt = true, .key = "K" }));
    EXPECT_EQ(shortcut_text(*parsed), "Ctrl+Alt+K");
    // A repeated modifier, an unknown one and a missing key are each refused.
    EXPECT_FALSE(parse_shortcut("Ctrl+Ctrl+K"));
    EXPECT_FALSE(parse_shortcut("Hyper+K"));
    EXPECT_FALSE(parse_shortcut("Ctrl+"));
}

} // namespace
} // namespace zelvo::shell
