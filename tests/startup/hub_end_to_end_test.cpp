// The hub in the real program: the Deliverables import and review through
// the panel's channels, and the sources as start-up builds them (no mail
// store, and no sign-in), with zelvo-headless in folders of its own.

#include "startup/startup_support.hpp"
#include "store/database.hpp"
#include "store/settings.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <thread>

namespace zelvo::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Values are stored as JSON text, which is why the checks further down expect a quoted "mail-1"
// and the word null.
void meta_put(Database& database, std::string const& key, json const& value)
{
    auto statement = database.prepare("INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)");
    ASSERT_TRUE(statement && statement->bind_all(key, value.dump()) && statement->run());
}

// A database as an earlier run leaves it: the default settings with these
// sources, and these meta values.
void seed(StartupFolders const& folders, std::map<std::string, bool> const& sources,
    std::vector<std::pair<std::string, json>> const& meta)
{
    // The folder has to exist before the database can be created in it.
    fs::create_directories(folders.data_folder());
    auto opened = open_database(folders.database());
    ASSERT_TRUE(opened) << opened.error().text;
    // Reading an empty object gives the defaults; only the sources are then replaced.
    Settings settings = read_settings(json::object());
    settings.sources = sources;
    exec(*opened, "INSERT OR REPLACE INTO meta (key, value) VALUES ('schema', '2')");
    meta_put(*opened, "settings", settings_to_json(settings));
    for (auto const& [key, value] : meta)
        meta_put(*opened, key, value);
}

// "subs" runs parallel to "items" by index, so only "Report" has sub-items. The two empty arrays
// also keep the list an array: nlohmann turns a list into an object when each element is a pair
// that starts with a string.
json waiting_review()
{
    return { { "id", "mail-1" }, { "subject", "Deliverables" }, { "from", "pm@example.com" },
        { "receivedAt", 1'750'000'000'000 }, { "items", { "Report", "Slides", "Budget" } },
        { "subs", { { "Draft", "Review" }, json::array(), json::array() } } };
}

class HubEndToEnd : public ::testing::Test {
protected:
    // Sends the request as the panel window would, with channel and arg wrapped as arguments of
    // the "panel" command. The whole reply is returned, so callers pick "ok" or "value"
    // themselves.
    json panel(HeadlessChild& child, std::string const& channel, json arg)
    {
        return child.request(
            { { "op", "invoke" }, { "window", "panel" }, { "url", "zelvo://localhost/panel.html" },
                { "command", "panel" }, { "args", { { "channel", channel }, { "arg", std::move(arg) } } } });
    }

    // Waits for the process to end, so that what a test then reads from the database can no longer
    // change.
    void quit(HeadlessChild& child)
    {
        child.send({ { "op", "quit" }, { "code", 0 } });
        EXPECT_EQ(child.wait_exit(), 0);
    }

    // "(none)" tells a missing row from a stored JSON null, which reads as "null".
    std::string meta(std::string const& key)
    {
        Database database = connect(folders.database());
        return text_of(database, "SELECT value FROM meta WHERE key = '" + key + "'").value_or("(none)");
    }

    // A fixture member, so each test has its own folders, and they outlive the child that the test
    // body holds.
    StartupFolders folders;
};

