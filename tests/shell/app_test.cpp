/*
 * Drives the App through a scripted headless backend, from the run loop and windows to page calls,
 * services and displays. Most tests send an event or plant a failure through the script, then
 * check return values, recorded events or the script's log. Where the effect happens on the UI
 * side, script.sync() has to come before the check. A few tests call AppBuilder::build themselves,
 * to watch a build fail or to run without services, and the last one brings its own backend.
 */
#include "os/log.hpp"
#include "shell/backend.hpp"
#include "shell/shell_support.hpp"

#include <future>
#include <gtest/gtest.h>
#include <mutex>

namespace zelvo::shell {
namespace {

using testing::HeadlessApp;
using testing::window_options;

// Writes run events down as text, such as "request 3" and "exit 3", and can refuse exit requests.
// The handler keeps a pointer to this object, so a RunLog has to be declared before the app that
// uses it and so outlive it.
struct RunLog {
    std::mutex mutex;
    std::vector<std::string> events;
    // Concerns only requests without a code; one that carries a code is let through either way.
    bool refuse_without_code { true };

    RunHandler handler()
    {
        return [this](App const&, RunEvent& event) {
            std::lock_guard lock(mutex);
            if (auto* request = std::get_if<ExitRequested>(&event)) {
                events.push_back(request->code ? "request " + std::to_string(*request->code) : "request");
                if (!request->code && refuse_without_code)
                    request->prevent();
            } else {
                // std::get throws for anything but Exit, so a further kind of run event would need
                // its own branch.
                events.push_back("exit " + std::to_string(std::get<Exit>(event).code));
            }
        };
    }
    // Returns a copy made under the lock, so the caller can compare it while the handler may still
    // be adding events.
    std::vector<std::string> seen()
    {
        std::lock_guard lock(mutex);
        return events;
    }
};

TEST(RunEvents, AnExitWithACodeEndsTheRunWithThatCode)
{
    // Zero is included because a request with code 0 differs from one with no code: it is logged
    // as "request 0", not "request".
    for (int code : { 0, 3, -1 }) {
        RunLog log;
        AppBuilder builder;
        builder.on_run_event(log.handler());
        HeadlessApp headless(std::move(builder));
        // Asked for before the loop runs; run() must still deliver both events and return the
        // code.
        headless.app().exit(code);
        EXPECT_EQ(headless.application->run(), code);
        EXPECT_EQ(log.seen(),
            (std::vector<std::string> { "request " + std::to_string(code), "exit " + std::to_string(code) }));
    }
}

TEST(RunEvents, ClosingTheLastWindowAsksToExitWithoutACodeAndCanBeRefused)
{
    RunLog log;
    AppBuilder builder;
    builder.on_run_event(log.handler());
    HeadlessApp headless(std::move(builder));
    App app = headless.app();
    ASSERT_TRUE(app.create_window(window_options("panel", "panel.html")));
    // The answer tells whether a handler prevented the event: false here, true for the cancelled
    // close in a later test.
    ASSERT_EQ(headless.script.send_window_event("panel", CloseRequested {}), false);
    // Lets the UI side finish removing the window and asking to exit before the checks look.
    headless.script.sync();
    EXPECT_FALSE(app.window("panel"));
    EXPECT_EQ(log.seen(), std::vector<std::string> { "request" });

    // Still running: a later exit with a code goes through.
    app.exit(0);
    EXPECT_EQ(headless.application->run(), 0);
    EXPECT_EQ(log.seen(), (std::vector<std::string> { "request", "request 0", "exit 0" }));
}

TEST(RunEvents, AnExitRequestWithoutACodeThatIsNotRefusedEndsWithZero)
{
    RunLog log;
    log.refuse_without_code = false;
    AppBuilder builder;
    builder.on_run_event(log.handler());
    HeadlessApp headless(std::move(builder));
    headless.app().request_exit();
    EXPECT_EQ(headless.application->run(), 0);
    // No code was given, so the request is logged bare and the run ends with 0.
    EXPECT_EQ(log.seen(), (std::vector<std::string> { "request", "exit 0" }));
}

TEST(WindowEvents, ACancelledCloseKeepsTheWindow)
{
    HeadlessApp headless;
    App app = headless.app();
    std::vector<std::string> seen;
    auto options = window_options("avatar", "avatar.html");
    // Appends to `seen` without a lock, which is why the list is compared only after the last
    // sync().
    options.on_event = [&](WindowEvent& event) {
        if (auto* close = std::get_if<CloseRequested>(&event)) {
            seen.push_back("close");
            close->prevent();
        } else if (std::holds_alternative<Destroyed>(event)) {
            seen.push_back("destroyed");
        } else if (auto* moved = std::get_if<Moved>(&event)) {
            seen.push_back("moved " + std::to_string(moved->position.x));
        }
    };
    auto window = app.create_window(options);
    ASSERT_TRUE(window);

    EXPECT_EQ(headless.script.send_window_event("avatar", CloseRequested {}), true);
    // A close from the program goes through the same handler as one from the window system, hence
    // two "close" entries in the final list.
    ASSERT_TRUE(window->close());
    headless.script.sync();
    EXPECT_TRUE(app.window("avatar"));
    // The move has to reach both the handler and the position that the window reports afterwards.
    ASSERT_EQ(headless.script.send_window_event("avatar", Moved { { 12, 34 } }), false);
    EXPECT_EQ(window->outer_position(), (PhysicalPosition { 12, 34 }));

    // Destroying does not ask first: no third "close" is recorded, so the handler has no chance to
    // prevent it.
    ASSERT_TRUE(window->destroy());
    headless.script.sync();
    EXPECT_FALSE(app.window("avatar"));
    EXPECT_EQ(seen, (std::vector<std::string> { "close", "close", "moved 12", "destroyed" }));

    // A handle to a window that is gone fails instead of reaching another.
    EXPECT_FALSE(window->show());
    // This tests the expected itself: the question must fail, which is not the same as an answer
    // of "not visible".
    EXPECT_FALSE(window->is_visible());
}

TEST(Windows, ALabelIsTakenOnce)
{
    HeadlessApp headless;
    App app = headless.app();
    ASSERT_TRUE(app.create_window(window_options("panel", "panel.html")));
    auto again = app.create_window(window_options("panel", "panel.html"));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "A window labelled panel exists already");
}

TEST(Windows, AFailedBuildLeavesNoWindow)
{
    HeadlessApp headless;
    // Plants a failure in the creation step for this label only.
    headless.script.fail("create-window", "bubble");
    auto made = headless.app().create_window(window_options("bubble", "speech.html"));
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), "Headless failure: create-window");
    // A failed creation must not leave an entry under the label that a lookup could find.
    EXPECT_FALSE(headless.app().window("bubble"));
}

