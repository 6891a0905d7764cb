// A task's reminder in the real program: the reminders' minute finds it due and
// hands its line to the bird, whose update carries it to the bubble.

#include "startup/startup_support.hpp"
#include "store/database.hpp"
#include "store/settings.hpp"

#include <chrono>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <thread>

namespace zelvo::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// Drives the real program as a child process, under a clock that moves only on request, and
// follows one reminder from the panel's request to the event sent to the bird's window. The
// database is seeded and closed first, then the child starts, the panel is opened, a task is added
// and its reminder set, and the clock is advanced until the line comes out. Once the child has
// ended, the database is opened again to see the reminder noted.
constexpr int64_t start_ms = 1'780'000'000'000;

TEST(ReminderInTheProgram, ADueTaskIsSaidInTheBirdsBubble)
{
    StartupFolders folders;
    {
        // The connection lives only in this block, so it is closed before the child opens the same
        // database.
        fs::create_directories(folders.data_folder());
        auto opened = open_database(folders.database());
        ASSERT_TRUE(opened) << opened.error().text;
        Settings settings = read_settings(json::object());
        settings.reminders.speak = false; // no voice on the test machine
        // A start whose profile was not yet asked opens the panel on its own; here the shortcut
        // has to be what makes the window.
        settings.profile.asked = true;
        exec(*opened, "INSERT OR REPLACE INTO meta (key, value) VALUES ('schema', '2')");
        auto statement = opened->prepare("INSERT OR REPLACE INTO meta (key, value) VALUES ('settings', ?)");
        ASSERT_TRUE(statement && statement->bind_all(settings_to_json(settings).dump()) && statement->run());
    }
    HeadlessChild child(folders, { "--manual-clock", std::to_string(start_ms) });
    ASSERT_TRUE(child.wait_started());
    auto panel = [&](std::string const& channel, json arg) {
        return child.request(
            { { "op", "invoke" }, { "window", "panel" }, { "url", "zelvo://localhost/panel.html" },
                { "command", "panel" }, { "args", { { "channel", channel }, { "arg", std::move(arg) } } } });
    };
    // The panel, opened as the user would; its page calls as that window.
    ASSERT_TRUE(child.request({ { "op", "shortcut" } })["ok"]);
    ASSERT_TRUE(child.wait_output([](json const& line) {
        return line.value("type", "") == "create-window" && line.value("window", "") == "panel";
    })) << "the shortcut's job makes the window";
    auto added = panel("task:add", { { "title", "Send the budget" }, { "group", "tasks" } });
    ASSERT_TRUE(added["ok"]) << added.dump();
    json data = panel("panel:get", nullptr)["value"];
    ASSERT_EQ(data["tasks"].size(), 1u) << data.dump();
    auto id = data["tasks"][0]["id"].get<std::string>();
    // Due 30 000 ms after the start, so the first advance of 60 000 ms already passes it.
    ASSERT_TRUE(panel("task:remind", { { "id", id }, { "at", start_ms + 30'000 } })["ok"]);

    auto said = [](json const& line) {
        return line.value("type", "") == "emit" && line.value("window", "") == "avatar"
            && line["payload"].contains("reminder");
    };
    std::optional<json> line;
    // Stops at the first matching line. A step that brings none costs up to 20 s of real time, so
    // a failure shows after about 80 s.
    for (int minute = 0; minute < 4 && !line; ++minute) {
        (void)child.request({ { "op", "clock" }, { "advance", 60'000 } });
        line = child.wait_output(said, 20s);
    }
    ASSERT_TRUE(line) << fmt::format("{}", fmt::join(child.error_lines(), "\n"));
    EXPECT_EQ((*line)["payload"]["reminder"]["title"], "Send the budget");
    EXPECT_EQ((*line)["payload"]["reminder"]["silent"], true);
    child.send({ { "op", "quit" }, { "code", 0 } });
    EXPECT_EQ(child.wait_exit(), 0);
    Database database = connect(folders.database());
    EXPECT_EQ(count_of(database, "SELECT count(*) FROM tasks WHERE reminded_at IS NOT NULL"), 1)
        << "said once, and noted as said";
}

} // namespace
} // namespace zelvo::testing
