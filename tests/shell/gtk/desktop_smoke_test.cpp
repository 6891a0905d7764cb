// The desktop shell for real: GTK and WebKitGTK under a private Xvfb with a
// compositor, the test pages served from the application's scheme.

#include "bird_x11.hpp"
#include "desktop_support.hpp"
#include "os/child_process.hpp"
#include "os/log.hpp"
#include "shell/gtk/desktop_backend.hpp"

#include <cstdlib>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace zelvo::test {
namespace {

// Waits until another top-level than `before` takes the clicks at (x, y),
// nudging the pointer a pixel each look so that the server looks again.
bool under_the_pointer_changes(std::string const& display, int x, int y, unsigned long before)
{
    int nudge = 0;
    // The counter makes the pointer alternate between x + 1 and x, so each look is a real move. It
    // may rest on either pixel afterwards, and callers that click name their own position.
    return eventually([&] {
        (void)xdotool({ "mousemove", std::to_string(x + (++nudge % 2)), std::to_string(y) });
        // A failed query counts as no change and is tried again. The root window, reported as 0,
        // does count as a change when `before` was a window.
        auto const under = window_under_pointer(display);
        return under && *under != before;
    });
}

using shell::App;
using shell::WindowOptions;

// probe: main only; report and listening: every window of the tests.
shell::AccessList test_access()
{
    // The pair names a command and the one window label that may call it. The refusal test depends
    // on "other" being absent here for probe, while its right to report lets the page tell of the
    // refusal.
    shell::AccessList list { { "probe", "main" } };
    for (char const* window : { "main", "other", "below", "top" }) {
        list.push_back({ "report", window });
        list.push_back({ std::string(shell::listen_command), window });
        list.push_back({ std::string(shell::unlisten_command), window });
    }
    return list;
}

WindowOptions page_window(std::string label, std::string role, shell::LogicalSize size = { 240, 160 })
{
    WindowOptions options;
    options.label = std::move(label);
    options.page = "smoke.html?role=" + role;
    // Built from options.label because label has been moved from by now. The title, such as "Zelvo
    // smoke main", is how x_window_info finds the window, so labels must differ within a test.
    options.title = "Zelvo smoke " + options.label;
    options.inner_size = size;
    options.decorations = false;
    // Windows do not ask for the focus when they open; the tests here drive them with the pointer,
    // a global shortcut or calls.
    options.focused = false;
    return options;
}

// All page reports share one command, so the key in the arguments tells them apart: answer, error,
// event, location or pressed.
bool is_report(RecordedCall const& call, std::string const& window, std::string const& key)
{
    return call.command == "report" && call.window == window && call.args.contains(key);
}

// googletest makes a new fixture for each test, so every test starts with an empty call log and
// builds its own application.
class DesktopShell : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A missing program fails the test instead of skipping it. A fatal failure in SetUp also
        // keeps the test body from running, so the bodies may count on a started desktop.
        if (auto missing = desktop_programs_missing())
            GTEST_FAIL() << *missing;
        auto failure = start_desktop_environment();
        ASSERT_FALSE(failure) << "the desktop did not start: " << *failure;
    }

    // The builder of the test application: test pages, test access list, calls
    // logged, and exit requests without a code refused as the program does.
    shell::AppBuilder builder()
    {
        shell::AppBuilder builder;
        builder.assets(test_pages())
            .access_list(test_access())
            .on_page_call(test_page_handler(log))
            .on_run_event([](App const&, shell::RunEvent& event) {
                // get_if gives null for the other run events, which pass untouched. Only an exit
                // request that carries a code goes through, so a test can go on after its last
                // window is gone.
                if (auto* request = std::get_if<shell::ExitRequested>(&event); request && !request->code)
                    request->prevent();
            });
        return builder;
    }

    // ASSERT macros need a function that returns void, so problems are recorded with EXPECT and
    // signalled by a null result, which each test has to assert on. The error text is evaluated
    // only when the check fails, since a success holds no error.
    std::unique_ptr<shell::Application> build(
        shell::AppBuilder& builder, std::optional<shell::gtk::InstanceListener> instance = std::nullopt)
    {
        auto backend = shell::gtk::make_desktop_backend(std::move(instance));
        EXPECT_TRUE(backend) << backend.error();
        if (!backend)
            return nullptr;
        auto application = builder.build(*backend);
        EXPECT_TRUE(application) << application.error();
        return application ? std::move(*application) : nullptr;
    }

    // Shared with the page handler that builder() installs: pages write into it through their
    // calls, and the tests wait on it.
    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
};