TEST(PageCalls, TheHandlerAnswersFromAJob)
{
    AppBuilder builder;
    builder.access_list(testing::three_window_access_list());
    builder.on_page_call([](App const& app, PageCall& call) {
        // False means "not mine"; the page is then told that the command is unknown.
        if (call.command != "panel")
            return false;
        // The job may run after this handler has returned, when `call` can no longer be relied on.
        // So the reply is moved into the job and the arguments are copied.
        app.spawn_blocking([reply = std::move(call.reply), args = call.args]() mutable {
            reply.send(nlohmann::json { { "echo", args["arg"] } });
        });
        // True claims the call although no answer has been sent yet; the job sends it.
        return true;
    });
    HeadlessApp headless(std::move(builder));

    auto call = [&](std::string command) {
        std::promise<PageAnswer> answer;
        headless.script.page_call("panel", "zelvo://localhost/panel.html", std::move(command),
            { { "channel", "task:add" }, { "arg", 5 } },
            [&](PageAnswer result) { answer.set_value(std::move(result)); });
        return answer.get_future().get();
    };
    EXPECT_EQ(call("panel"), (nlohmann::json { { "echo", 5 } }));
    // No page may emit.
    EXPECT_EQ(call("event:emit"), std::unexpected(std::string("Not allowed")));
}