TEST_F(HubEndToEnd, AcceptingTheReviewMakesDeliveryTasksThatOutliveTheProgram)
{
    // A first run: the panel opens by itself.
    seed(folders, {}, { { "deliverablesPreview", waiting_review() }, { "deliverablesPending", true } });
    // Started only after seeding, so that the program finds the waiting review when it opens the
    // database.
    HeadlessChild child(folders);
    ASSERT_TRUE(child.wait_started());

    EXPECT_EQ(panel(child, "deliverables:import", nullptr)["value"],
        json({ { "ok", true }, { "message", "New deliverables are waiting for you in Delivery" } }));
    // The indexes are out of order and leave out 1. The ids come from the place in the mail, not
    // in this list: "Budget", picked first, is mail-1#2, and "Slides" gets no task.
    auto accepted = panel(child, "deliverables:accept", { { "id", "mail-1" }, { "indexes", { 2, 0 } } });
    EXPECT_TRUE(accepted["ok"].get<bool>()) << accepted.dump();
    EXPECT_EQ(accepted["value"], nullptr);
    quit(child);

    Database database = connect(folders.database());
    // The left join keeps top-level tasks, whose parent column is then empty. Accepting "Report"
    // also made its two sub-items, numbered below it as mail-1#0.0 and mail-1#0.1.
    EXPECT_EQ(
        rows_of(database,
            "SELECT t.source_id, t.title, t.grp, coalesce(p.source_id, '') FROM tasks t LEFT JOIN tasks p "
            "ON p.id = t.parent_id ORDER BY t.source_id"),
        (std::vector<std::string> { "mail-1#0|Report|weekly|", "mail-1#0.0|Draft|weekly|mail-1#0",
            "mail-1#0.1|Review|weekly|mail-1#0", "mail-1#2|Budget|weekly|" }));
    EXPECT_EQ(meta("deliverablesPreview"), "null");
    EXPECT_EQ(meta("deliverablesSeen"), "\"mail-1\"");
    EXPECT_EQ(meta("deliverablesPending"), "false");
}

TEST_F(HubEndToEnd, DismissingClosesTheReviewWithoutATask)
{
    seed(folders, {}, { { "deliverablesPreview", waiting_review() }, { "deliverablesPending", true } });
    HeadlessChild child(folders);
    ASSERT_TRUE(child.wait_started());
    // An id other than the waiting review's gets the same null answer; the id recorded as seen
    // must still be mail-1.
    EXPECT_EQ(panel(child, "deliverables:dismiss", "mail-0")["value"], nullptr);
    EXPECT_EQ(panel(child, "deliverables:dismiss", "mail-1")["value"], nullptr);
    quit(child);

    Database database = connect(folders.database());
    EXPECT_EQ(count_of(database, "SELECT count(*) FROM tasks"), 0);
    EXPECT_EQ(meta("deliverablesPreview"), "null");
    EXPECT_EQ(meta("deliverablesSeen"), "\"mail-1\"");
    // The time kept is the mail's receivedAt, not the moment of dismissal. Parsing it as a double
    // makes the check independent of how the number was written.
    EXPECT_EQ(json::parse(meta("deliverablesSeenAt")).get<double>(), 1'750'000'000'000.0);
}

TEST_F(HubEndToEnd, TheImportAsksTheDeliverablesSourceAndSaysWhyNothingCame)
{
    // No review is seeded here, so the import has to turn to the source, and its reason for having
    // nothing becomes the message.
    seed(folders, { { "outlook", true } }, {});
    HeadlessChild child(folders);
    ASSERT_TRUE(child.wait_started());
    EXPECT_EQ(panel(child, "deliverables:import", nullptr)["value"],
        json({ { "ok", false }, { "message", "Set up your Maildir to sync" } }));
    quit(child);
}

TEST_F(HubEndToEnd, SourcesSwitchedOnButNotReadyAreNeverFetched)
{
    // Slack without a sign-in is not ready; Jira always is (it reads the tracker's mail).
    seed(folders, { { "slack", true } }, {});
    auto const start_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch())
                              .count();
    HeadlessChild child(folders, { "--manual-clock", std::to_string(start_ms) });
    ASSERT_TRUE(child.wait_started());
    // Five steps of 121'000 ms move the clock on by 605 seconds, a little over ten minutes. The
    // short sleeps give the program real time to act on each step.
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(child.request({ { "op", "clock" }, { "advance", 121'000 } })["ok"]);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    quit(child);
    // Read after the exit, when no more output can come. A fetch that was tried and failed would
    // show here, and a finished sync would show in lastSync.
    for (auto const& line : child.error_lines())
        EXPECT_EQ(line.find("sync failed"), std::string::npos) << line;
    EXPECT_EQ(meta("lastSync"), "null");
}

} // namespace
} // namespace zelvo::testing
