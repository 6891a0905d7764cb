// The panel in the real program, zelvo-headless, driven as a desktop would
// drive it: placed beside the bird, hidden on blur, closed after five
// minutes, its size saved, its snapshot read and its callers checked.

#include "startup/startup_support.hpp"
#include "store/database.hpp"
#include "store/settings.hpp"

#include <chrono>
#include <fmt/core.h>
#include <gtest/gtest.h>
#include <thread>

namespace zelvo::testing {
namespace {

using nlohmann::json;

constexpr int64_t start_ms = 1'750'262'400'000;

// A database as an earlier run leaves it: past the first run, with these rows.
void seed(StartupFolders const& folders, std::string const& rows = {})
{
    std::filesystem::create_directories(folders.database().parent_path());
    auto opened = open_database(folders.database());
    ASSERT_TRUE(opened) << opened.error().text;
    Settings settings = read_settings(json::object());
    settings.profile.asked = true;
    exec(*opened,
        "INSERT OR REPLACE INTO meta (key, value) VALUES ('schema', '2'), ('settings', '"
            + settings_to_json(settings).dump() + "')");
    if (!rows.empty())
        exec(*opened, rows);
}

class PanelProgram : public ::testing::Test {
protected:
    void start(std::string const& rows = {})
    {
        seed(folders, rows);
        child.emplace(folders, std::vector<std::string> { "--manual-clock", std::to_string(start_ms) });
        ASSERT_TRUE(child->wait_started());
    }
    json request(json op)
    {
        json answer = child->request(std::move(op));
        EXPECT_TRUE(answer.value("ok", false)) << answer.dump();
        return answer.value("value", json());
    }
    json panel()
    {
        json windows = request({ { "op", "state" } })["windows"];
        return windows.contains("panel") ? windows["panel"] : json();
    }
    bool settles(std::function<bool(json const&)> const& condition)
    {
        for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
             std::chrono::steady_clock::now() < end;) {
            if (condition(panel()))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return condition(panel());
    }
    static bool shown(json const& panel) { return panel.is_object() && panel["visible"].get<bool>(); }
    void press_shortcut() { request({ { "op", "shortcut" } }); }
    void advance(int64_t ms) { request({ { "op", "clock" }, { "advance", ms } }); }
    json invoke(std::string window, std::string url, std::string channel, json arg = nullptr)
    {
        return child->request({ { "op", "invoke" }, { "window", std::move(window) },
            { "url", std::move(url) }, { "command", "panel" },
            { "args", { { "channel", std::move(channel) }, { "arg", std::move(arg) } } } });
    }

