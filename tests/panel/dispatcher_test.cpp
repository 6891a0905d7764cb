// The panel's page command: who may call it, which channels it knows, under
// which lock each runs, and what any argument does to them.

#include "app/update_slot.hpp"
#include "panel/dispatcher.hpp"
#include "panel/panel_fixture.hpp"
#include "panel/panel_window.hpp"

#include <future>
#include <gtest/gtest.h>
#include <set>

namespace zelvo {
namespace {

using nlohmann::json;
using testing::PanelFixture;
using namespace std::chrono_literals;

// The settings the bird and start at login register on the panel's command;
// without those features, such a channel is unknown.
std::set<std::string_view> const setter_channels { "settings:colorway", "settings:mascotSize",
    "settings:allowCapture", "settings:resetPosition", "settings:theme", "settings:startAtLogin" };

// The channels the panel registers on its command: the router's own list.
std::vector<RegisteredChannel> panel_channels(PanelFixture const& fixture)
{
    // Each entry carries the channel's name and its held flag, which tells whether it runs under
    // the shared lock.
    return registered_channels(fixture.app(), panel_command);
}

// Calls the panel command the way a page does, through the scripted shell, so the check of the
// calling window runs too. Cases that use dispatch_panel_command directly skip that check.
class Dispatcher : public ::testing::Test {
protected:
    // Returns a future instead of waiting, so a case can hold the shared lock and see whether the
    // answer comes. The callback shares ownership of the promise, which therefore lives until the
    // answer is set, even after this method has returned.
    std::future<shell::PageAnswer> call_from(std::string window, std::string url, json args)
    {
        auto answer = std::make_shared<std::promise<shell::PageAnswer>>();
        auto future = answer->get_future();
        fixture.script.page_call(std::move(window), std::move(url), "panel", std::move(args),
            [answer](shell::PageAnswer result) { answer->set_value(std::move(result)); });
        return future;
    }
    // Needs a window labelled "panel" that shows panel.html, or the call is refused before its
    // channel is looked up. Do not use it while holding the shared lock: a held channel could not
    // answer, and get() would wait forever.
    shell::PageAnswer call(std::string const& channel, json arg)
    {
        return call_from("panel", "zelvo://localhost/panel.html", { { "channel", channel }, { "arg", arg } })
            .get();
    }
    void open_window(std::string label, std::string page)
    {
        shell::WindowOptions options;
        options.label = std::move(label);
        options.page = std::move(page);
        options.visible = false;
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(fixture.app().create_window(std::move(options)));
    }