// Compares two views of the same window: what the X server says and what the shell's own getters
// return.
TEST_F(DesktopShell, WindowMapsAtTheRequestedSizeAndPosition)
{
    auto b = builder();
    auto application = build(b);
    ASSERT_TRUE(application);
    run_with_driver(*application, [&](App app) {
        auto options = page_window("main", "main", { 300, 200 });
        // Created hidden so that the position is set before the first mapping; the window then
        // appears at (140, 90) without a visible jump.
        options.visible = false;
        auto window = app.create_window(options);
        ASSERT_TRUE(window) << window.error();
        ASSERT_TRUE(window->set_position({ 140, 90 }));
        ASSERT_TRUE(window->show());
        std::optional<XWindowInfo> info;
        // Mapping and moving happen asynchronously in the server, so the state is polled. The last
        // look stays in `info` for the size checks, and the assertion after the loop guards
        // against there being none.
        EXPECT_TRUE(eventually([&] {
            info = x_window_info("Zelvo smoke main");
            return info && info->viewable && info->x == 140 && info->y == 90;
        })) << "the window did not map at (140, 90)";
        ASSERT_TRUE(info);
        EXPECT_EQ(info->width, 300);
        EXPECT_EQ(info->height, 200);
        EXPECT_EQ(window->outer_position(), (shell::PhysicalPosition { 140, 90 }));
        EXPECT_EQ(window->inner_size(), (shell::PhysicalSize { 300, 200 }));
        EXPECT_EQ(window->is_visible(), true);
        // At a scale of 1.0 logical and physical units agree, which is why the requested 300 x 200
        // can be compared directly with physical sizes.
        EXPECT_EQ(window->scale_factor(), 1.0);

        ASSERT_TRUE(window->set_size({ 320, 240 }));
        EXPECT_TRUE(eventually([&] {
            info = x_window_info("Zelvo smoke main");
            return info && info->width == 320 && info->height == 240;
        })) << "the window did not take the new size";
    });
}

// The counters are atomic because the event handler and the polling driver may run on different
// threads.
TEST_F(DesktopShell, CloseRequestCanBeCancelledAndOtherwiseDestroysTheWindow)
{
    std::atomic<int> close_requests { 0 };
    std::atomic<int> destroyed { 0 };
    auto b = builder();
    auto application = build(b);
    ASSERT_TRUE(application);
    run_with_driver(*application, [&](App app) {
        auto options = page_window("main", "main");
        options.on_event = [&](shell::WindowEvent& event) {
            if (auto* close = std::get_if<shell::CloseRequested>(&event)) {
                // Only the first request is cancelled: the counter goes to 1 and prevent() is
                // called. The second makes it 2 and takes the default course, which destroys the
                // window.
                if (++close_requests == 1)
                    close->prevent();
            }
            if (std::holds_alternative<shell::Destroyed>(event))
                ++destroyed;
        };
        auto window = app.create_window(options);
        ASSERT_TRUE(window);
        ASSERT_TRUE(window->close());
        EXPECT_TRUE(eventually([&] { return close_requests.load() == 1; }));
        EXPECT_EQ(window->is_visible(), true) << "a cancelled close kept the window";
        ASSERT_TRUE(window->close());
        EXPECT_TRUE(eventually([&] { return destroyed.load() == 1; })) << "the window was not destroyed";
        // The window has to be gone on both sides: the application no longer knows the label, and
        // the X server has no window with the title.
        EXPECT_FALSE(app.window("main"));
        EXPECT_FALSE(x_window_info("Zelvo smoke main"));
    });
}

