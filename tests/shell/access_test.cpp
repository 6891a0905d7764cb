/*
 * Checks each pair of window label and page URL against seven commands in two ways: by asking
 * access_allowed directly, and by sending the call through a headless app and reading the page's
 * answer. Both use the same three-window access list, so a gap between the rule and its
 * enforcement fails the test. A counter raised in the program's handler shows whether a refused
 * call got that far. A second test checks that app_url builds addresses on the origin the rule
 * accepts.
 */
#include "shell/access.hpp"
#include "shell/shell_support.hpp"

#include <atomic>
#include <future>
#include <gtest/gtest.h>

namespace zelvo::shell {
namespace {

// Every window label and origin against every kind of page call. A refused
// call must never reach the program's handler.
struct AccessCase {
    char const* window;
    char const* url;
    // Expected verdicts, one per command. The rows fill them by position and all are bool, so
    // reordering these fields changes what every row means without a compile error.
    bool avatar, bubble, panel, listen, unlisten, emit, shell_command;
};

// No window's own page: the verdict hangs on label and origin, so the panel gets the same answers
// here as at panel.html.
constexpr char const* app_page = "zelvo://localhost/page.html";

// Labels are compared with their case, so "Panel" gets nothing. For "panel", a query, a fragment,
// an upper-case scheme or a port keeps the verdict, while an upper-case or longer host, a name
// before "@", a single slash or another scheme loses it.
constexpr AccessCase access_cases[] = {
    // window       url                                           avatar bubble panel  listen unlisten emit
    // shell
    { "avatar", app_page, true, false, false, true, true, false, false },
    { "bubble", app_page, false, true, false, true, true, false, false },
    { "panel", app_page, false, false, true, true, true, false, false },
    { "movements", app_page, false, false, false, false, false, false, false },
    { "stranger", app_page, false, false, false, false, false, false, false },
    { "Panel", app_page, false, false, false, false, false, false, false },
    { "panel", "zelvo://localhost/panel.html?x=1#top", false, false, true, true, true, false, false },
    { "panel", "ZELVO://localhost:9/panel.html", false, false, true, true, true, false, false },
    { "panel", "zelvo://localhost.evil/panel.html", false, false, false, false, false, false, false },
    { "panel", "zelvo://localhost@evil/panel.html", false, false, false, false, false, false, false },
    { "panel", "zelvo://LOCALHOST/panel.html", false, false, false, false, false, false, false },
    { "panel", "zelvo:/localhost/panel.html", false, false, false, false, false, false, false },
    { "panel", "https://zelvo.localhost/panel.html", false, false, false, false, false, false, false },
    { "panel", "http://localhost/panel.html", false, false, false, false, false, false, false },
    { "avatar", "http://127.0.0.1/avatar.html", false, false, false, false, false, false, false },
    { "avatar", "https://example.com/avatar.html", false, false, false, false, false, false, false },
    { "avatar", "zelvo://localhost /avatar.html", false, false, false, false, false, false, false },
    { "avatar", "", false, false, false, false, false, false, false },
};

TEST(AccessList, EveryWindowAndOriginAgainstEveryCall)
{
    std::atomic<int> handled { 0 };
    AppBuilder builder;
    builder.access_list(testing::three_window_access_list());
    // Accepts whatever reaches it, so that a refusal can only come from the access check.
    builder.on_page_call([&](App const&, PageCall& call) {
        // Counted before the reply is sent, so a caller that has its answer also sees the new
        // count.
        ++handled;
        call.reply.send(nlohmann::json("handled"));
        return true;
    });
    testing::HeadlessApp headless(std::move(builder));

    // Blocks until the answer is in. That wait also keeps the promise alive for the callback,
    // which holds it by reference.
    auto call = [&](std::string window, std::string url, std::string command) {
        std::promise<PageAnswer> answer;
        auto future = answer.get_future();
        nlohmann::json args = { { "event", "zelvo:update" }, { "channel", "x:y" }, { "arg", nullptr } };
        headless.script.page_call(std::move(window), std::move(url), std::move(command), std::move(args),
            [&](PageAnswer result) { answer.set_value(std::move(result)); });
        return future.get();
    };

    for (auto const& c : access_cases) {
        struct Call {
            std::string_view command;
            bool allowed;
        };
        Call const calls[] = { { "avatar", c.avatar }, { "bubble", c.bubble }, { "panel", c.panel },
            { listen_command, c.listen }, { unlisten_command, c.unlisten }, { emit_command, c.emit },
            { "window:show", c.shell_command } };
        for (auto const& [command, allowed] : calls) {
            SCOPED_TRACE(std::string(c.window) + " at " + c.url + " calls " + std::string(command));
            int before = handled.load();
            // The rule on its own; the call below goes through the whole path and must agree with
            // it.
            EXPECT_EQ(access_allowed(testing::three_window_access_list(), c.window, c.url, command), allowed);
            PageAnswer answer = call(c.window, c.url, std::string(command));
            if (!allowed) {
                // Must be an ASSERT: error() may only be read when the expected holds no value.
                ASSERT_FALSE(answer.has_value());
                EXPECT_EQ(answer.error(), "Not allowed");
                EXPECT_EQ(handled.load(), before);
            } else if (command == listen_command) {
                // Listen and unlisten answer with a number and null instead of the handler's
                // "handled".
                ASSERT_TRUE(answer.has_value());
                EXPECT_TRUE(answer->is_number_unsigned());
            } else if (command == unlisten_command) {
                ASSERT_TRUE(answer.has_value());
                EXPECT_TRUE(answer->is_null());
            } else {
                ASSERT_TRUE(answer.has_value());
                EXPECT_EQ(*answer, "handled");
                EXPECT_EQ(handled.load(), before + 1);
            }
        }
    }
}

TEST(AccessList, AppUrlLiesOnTheAppOrigin)
{
    EXPECT_EQ(app_url("panel.html"), "zelvo://localhost/panel.html");
    // With or without a leading slash the path gets exactly one, and query and fragment stay as
    // given.
    EXPECT_EQ(
        app_url("/mascot-demo.html?colour=blue#play"), "zelvo://localhost/mascot-demo.html?colour=blue#play");
    EXPECT_TRUE(is_app_origin(app_url("avatar.html")));
}

} // namespace
} // namespace zelvo::shell