    PanelFixture fixture;
};

struct CallerCase {
    char const* name;
    std::string window; // the calling window's label
    std::string page; // what that window shows
    std::string url; // the calling page's address as the call reports it
    bool allowed;
};

// Dispatcher is already a GoogleTest fixture, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class CallerCheck : public Dispatcher, public ::testing::WithParamInterface<CallerCase> { };

TEST_P(CallerCheck, LetsOnlyThePanelPageOfTheAppsOriginCall)
{
    auto const& c = GetParam();
    open_window(c.window, c.page);
    // panel:get answers with an object, so an allowed call is easy to tell from a refusal.
    auto answer = call_from(c.window, c.url, { { "channel", "panel:get" }, { "arg", nullptr } }).get();
    EXPECT_EQ(answer.has_value(), c.allowed);
    if (!c.allowed) {
        EXPECT_EQ(answer.error(), "Not allowed");
    } else {
        EXPECT_TRUE(answer->is_object());
    }
}

// Label, shown page and reported address must all fit. PanelNavigatedToAnotherPage reports the
// right address but is refused for the page its window shows, and TheBirdWithThePanelPage is
// refused for its label alone. A query or fragment does no harm, while a trailing slash or a
// capital letter does.
INSTANTIATE_TEST_SUITE_P(Panel, CallerCheck,
    ::testing::Values(CallerCase { "ThePanel", "panel", "panel.html", "zelvo://localhost/panel.html", true },
        CallerCase { "QueryAndFragment", "panel", "panel.html?view=settings#top",
            "zelvo://localhost/panel.html?view=settings#top", true },
        CallerCase { "TrailingSlash", "panel", "panel.html/", "zelvo://localhost/panel.html/", false },
        CallerCase { "CapitalLetter", "panel", "Panel.html", "zelvo://localhost/Panel.html", false },
        CallerCase { "PanelShowingTheBird", "panel", "avatar.html", "zelvo://localhost/avatar.html", false },
        CallerCase { "PanelNavigatedToAnotherPage", "panel", "mascot-demo.html",
            "zelvo://localhost/panel.html", false },
        CallerCase { "TheBird", "avatar", "avatar.html", "zelvo://localhost/avatar.html", false },
        CallerCase {
            "TheBirdWithThePanelPage", "avatar", "panel.html", "zelvo://localhost/panel.html", false },
        CallerCase { "TheBubble", "bubble", "speech.html", "zelvo://localhost/speech.html", false },
        CallerCase { "AnotherLabel", "panel2", "panel.html", "zelvo://localhost/panel.html", false },
        CallerCase {
            "WebViewHostOnHttps", "panel", "panel.html", "https://zelvo.localhost/panel.html", false },
        CallerCase { "LocalhostOverHttp", "panel", "panel.html", "http://localhost/panel.html", false },
        CallerCase { "AnIpAddress", "panel", "panel.html", "https://127.0.0.1/panel.html", false },
        CallerCase { "AnotherHost", "panel", "panel.html", "zelvo://evil.example/panel.html", false },
        CallerCase { "CapitalHost", "panel", "panel.html", "zelvo://LOCALHOST/panel.html", false }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(Dispatcher, AnUnknownChannelOrOneWithoutItsSetterIsAnUnknownRequest)
{
    // With an allowed caller in place, the refusals below are about the channel's name and not
    // about who calls.
    open_window("panel", "panel.html");
    for (auto const& name : setter_channels) {
        auto answer = call(std::string(name), nullptr);
        // An ASSERT, because error() may only be read when the call has failed.
        ASSERT_FALSE(answer) << name;
        EXPECT_EQ(answer.error(), "Unknown request") << name;
    }
    // Names are matched exactly: a space at either end or a change of case makes another name.
    for (auto const* name : { "Panel:get", "panel:get ", " panel:get", "panel:GET", "", "panel" }) {
        auto answer = call(name, nullptr);
        ASSERT_FALSE(answer) << name;
        EXPECT_EQ(answer.error(), "Unknown request") << name;
    }
}

TEST_F(Dispatcher, ThePanelRegistersItsChannelsNineOfThemFree)
{
    std::set<std::string> names;
    std::set<std::string> free;
    for (auto const& channel : panel_channels(fixture)) {
        names.insert(channel.name);
        if (!channel.held)
            free.insert(channel.name);
    }
    // With the bird's and start at login's settings, the page knows 48.
    EXPECT_EQ(names.size() + setter_channels.size(), 48u);
    // A setter already among the names would be counted twice in the sum above: 42 channels of the
    // panel's own and 6 setters make the 48.
    for (auto const& name : setter_channels)
        EXPECT_FALSE(names.contains(std::string(name))) << name;
    // Compares the whole set, so a channel that becomes free, or stops being free, has to be
    // changed here as well.
    EXPECT_EQ(free,
        (std::set<std::string> { "sync:fetch", "notice:open", "update:install", "settings:source",
            "task:openSource", "connector:signIn", "connector:cancel", "connector:signOut",
            "deliverables:import" }));
}

TEST_F(Dispatcher, HeldChannelsWaitForTheSharedLockAndFreeOnesDoNot)
{
    open_window("panel", "panel.html");
    for (auto const& channel : panel_channels(fixture)) {
        // The import is free but reads the store between its waits, so it too waits here;
        // "Fetch now" waits for its cycle, which shows its fetching on a clock that stands still here.
        if (channel.name == "deliverables:import" || channel.name == "sync:fetch")
            continue;
        // These free channels read or refresh the state in one short step of their own.
        if (channel.name == "task:openSource" || channel.name == "notice:open"
            || channel.name == "connector:signOut")
            continue;
        SCOPED_TRACE(channel.name);
        // Declared outside the block so that the answer can be collected once the lock is
        // released.
        std::future<shell::PageAnswer> answer;
        {
            // Held by the test itself for the length of this block, so a channel that needs the
            // lock cannot finish inside it.
            auto held = shared_state(fixture.app()).lock();
            answer = call_from(
                "panel", "zelvo://localhost/panel.html", { { "channel", channel.name }, { "arg", nullptr } });
            // The two waits differ because they expect different things. A held channel should
            // still be waiting after 100ms, so that time is spent in full; a free one returns as
            // soon as it is ready, and 5s only leaves room for a slow machine.
            bool const answered = answer.wait_for(channel.held ? 100ms : 5s) == std::future_status::ready;
            EXPECT_EQ(answered, !channel.held);
        }
        // Must stay after the block: get() under the lock would never return for a held channel.
        auto const answered = answer.get();
        // A null argument may well be refused, so any answer will do except the one for a channel
        // that does not exist.
        EXPECT_TRUE(answered || answered.error() != "Unknown request");
    }
}

TEST_F(Dispatcher, TheBuiltStandInsAnswerTheirPartsOwnFailure)
{
    EXPECT_EQ(dispatch_panel_command(fixture.app(), "connector:signIn", "slack"),
        (json { { "ok", false }, { "error", "This source is not built yet" } }));
    EXPECT_EQ(dispatch_panel_command(fixture.app(), "update:install", nullptr),
        (json { { "ok", false }, { "error", "No update is waiting" } }));
    // Once an install call is registered its error text reaches the page unchanged, inside an
    // answer with ok false and not as a failed call.
    register_update_calls(
        fixture.app(), { .install = [](shell::App const&) -> std::expected<void, std::string> {
            return std::unexpected(
                std::string("The update could not be installed. Zelvo will try again tomorrow."));
        } });
    EXPECT_EQ(dispatch_panel_command(fixture.app(), "update:install", nullptr),
        (json { { "ok", false },
            { "error", "The update could not be installed. Zelvo will try again tomorrow." } }));
}

// Any JSON value a page could send, and a few only a broken bridge could.
std::vector<json> odd_arguments()
{
    // Ends up as 1001 nested arrays: the empty one and 1000 wrapped around it. Moving the nest in
    // and out spares a copy of it in every round.
    json deep = json::array();
    for (int i = 0; i < 1000; ++i) {
        json outer = json::array();
        outer.push_back(std::move(deep));
        deep = std::move(outer);
    }
    json wide = json::object();
    for (int i = 0; i < 1000; ++i)
        wide["k" + std::to_string(i)] = i;
    // The "\0" string is given its length because a plain literal would end at the zero and be
    // empty. The \xFF\xFE and \xC0\x80 strings are not valid UTF-8, and a binary value has no form
    // in JSON text, so these cannot come from well-formed JSON.
    return { nullptr, true, false, 0, -0.0, 1e308, -1e308, std::numeric_limits<uint64_t>::max(),
        std::numeric_limits<int64_t>::min(), 0.5, "", "NaN", "Infinity", "-1e999", std::string("\0", 1),
        "\xFF\xFE not UTF-8", std::string(100'000, 'x'), json::array(), json::object(), deep, wide,
        { { "id", "\xC0\x80" }, { "at", "1" } }, json::binary({ 1, 2, 3 }) };
}

TEST_F(Dispatcher, AnyArgumentGetsTheChannelsOwnAnswerAndChangesNothing)
{
    fixture.place_bird(1708, 858);
    // The panel has to be showing, or the hide at the end would have nothing to change.
    show_panel_job(fixture.app());
    // A copy taken before the first call, compared after the last one.
    auto const before = fixture.locked([](Shared& shared) { return shared.store.settings; });
    auto const unknown = ChannelAnswer(std::unexpected(std::string("Unknown request")));
    for (auto const& arg : odd_arguments()) {
        // A failed call becomes the string "failed", which is neither an object nor null nor any
        // of the expected answers, so each check below also catches a failure.
        auto answer = [&](std::string_view channel) {
            return dispatch_panel_command(fixture.app(), channel, arg).value_or("failed");
        };
        EXPECT_TRUE(answer("panel:get").is_object());
        EXPECT_EQ(answer("panel:listening"), json());
        EXPECT_EQ(answer("connector:signIn"),
            (json { { "ok", false }, { "error", "This source is not built yet" } }));
        EXPECT_EQ(answer("update:install"), (json { { "ok", false }, { "error", "No update is waiting" } }));
        // Compared without that helper, because here the failure and its exact text are what is
        // expected.
        for (auto const& name : setter_channels)
            EXPECT_EQ(dispatch_panel_command(fixture.app(), name, arg), unknown) << name;
    }
    // Called once, after the loop, so the panel stays open for all the other calls. The array
    // shows that this channel does not mind its argument either.
    EXPECT_EQ(dispatch_panel_command(fixture.app(), "panel:hide", json::array()), json());
    EXPECT_FALSE(fixture.panel()->visible);
    fixture.locked([&](Shared& shared) { EXPECT_EQ(shared.store.settings, before); });
}

} // namespace
} // namespace zelvo