TEST_F(DesktopShell, PopupMenuChoiceReachesTheMenuHandler)
{
    std::mutex mutex;
    std::vector<std::string> chosen;
    auto b = builder();
    // The handler and the polling lambda share `chosen`, so both take the mutex.
    b.on_menu_event([&](App const&, std::string const& item_id) {
        std::lock_guard lock(mutex);
        chosen.push_back(item_id);
    });
    auto application = build(b);
    ASSERT_TRUE(application);
    run_with_driver(*application, [&](App app) {
        auto options = page_window("main", "main", { 300, 300 });
        options.visible = false;
        auto window = app.create_window(options);
        ASSERT_TRUE(window);
        ASSERT_TRUE(window->set_position({ 100, 100 }));
        ASSERT_TRUE(window->show());
        ASSERT_TRUE(eventually([] {
            auto info = x_window_info("Zelvo smoke main");
            return info && info->viewable;
        }));
        ASSERT_TRUE(xdotool({ "mousemove", "150", "150" }));
        // The pointer must have arrived before the menu opens, because the window under it is
        // recorded next and compared with later. (150, 150) lies inside the window, which covers
        // 100 to 400 on both axes.
        ASSERT_TRUE(eventually([&] {
            auto at = app.cursor_position();
            return at && *at == shell::CursorPosition { 150, 150 };
        }));
        std::string const display = std::getenv("DISPLAY");
        // Taken before the menu opens; afterwards the menu's own window would be found here and no
        // change could be seen.
        auto const main_window = window_under_pointer(display);
        ASSERT_TRUE(main_window);
        ASSERT_TRUE(window->popup_menu({ shell::menu_item("fetch", "Fetch now"), shell::menu_separator(),
            shell::menu_item("quit", "Quit Zelvo") }));
        // The menu is up once its window, not the main one, is under the pointer.
        ASSERT_TRUE(under_the_pointer_changes(display, 150, 150, *main_window)) << "no menu came up";
        // 20 pixels right of and 10 below the point where the menu was opened, which is meant to
        // land on its first entry.
        ASSERT_TRUE(xdotool({ "mousemove", "170", "160", "click", "1" }));
        EXPECT_TRUE(eventually([&] {
            std::lock_guard lock(mutex);
            // Compares the whole list, so a choice of another item or a second delivery seen at
            // that moment does not pass.
            return chosen == std::vector<std::string> { "fetch" };
        })) << "the first item was not chosen";
    });
}

// Both windows load the same page with the same role and differ only in their label, so a
// different outcome comes from the access list and not from the page.
TEST_F(DesktopShell, PageCommandAnswersItsCallerAndAnotherWindowIsRefused)
{
    auto b = builder();
    auto application = build(b);
    ASSERT_TRUE(application);
    run_with_driver(*application, [&](App app) {
        ASSERT_TRUE(app.create_window(page_window("main", "main")));
        ASSERT_TRUE(app.create_window(page_window("other", "main")));

        auto answer = log->wait_for([](auto const& call) { return is_report(call, "main", "answer"); });
        ASSERT_TRUE(answer) << "the main page reported no answer";
        EXPECT_EQ(answer->args["answer"]["label"], "main");
        EXPECT_EQ(answer->args["answer"]["url"], "zelvo://localhost/smoke.html?role=main");
        // The nested braces make an object, {"role": "main"}, and not an array, because the inner
        // pair starts with a string.
        EXPECT_EQ(answer->args["answer"]["echo"], (nlohmann::json { { "role", "main" } }));

        auto refused = log->wait_for([](auto const& call) { return is_report(call, "other", "error"); });
        ASSERT_TRUE(refused) << "the other page reported no refusal";
        EXPECT_EQ(refused->args["error"], "Not allowed");
        // The refusal must come before the handler: an error in the page alone would not show that
        // the probe from "other" was kept out of the log.
        for (auto const& call : log->snapshot())
            EXPECT_FALSE(call.command == "probe" && call.window != "main")
                << "probe reached the handler from " << call.window;
    });
}