TEST(PageCalls, AReplyDroppedOrAHandlerThatThrowsStillAnswersThePage)
{
    std::vector<std::string> lines;
    std::mutex mutex;
    set_diagnostic_sink([&](std::string_view line) {
        std::lock_guard lock(mutex);
        lines.emplace_back(line);
    });
    AppBuilder builder;
    // "unknown" is on the list too, since otherwise the page would get "Not allowed" and the
    // handler would never be asked.
    builder.access_list({ { "drop", "panel" }, { "throw", "panel" }, { "unknown", "panel" } });
    builder.on_page_call([](App const&, PageCall& call) -> bool {
        // Claims the call but lets the reply die unsent, which must still produce an answer;
        // otherwise the page, and this test, would wait forever.
        if (call.command == "drop")
            return true;
        if (call.command == "throw")
            throw std::runtime_error("broken");
        return false;
    });
    {
        HeadlessApp headless(std::move(builder));
        auto call = [&](std::string command) {
            std::promise<PageAnswer> answer;
            headless.script.page_call("panel", "zelvo://localhost/panel.html", std::move(command), {},
                [&](PageAnswer result) { answer.set_value(std::move(result)); });
            return answer.get_future().get();
        };
        EXPECT_EQ(call("drop"), std::unexpected(std::string(no_answer_text)));
        EXPECT_EQ(call("throw"), std::unexpected(std::string(no_answer_text)));
        EXPECT_EQ(call("unknown"), std::unexpected(std::string("Unknown command unknown")));
    }
    // The sink refers to the local list and mutex, so it is removed before they go. The app has
    // already ended with the block above, so its lines are in.
    set_diagnostic_sink(nullptr);
    // The text of the exception goes to the diagnostics and not to the page. The dropped reply and
    // the unknown command add no line.
    EXPECT_EQ(lines, std::vector<std::string> { "Zelvo: a page command failed: broken" });
}

TEST(Setup, RunsOnTheUiThreadAndItsFailureEndsTheBuild)
{
    auto backend = std::make_shared<HeadlessBackend>();
    AppBuilder builder;
    bool on_ui = false;
    builder.setup([&](App const& app) -> std::expected<void, std::string> {
        on_ui = app.on_ui_thread();
        // Window creation from the setup step runs inline.
        if (!app.create_window(window_options("avatar", "avatar.html")))
            return std::unexpected(std::string("no bird"));
        // Had the window failed, the error would read "no bird"; seeing this text from build()
        // therefore also proves that the window was made.
        return std::unexpected(std::string("Zelvo cannot open its database: locked"));
    });
    auto built = builder.build(backend);
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error(), "Zelvo cannot open its database: locked");
    EXPECT_TRUE(on_ui);
}

TEST(Services, OnlyHttpsLinksWithoutCredentialsReachTheOpener)
{
    HeadlessApp headless;
    App app = headless.app();
    for (char const* refused :
        { "http://example.com/", "https://user:pw@example.com/", "https://user@example.com/",
            "javascript:alert(1)", "file:///etc/passwd", "zelvo://localhost/panel.html", "" })
        EXPECT_FALSE(app.open_link(refused)) << refused;
    ASSERT_TRUE(app.open_link("https://example.slack.com/archives/C1/p2"));
    auto log = headless.script.log();
    // One entry, from the accepted link: none of the refused ones got as far as the opener.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["type"], "open-link");
    EXPECT_TRUE(log[0]["url"].get<std::string>().starts_with("https://example.slack.com/archives/C1/p2"));

    ASSERT_TRUE(app.set_start_at_login(true));
    EXPECT_EQ(app.start_at_login(), true);
    headless.script.fail("start-at-login");
    EXPECT_FALSE(app.set_start_at_login(false));
}

TEST(Services, AbsentServicesFailWithAText)
{
    auto backend = std::make_shared<HeadlessBackend>();
    // A bare builder without services: the link opener and the data folder fail with a text, while
    // the resource folder is still answered.
    auto built = AppBuilder().build(backend);
    ASSERT_TRUE(built);
    App app = (*built)->handle();
    EXPECT_EQ(app.open_link("https://example.com/"),
        std::unexpected(std::string("The link opener is not available")));
    EXPECT_EQ(app.data_dir().error(), "The data folder is not available");
    EXPECT_TRUE(app.resource_dir().is_absolute());
}

struct Shared {
    int value { 0 };
};

TEST(StateRegistry, TheFirstRegistrationWinsAndATryAnswersNone)
{
    StateRegistry states;
    EXPECT_EQ(states.try_get<Shared>(), nullptr);
    EXPECT_TRUE(states.manage(std::make_shared<Shared>(Shared { 1 })));
    // The second value is turned down and not swapped in, so get() still returns 1 and not 2.
    EXPECT_FALSE(states.manage(std::make_shared<Shared>(Shared { 2 })));
    EXPECT_EQ(states.get<Shared>().value, 1);
    ASSERT_NE(states.try_get<Shared>(), nullptr);
    EXPECT_EQ(states.try_get<int>(), nullptr);
}

TEST(StateRegistryDeathTest, AskingForAMissingValueStopsTheProcess)
{
    // Runs the dying part in a freshly started copy of the test program, as a plain fork is
    // unreliable once other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    StateRegistry states;
    // The ".*" in the pattern stands for the unnamed namespace, which compilers spell differently.
    EXPECT_DEATH(
        states.get<Shared>(), "Zelvo: zelvo::shell::.*Shared was asked for before it was registered");
}

