/*
 * Drives page calls through the app's router and checks which reach a handler and what the page
 * gets back. Setup registers the "panel" command and opens its window; a test then registers
 * channels on that command and sends a call with the window, URL, command and arguments a page
 * would give. Held channels run with the Shared lock and free ones without it. The argument shape,
 * the channel name and the caller must all be right before a handler runs, and a refusal or a
 * throw comes back as an error answer.
 */
#include "app/app_fixture.hpp"
#include "app/page_channels.hpp"
#include "shell/window.hpp"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace zelvo {
namespace {

using nlohmann::json;
using testing::AppFixture;

class PageChannels : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The command is bound to the window and page named here; the window must show that page
        // or the caller check refuses its calls.
        register_page_command(app(), { "panel", "panel", "/panel.html" });
        auto made = app().create_window(window("panel", "panel.html"));
        ASSERT_TRUE(made) << made.error();
    }

    static shell::WindowOptions window(std::string label, std::string page)
    {
        shell::WindowOptions options;
        options.label = std::move(label);
        options.page = std::move(page);
        return options;
    }

    shell::App app() const { return fixture.app(); }

    // Blocks until the answer comes, which keeps the local promise alive for the callback that
    // refers to it; an answer that never came would hang the test. The default URL stays the same
    // whatever page the window shows.
    shell::PageAnswer call(std::string channel, json arg, std::string window = "panel",
        std::string url = "zelvo://localhost/panel.html", std::string command = "panel")
    {
        std::promise<shell::PageAnswer> answer;
        auto future = answer.get_future();
        fixture.script.page_call(std::move(window), std::move(url), std::move(command),
            { { "channel", std::move(channel) }, { "arg", std::move(arg) } },
            [&](shell::PageAnswer result) { answer.set_value(std::move(result)); });
        return future.get();
    }

    AppFixture fixture;
};

TEST_F(PageChannels, AHeldChannelRunsUnderTheLockAndAFreeOneWithout)
{
    register_held_channel(
        app(), "panel", "a:held", [](shell::App const& app, Shared&, json const& arg) -> ChannelAnswer {
            return json { { "locked", shared_state(app).held_by_this_thread() }, { "arg", arg } };
        });
    register_free_channel(app(), "panel", "a:free", [](shell::App const& app, json const&) -> ChannelAnswer {
        return json { { "locked", shared_state(app).held_by_this_thread() } };
    });
    auto held = call("a:held", 5);
    ASSERT_TRUE(held) << held.error();
    EXPECT_EQ(*held, (json { { "locked", true }, { "arg", 5 } }));
    auto free = call("a:free", nullptr);
    ASSERT_TRUE(free) << free.error();
    EXPECT_EQ(*free, (json { { "locked", false } }));
}

TEST_F(PageChannels, TheReaderTurnsAnyShapeIntoTheHandlersArgument)
{
    // Text passes unchanged and any other shape becomes an empty string, so "four" gives 4 and the
    // array gives 0.
    auto read = [](json const& arg) { return arg.is_string() ? arg.get<std::string>() : std::string(); };
    register_held_channel(app(), "panel", "a:text", read,
        [](shell::App const&, Shared&, std::string text) -> ChannelAnswer { return json(text.size()); });
    EXPECT_EQ(*call("a:text", "four"), json(4));
    EXPECT_EQ(*call("a:text", json::array({ 1, 2 })), json(0));
}

TEST_F(PageChannels, AFreeChannelRunsWhileAHeldOneWaitsForTheLock)
{
    // The free handler is stopped on this promise until the test lets it go; the future is shared
    // because the handler captures it by copy.
    std::promise<void> release;
    auto released = release.get_future().share();
    register_free_channel(
        app(), "panel", "a:slow", [released](shell::App const&, json const&) -> ChannelAnswer {
            released.wait();
            return json("slow");
        });
    register_held_channel(app(), "panel", "a:quick",
        [](shell::App const&, Shared&, json const&) -> ChannelAnswer { return json("quick"); });
    // Sent without call(), which would wait for an answer that comes only after the release
    // further down.
    std::promise<shell::PageAnswer> slow;
    auto slow_answer = slow.get_future();
    fixture.script.page_call("panel", "zelvo://localhost/panel.html", "panel",
        { { "channel", "a:slow" }, { "arg", nullptr } },
        [&](shell::PageAnswer result) { slow.set_value(std::move(result)); });
    EXPECT_EQ(*call("a:quick", nullptr), json("quick")); // answered while the slow one still runs
    release.set_value();
    EXPECT_EQ(*slow_answer.get(), json("slow"));
}

struct RefusedCase {
    char const* name;
    std::string window;
    std::string url;
    // The whole argument object, so that a case can leave out a key or send something that is no
    // object.
    json args;
    std::string error;
};

class RefusedCalls : public PageChannels, public ::testing::WithParamInterface<RefusedCase> { };