TEST_F(DesktopShell, EventReachesThePageAndNavigationAwayIsRefused)
{
    auto b = builder();
    auto application = build(b);
    ASSERT_TRUE(application);
    run_with_driver(*application, [&](App app) {
        auto window = app.create_window(page_window("main", "main"));
        ASSERT_TRUE(window);
        // The answer comes after the page listens.
        ASSERT_TRUE(log->wait_for([](auto const& call) { return is_report(call, "main", "answer"); }));
        // Umlauts and quotation marks check that the payload survives its way into the page's
        // script with encoding and escaping intact.
        ASSERT_TRUE(app.emit_to("main", "test:ping", { { "n", 7 }, { "text", "Grüße \"quoted\"" } }));
        auto event = log->wait_for([](auto const& call) { return is_report(call, "main", "event"); });
        ASSERT_TRUE(event) << "the event did not reach the page";
        EXPECT_EQ(event->args["event"], (nlohmann::json { { "n", 7 }, { "text", "Grüße \"quoted\"" } }));

        // The timer belongs to the current page. If the navigation went through, the page would be
        // replaced and its report would not come, so the wait itself is part of the check. The 300
        // ms give the navigation time to take effect.
        ASSERT_TRUE(window->eval("location.href = 'https://example.invalid/';"
                                 "setTimeout(() => window.reportLocation(), 300);"));
        auto where = log->wait_for([](auto const& call) { return is_report(call, "main", "location"); });
        ASSERT_TRUE(where);
        EXPECT_EQ(where->args["location"], "zelvo://localhost/smoke.html?role=main");
        // The shell's own record of the address must agree with what the page sees.
        EXPECT_EQ(window->url(), "zelvo://localhost/smoke.html?role=main");
    });
}

// The lower window covers 100 to 400 and the upper one 150 to 350 on both axes, so (200, 200) and
// (210, 210) lie in both. Which window gets a click there depends on stacking and on whether the
// upper one ignores the pointer.
TEST_F(DesktopShell, ClickOnTheTransparentMarginPassesThroughToTheWindowBelow)
{
    auto b = builder();
    auto application = build(b);
    ASSERT_TRUE(application);
    run_with_driver(*application, [&](App app) {
        auto below = page_window("below", "below", { 300, 300 });
        below.visible = false;
        auto below_window = app.create_window(below);
        ASSERT_TRUE(below_window);
        ASSERT_TRUE(below_window->set_position({ 100, 100 }));
        ASSERT_TRUE(below_window->show());
        // Waits until the lower window is mapped before the upper one is created, since the order
        // of mapping decides the stacking.
        ASSERT_TRUE(eventually([] {
            auto info = x_window_info("Zelvo smoke below");
            return info && info->viewable && info->x == 100;
        }));
        // Mapped later, so above the other without a window manager to stack them.
        auto top = page_window("top", "clear", { 200, 200 });
        top.visible = false;
        top.transparent = true;
        top.always_on_top = true;
        top.focusable = false;
        top.skip_taskbar = true;
        top.shadow = false;
        auto top_window = app.create_window(top);
        ASSERT_TRUE(top_window);
        ASSERT_TRUE(top_window->set_position({ 150, 150 }));
        // Set while the window is still hidden, so it does not catch the pointer even briefly once
        // it is shown.
        ASSERT_TRUE(top_window->set_ignore_cursor_events(true));
        ASSERT_TRUE(top_window->show());
        ASSERT_TRUE(eventually([] {
            auto info = x_window_info("Zelvo smoke top");
            return info && info->viewable && info->x == 150;
        }));
        // A report from each page shows that its script runs; a click sent earlier could find no
        // listener. These pages may not call probe, so the report awaited is one with an error.
        ASSERT_TRUE(log->wait_for([](auto const& call) { return is_report(call, "below", "error"); }));
        ASSERT_TRUE(log->wait_for([](auto const& call) { return is_report(call, "top", "error"); }));

        // The clear page lets the page below show through its window.
        EXPECT_TRUE(eventually([] { return screen_pixel(200, 200) == 0x33aa66u; }))
            << "the transparent window is not see-through: " << std::hex
            << screen_pixel(200, 200).value_or(0);

        ASSERT_TRUE(xdotool({ "mousemove", "200", "200", "click", "1" }));
        auto pressed = log->wait_for([](auto const& call) { return is_report(call, "below", "pressed"); });
        ASSERT_TRUE(pressed) << "the click did not reach the window below";
        // The page reports screen coordinates: within the lower window, which starts at (100,
        // 100), the same point would be (100, 100). Two numbers in braces make a JSON array.
        EXPECT_EQ(pressed->args["pressed"], (nlohmann::json { 200, 200 }));
        for (auto const& call : log->snapshot())
            EXPECT_FALSE(is_report(call, "top", "pressed")) << "the click-through window took the click";

        // And the same click is the top window's once it takes the mouse again.
        std::string const display = std::getenv("DISPLAY");
        // Still the lower window's id, because the server skips the upper one while it ignores the
        // pointer. It is the value that has to change next.
        auto const below_id = window_under_pointer(display);
        ASSERT_TRUE(below_id);
        ASSERT_TRUE(top_window->set_ignore_cursor_events(false));
        ASSERT_TRUE(under_the_pointer_changes(display, 200, 200, *below_id))
            << "the top window did not take the mouse back";
        // Clicks only after the server has been seen to give the point to another window; an
        // earlier click could still fall through.
        ASSERT_TRUE(xdotool({ "mousemove", "210", "210", "click", "1" }));
        EXPECT_TRUE(log->wait_for([](auto const& call) { return is_report(call, "top", "pressed"); }))
            << "the top window did not take the click";
    });
}