TEST(Displays, MonitorsCursorAndTheirFailuresComeFromTheShell)
{
    HeadlessApp headless;
    App app = headless.app();
    // The left monitor has negative coordinates. On each monitor the second rectangle is shorter
    // by 40 times the scale: 1024 - 984 = 40 at 1.0 and 1620 - 1560 = 60 at 1.5.
    Monitor left { "DP-1", { -1280, 0, 1280, 1024 }, { -1280, 0, 1280, 984 }, 1.0 };
    Monitor right { "HDMI-1", { 0, 0, 2880, 1620 }, { 0, 0, 2880, 1560 }, 1.5 };
    headless.script.set_monitors({ left, right }, 1);
    headless.script.set_cursor({ 10.5, -3 });
    EXPECT_EQ(app.monitors(), (std::vector<Monitor> { left, right }));
    EXPECT_EQ(app.primary_monitor().value(), std::optional<Monitor>(right));
    EXPECT_EQ(app.cursor_position(), (CursorPosition { 10.5, -3 }));

    // Having no primary monitor is a success that holds nothing, unlike the planted failures
    // below, which make the call itself fail.
    headless.script.set_monitors({ left }, std::nullopt);
    EXPECT_EQ(app.primary_monitor().value(), std::optional<Monitor>());
    headless.script.fail("monitors");
    headless.script.fail("cursor");
    EXPECT_FALSE(app.monitors());
    EXPECT_FALSE(app.cursor_position());
}

// A window system whose loop belongs to the building thread, as on the desktop,
// and has not turned yet: nothing but that thread can answer a question.
class UnturnedLoop final : public Backend {
public:
    void attach(App) override { }
    void detach() override { }
    // Does nothing, so work handed to the UI thread from another thread is never picked up.
    void wake() override { }
    std::thread::id ui_thread() const override { return m_thread; }
    void run() override { }
    void stop() override { }
    std::expected<void, std::string> create_window(WindowOptions const&) override { return missing(); }
    std::expected<void, std::string> window_command(std::string const&, WindowCommand const&) override
    {
        return missing();
    }
    std::expected<WindowAnswer, std::string> window_question(std::string const&, WindowQuestion) override
    {
        return std::unexpected(std::string("none"));
    }
    // Succeeds on purpose: if the job's question were ever run here, the test would see a value
    // where it expects an error.
    std::expected<std::vector<Monitor>, std::string> monitors() override { return std::vector<Monitor> {}; }
    std::expected<std::optional<Monitor>, std::string> primary_monitor() override
    {
        return std::optional<Monitor>();
    }
    std::expected<CursorPosition, std::string> cursor_position() override { return CursorPosition {}; }
    std::expected<void, std::string> create_tray(TrayOptions const&) override { return missing(); }
    std::expected<void, std::string> tray_command(std::string const&, TrayCommand const&) override
    {
        return missing();
    }
    std::expected<void, std::string> register_shortcut(Shortcut const&) override { return missing(); }

private:
    static std::expected<void, std::string> missing() { return std::unexpected(std::string("none")); }
    // The thread that constructs the backend. The test calls build() on the same one, so the setup
    // step runs on the UI thread.
    std::thread::id m_thread { std::this_thread::get_id() };
};

TEST(Teardown, AFailedSetupOnTheLoopThreadDoesNotWaitForAJobThatAsksTheLoop)
{
    std::promise<std::expected<std::vector<Monitor>, std::string>> answer;
    auto answered = answer.get_future();
    AppBuilder builder;
    builder.setup([&answer](App const& app) -> std::expected<void, std::string> {
        // Asks from a worker thread while the UI thread is busy failing the setup. If the teardown
        // waited for this job before turning its question away, each would wait for the other.
        app.spawn_blocking([app, &answer] { answer.set_value(app.monitors()); });
        return std::unexpected(std::string("The setup failed"));
    });
    auto built = builder.build(std::make_shared<UnturnedLoop>());
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error(), "The setup failed");
    // Returns only once the job has answered, which also keeps the promise alive for as long as
    // the job needs it.
    auto monitors = answered.get();
    ASSERT_FALSE(monitors);
    EXPECT_EQ(monitors.error(), ui_stopped_text);
}

} // namespace
} // namespace zelvo::shell