    StartupFolders folders;
    std::optional<HeadlessChild> child;
};

TEST_F(PanelProgram, OpensBesideTheBirdHidesOnBlurAndGoesAwayFiveMinutesLater)
{
    start();
    press_shortcut();
    ASSERT_TRUE(settles(shown));
    json window = panel();
    // The bird's home is (1708, 858) on the 1920 x 1040 work area.
    EXPECT_EQ(window["position"], (json { { "x", 1384 }, { "y", 430 } }));
    EXPECT_EQ(window["size"], (json { { "width", 380 }, { "height", 560 } }));
    EXPECT_TRUE(window["focused"].get<bool>());
    EXPECT_TRUE(window["alwaysOnTop"].get<bool>());
    EXPECT_TRUE(window["skipTaskbar"].get<bool>());

    // Another window takes the focus; the click that did it toggles right after.
    request({ { "op", "window-event" }, { "window", "panel" },
        { "event", { { "type", "focus" }, { "focused", false } } } });
    ASSERT_TRUE(settles([](json const& p) { return !shown(p); }));
    // Past the guard that keeps it hidden right after the hide, a press shows it again. The
    // guard's own cases are the window tests': here a press's job runs on the pool, so one
    // made within the guard could still be waiting when the clock moves past it.
    advance(301);
    press_shortcut();
    ASSERT_TRUE(settles(shown));

    json closed = request(
        { { "op", "window-event" }, { "window", "panel" }, { "event", { { "type", "close-requested" } } } });
    EXPECT_EQ(closed, (json { { "prevented", true } }));
    ASSERT_TRUE(settles([](json const& p) { return !shown(p) && p.is_object(); }));
    advance(299'999);
    EXPECT_TRUE(panel().is_object());
    advance(1);
    EXPECT_TRUE(child->wait_output([](json const& line) {
        return line.value("type", "") == "destroyed" && line.value("window", "") == "panel";
    }));
}

TEST_F(PanelProgram, SavesTheUsersSizeHalfASecondAfterTheResize)
{
    start();
    press_shortcut();
    ASSERT_TRUE(settles(shown));
    request({ { "op", "window-event" }, { "window", "panel" },
        { "event", { { "type", "resized" }, { "width", 420 }, { "height", 600 } } } });
    auto saved_size = [&] {
        Database database = connect(folders.database());
        auto text = text_of(database, "SELECT value FROM meta WHERE key = 'settings'");
        return text ? json::parse(*text).value("panelSize", json()) : json();
    };
    // The resize is taken on a worker thread, which starts the half second when
    // it gets to it: the clock moves on in steps until the size is saved.
    bool saved = false;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         !saved && std::chrono::steady_clock::now() < end;) {
        advance(100);
        saved = saved_size() == json { { "width", 420 }, { "height", 600 } };
        if (!saved)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(saved) << saved_size().dump();
}

TEST_F(PanelProgram, AnswersOnlyThePanelPageOfItsOwnOrigin)
{
    start();
    press_shortcut();
    ASSERT_TRUE(settles(shown));
    struct Case {
        char const* window;
        char const* url;
        bool allowed;
    };
    for (auto const& c : { Case { "panel", "zelvo://localhost/panel.html", true },
             Case { "panel", "zelvo://localhost/panel.html?x=1#top", true },
             Case { "avatar", "zelvo://localhost/avatar.html", false },
             Case { "avatar", "zelvo://localhost/panel.html", false },
             Case { "panel", "https://zelvo.localhost/panel.html", false },
             Case { "panel", "http://localhost/panel.html", false },
             Case { "panel", "https://192.168.1.1/panel.html", false } }) {
        json answer = invoke(c.window, c.url, "panel:get");
        EXPECT_EQ(answer.value("ok", !c.allowed), c.allowed)
            << c.window << " " << c.url << " " << answer.dump();
        if (!c.allowed) {
            EXPECT_EQ(answer.value("error", ""), "Not allowed");
        }
    }
    EXPECT_EQ(
        invoke("panel", "zelvo://localhost/panel.html", "task:Add").value("error", ""), "Unknown request");
}

TEST_F(PanelProgram, SendsTheStoredFamiliesAndRowsInItsSnapshot)
{
    start(fmt::format(
        "INSERT INTO tasks (id, title, grp, source, done, created_at, done_at, parent_id, position) VALUES "
        "('a', 'Open one', 'tasks', 'manual', 0, {0}, NULL, NULL, 1), "
        "('b', 'Done with an open sub-item', 'reply', 'manual', 1, {0}, {0}, NULL, 1), "
        "('b1', 'Still open', 'reply', 'manual', 0, {0}, NULL, 'b', 1), "
        "('c', 'Done', 'tasks', 'manual', 1, {0}, {0}, NULL, 2); "
        "INSERT INTO outbox (source, source_id, action, attempts, next_at, created_at) VALUES "
        "('slack', 'T1', 'complete', 0, {0}, {0});",
        start_ms - 1000));
    press_shortcut();
    ASSERT_TRUE(settles(shown));
    json answer = invoke("panel", "zelvo://localhost/panel.html", "panel:get");
    ASSERT_TRUE(answer.value("ok", false)) << answer.dump();
    json const& data = answer["value"];
    std::vector<std::string> ids;
    for (auto const& task : data["tasks"])
        ids.push_back(task["id"].get<std::string>());
    EXPECT_EQ(ids, (std::vector<std::string> { "a", "b", "b1" }));
    EXPECT_EQ(data["outbox"], json::parse(R"([{"lastError":null,"n":1,"source":"slack"}])"));
    EXPECT_EQ(data["settings"]["profile"]["asked"], true);
    EXPECT_EQ(data.size(), 20u);
    // The same snapshot reached the page when the panel opened.
    EXPECT_TRUE(child->wait_output([&](json const& line) {
        return line.value("type", "") == "emit" && line.value("event", "") == "panel:data"
            && line["payload"]["tasks"] == data["tasks"];
    }));
}

} // namespace
} // namespace zelvo::testing