TEST_F(DesktopShell, SecondStartIsHandedToTheFirst)
{
    auto path = shell::gtk::instance_socket_path("com.zelvo.test");
    ASSERT_TRUE(path) << path.error();
    // The test process claims the socket itself and so plays the first instance. The result holds
    // either a listener or another outcome, and only the listener can be passed on to the
    // application.
    auto claim = shell::gtk::claim_instance(*path, { "first" }, "/");
    ASSERT_TRUE(claim) << claim.error();
    ASSERT_TRUE(std::holds_alternative<shell::gtk::InstanceListener>(*claim));

    std::mutex mutex;
    std::optional<std::pair<std::vector<std::string>, std::string>> received;
    auto b = builder();
    // Copies the arguments and the folder under the mutex, so that the driver can read them after
    // the callback has returned.
    b.on_second_start([&](App const&, std::vector<std::string> const& args, std::string const& working_dir) {
        std::lock_guard lock(mutex);
        received.emplace(args, working_dir);
    });
    auto application = build(b, std::move(std::get<shell::gtk::InstanceListener>(*claim)));
    ASSERT_TRUE(application);
    run_with_driver(*application, [&](App) {
        auto environment = std::vector<std::pair<std::string, std::string>> {};
        for (char** entry = environ; *entry; ++entry) {
            std::string_view text(*entry);
            auto equals = text.find('=');
            // Splits at the first equals sign, so a value may contain more of them: "A=b=c" gives
            // "A" and "b=c". Entries without one are left out.
            if (equals != std::string_view::npos)
                environment.emplace_back(text.substr(0, equals), text.substr(equals + 1));
        }
        // The child gets a full copy of this environment, with the display and the bus, plus the
        // socket path that the first instance listens on.
        environment.emplace_back("ZELVO_TEST_SECOND_START", path->string());
        ChildSpec spec;
        // The link resolves to the running test binary, so the second start is another process of
        // the same program.
        spec.program = std::filesystem::read_symlink("/proc/self/exe");
        // The blank within one argument shows whether the arguments arrive as a list or are joined
        // and split again on the way.
        spec.args = { "--from-second-start", "x y" };
        spec.environment = environment;
        spec.working_folder = std::filesystem::path("/tmp");
        spec.capture_stdout = false;
        auto second = spawn_child(spec);
        ASSERT_TRUE(second) << second.error();
        // The second process has to end by itself with code 0 after handing over, instead of
        // running on as another instance.
        auto ended = second->child.wait();
        EXPECT_EQ(ended.code, 0) << "the second start did not hand over and end";
        EXPECT_TRUE(eventually([&] {
            std::lock_guard lock(mutex);
            return received.has_value();
        })) << "the first instance heard nothing";
        std::lock_guard lock(mutex);
        ASSERT_TRUE(received);
        // Three entries because the first is the program's own name, which depends on the build
        // and is therefore not compared.
        ASSERT_EQ(received->first.size(), 3u);
        EXPECT_EQ(received->first[1], "--from-second-start");
        EXPECT_EQ(received->first[2], "x y");
        EXPECT_EQ(received->second, "/tmp");
    });
}