TEST_P(RefusedCalls, AnswerTheirErrorAndRunNothing)
{
    std::atomic<int> ran { 0 };
    register_held_channel(
        app(), "panel", "task:add", [&ran](shell::App const&, Shared&, json const&) -> ChannelAnswer {
            ++ran;
            return json();
        });
    // Gives the OtherWindow case a real window to call from, so its refusal is not merely that of
    // a missing caller.
    auto made = app().create_window(window("avatar", "avatar.html"));
    ASSERT_TRUE(made);
    app().allow({ { "panel", "avatar" } }); // as if the access list let it through
    auto const& c = GetParam();
    std::promise<shell::PageAnswer> answer;
    auto future = answer.get_future();
    fixture.script.page_call(c.window, c.url, "panel", c.args,
        [&](shell::PageAnswer result) { answer.set_value(std::move(result)); });
    auto got = future.get();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.error);
    EXPECT_EQ(ran.load(), 0);
}

// Valid in itself, null included, so the OtherWindow case can fail only on its caller.
json const good_args { { "channel", "task:add" }, { "arg", nullptr } };

// Channel names are matched exactly: "task:Add" and "task:add " miss "task:add" by case and by one
// trailing blank.
INSTANTIATE_TEST_SUITE_P(Router, RefusedCalls,
    ::testing::Values(RefusedCase { "NoArg", "panel", "zelvo://localhost/panel.html",
                          { { "channel", "task:add" } }, std::string(bad_page_call_text) },
        RefusedCase { "ChannelNotText", "panel", "zelvo://localhost/panel.html",
            { { "channel", 5 }, { "arg", 1 } }, std::string(bad_page_call_text) },
        RefusedCase { "NotAnObject", "panel", "zelvo://localhost/panel.html", json::array(),
            std::string(bad_page_call_text) },
        RefusedCase { "UnknownChannel", "panel", "zelvo://localhost/panel.html",
            { { "channel", "task:Add" }, { "arg", nullptr } }, "Unknown request" },
        RefusedCase { "TrailingBlank", "panel", "zelvo://localhost/panel.html",
            { { "channel", "task:add " }, { "arg", nullptr } }, "Unknown request" },
        RefusedCase { "OtherWindow", "avatar", "zelvo://localhost/panel.html", good_args, "Not allowed" }),
    [](auto const& info) { return std::string(info.param.name); });

// call() reports panel.html as its URL in each round, so the differing answers come from the page
// the window was created with. A query and fragment are ignored, while a trailing slash or
// different case is not.
TEST_F(PageChannels, TheCallerCheckLooksAtThePageTheWindowShows)
{
    register_held_channel(app(), "panel", "a:b",
        [](shell::App const&, Shared&, json const&) -> ChannelAnswer { return json(1); });
    struct Case {
        std::string page;
        bool allowed;
    };
    for (auto const& [page, allowed] : { Case { "panel.html", true }, Case { "panel.html?x=1#top", true },
             Case { "panel.html/", false }, Case { "Panel.html", false }, Case { "avatar.html", false } }) {
        SCOPED_TRACE(page);
        ASSERT_TRUE(app().window("panel")->destroy());
        // The label has to be free before a window of the same name is created, so the destruction
        // is waited for.
        fixture.script.sync();
        auto made = app().create_window(window("panel", page));
        ASSERT_TRUE(made) << made.error();
        auto answer = call("a:b", nullptr);
        EXPECT_EQ(answer.has_value(), allowed);
        if (!allowed) {
            EXPECT_EQ(answer.error(), "Not allowed");
        }
    }
}

TEST_F(PageChannels, AThrowingHandlerFailsOnlyItsCall)
{
    // The exception becomes an error answer for this call rather than ending the thread that ran
    // it.
    register_held_channel(app(), "panel", "a:throw",
        [](shell::App const&, Shared&, json const&) -> ChannelAnswer { throw std::runtime_error("boom"); });
    EXPECT_FALSE(call("a:throw", nullptr));
    // The lock was let go: the next held call gets it.
    register_held_channel(app(), "panel", "a:ok",
        [](shell::App const&, Shared&, json const&) -> ChannelAnswer { return json(true); });
    EXPECT_EQ(*call("a:ok", nullptr), json(true));
}

TEST_F(PageChannels, RegisteringACommandLetsOnlyItsWindowCallIt)
{
    register_page_command(app(), { "bubble", "bubble", "/speech.html" });
    // The rules pair a command with a window label; listening to events is granted along with the
    // command.
    auto list = app().access_list();
    EXPECT_NE(std::ranges::find(list, shell::AccessRule { "bubble", "bubble" }), list.end());
    EXPECT_NE(std::ranges::find(list, shell::AccessRule { "event:listen", "bubble" }), list.end());
    EXPECT_EQ(std::ranges::find(list, shell::AccessRule { "bubble", "panel" }), list.end());
}

} // namespace
} // namespace zelvo