TEST_F(DesktopShell, TrayWithoutAHostSaysSoAndItsActivationReachesTheApplication)
{
    std::mutex mutex;
    std::vector<std::string> lines;
    // Installed before the tray is made, so that the line about the missing host cannot slip by.
    // The sink may be called from another thread, hence the mutex.
    set_diagnostic_sink([&](std::string_view line) {
        std::lock_guard lock(mutex);
        lines.emplace_back(line);
    });
    std::atomic<int> activations { 0 };
    auto b = builder();
    auto application = build(b);
    ASSERT_TRUE(application);
    run_with_driver(*application, [&](App app) {
        shell::TrayOptions options;
        options.id = "main";
        options.tooltip = "Zelvo";
        // Two by two pixels at four bytes each need 16 bytes, all set to 200 here; the one-pixel
        // icon set later needs four.
        options.icon = { 2, 2, std::vector<uint8_t>(16, 200) };
        options.menu = { shell::menu_item("open", "Open Zelvo"), shell::menu_separator(),
            shell::check_item("capture", "Allow screenshots of Zelvo", true) };
        options.on_event = [&](shell::TrayEvent const& event) {
            auto* click = std::get_if<shell::TrayClick>(&event);
            // Only the release of the left button counts, so a press and release pair adds one and
            // not two.
            if (click && click->button == shell::MouseButton::left && click->state == shell::ButtonState::up)
                ++activations;
        };
        auto tray = app.create_tray(options);
        ASSERT_TRUE(tray) << tray.error();
        // The icon goes on the bus in the background, and says so then.
        EXPECT_TRUE(eventually([&] {
            std::lock_guard lock(mutex);
            return std::ranges::any_of(lines, [](auto const& line) {
                return line.starts_with("Zelvo: ") && line.find("tray host") != std::string::npos;
            });
        })) << "no line said that no tray host runs";
        // The icon and the menu must be replaceable even though no host shows them.
        EXPECT_TRUE(tray->set_icon({ 1, 1, { 1, 2, 3, 4 } }));
        EXPECT_TRUE(tray->set_menu({ shell::menu_item("quit", "Quit Zelvo") }));

        // A host's middle click, as the StatusNotifierItem method call it sends.
        GError* error = nullptr;
        // GLib shares one session bus connection within the process. Its unique name is the
        // address under which the icon's object is called below; dropping this reference does not
        // close it for the others.
        GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        ASSERT_TRUE(shared);
        std::string owner = g_dbus_connection_get_unique_name(shared);
        g_object_unref(shared);
        // A second connection stands in for the host, so the call travels over the bus as it would
        // from another process. The bus flag makes GLib register it with the bus, without which it
        // could not send to a name there.
        GDBusConnection* host = g_dbus_connection_new_for_address_sync(g_getenv("DBUS_SESSION_BUS_ADDRESS"),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        ASSERT_TRUE(host) << (error ? error->message : "");
        // The icon registers on the bus a moment after it is made: the call is
        // repeated until it finds it.
        bool delivered = eventually([&] {
            // A new null pointer for every try, as GLib requires an unset error on entry. A failed
            // try frees its error and lets the loop go on.
            GError* failure = nullptr;
            GVariant* done = g_dbus_connection_call_sync(host, owner.c_str(),
                "/org/ayatana/NotificationItem/zelvo_main", "org.kde.StatusNotifierItem", "SecondaryActivate",
                g_variant_new("(ii)", 0, 0), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &failure);
            if (failure)
                g_error_free(failure);
            if (!done)
                return false;
            g_variant_unref(done);
            return true;
        });
        EXPECT_TRUE(delivered) << "the icon never answered on the bus";
        g_object_unref(host);
        // The host's secondary activation has to arrive as a left click, which is all the handler
        // counts. Exactly one is expected, as the loop stops at the first call that was answered.
        EXPECT_TRUE(eventually([&] { return activations.load() == 1; })) << "the activation did not arrive";
    });
    // The sink refers to the local lines and mutex, so it is removed before they go out of scope.
    set_diagnostic_sink(nullptr);
}

// The unreachable bus must cost the program its tray icon and nothing more: window, page and tray
// calls still have to work.
TEST_F(DesktopShell, WithoutASessionBusTheProgramRunsOnWithoutItsTray)
{
    // Before anything in this process opens the bus.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    std::vector<std::string> lines;
    std::mutex mutex;
    set_diagnostic_sink([&](std::string_view line) {
        std::lock_guard lock(mutex);
        lines.emplace_back(line);
    });
    auto b = builder();
    auto application = build(b);
    ASSERT_TRUE(application);
    run_with_driver(*application, [&](App app) {
        ASSERT_TRUE(app.create_window(page_window("main", "main")));
        shell::TrayOptions options;
        options.id = "main";
        options.icon = { 1, 1, { 1, 2, 3, 4 } };
        auto tray = app.create_tray(options);
        // Making the tray succeeds even here. The trouble shows up later as a diagnostic line, so
        // callers need no separate path for a missing bus.
        ASSERT_TRUE(tray) << tray.error();
        EXPECT_TRUE(tray->set_tooltip("Zelvo"));
        // The answer shows that the page loaded and its command went through while the tray had no
        // bus to go to.
        EXPECT_TRUE(log->wait_for([](auto const& call) { return is_report(call, "main", "answer"); }))
            << "the page did not run without a session bus";
        EXPECT_TRUE(eventually([&] {
            std::lock_guard lock(mutex);
            return std::ranges::any_of(lines,
                [](auto const& line) { return line.starts_with("Zelvo: the tray icon is not available"); });
        }));
    });
    set_diagnostic_sink(nullptr);
}

TEST_F(DesktopShell, GlobalShortcutReachesTheApplication)
{
    std::atomic<int> presses { 0 };
    auto b = builder();
    b.on_shortcut([&](App const&, shell::Shortcut const& shortcut, shell::ShortcutState state) {
        // Compares the text form, so the shortcut has to come back as the one registered. Releases
        // are ignored; otherwise one keystroke could count twice.
        if (shortcut_text(shortcut) == "Ctrl+Alt+K" && state == shell::ShortcutState::pressed)
            ++presses;
    });
    auto application = build(b);
    ASSERT_TRUE(application);
    run_with_driver(*application, [&](App app) {
        auto shortcut = shell::parse_shortcut("Ctrl+Alt+K");
        ASSERT_TRUE(shortcut);
        // The key must be registered before it is sent, because a keystroke that comes earlier is
        // not delivered afterwards.
        ASSERT_TRUE(app.register_shortcut(*shortcut));
        // The keys go through the X server and not to a window of the application; the test opens
        // none, so the press can arrive only as a global shortcut.
        ASSERT_TRUE(xdotool({ "key", "ctrl+alt+k" }));
        EXPECT_TRUE(eventually([&] { return presses.load() == 1; })) << "the shortcut did not arrive";
    });
}

} // namespace
} // namespace zelvo::test
