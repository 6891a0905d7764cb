// The mail sources end to end: the real mail-read helper on a Maildir made by
// the tests, read by zelvo-headless into tasks and the Deliverables preview;
// and the tracker's mail through the real helper into issue items.

#include "mail/mail_source.hpp"
#include "mail/outlook_reader.hpp"
#include "mail_fixture.hpp"
#include "mailread/maildir_fixture_support.hpp"
#include "startup/startup_support.hpp"
#include "store/database.hpp"
#include "store/settings.hpp"

#include <fmt/ranges.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <optional>
#include <thread>

namespace zelvo::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

int64_t wall_now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string const installation
    = R"({"trackerSite":"acme.atlassian.net","deliverablesSender":"pmo@acme.example",
    "deliverablesSubject":"Deliverables","deliverablesColumn":"Robin"})";

// The fixture's file of one mail.
fs::path mail_file(fs::path const& folder, std::string_view key)
{
    for (auto const& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string const bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.find(fixture_id(key)) != std::string::npos
            && bytes.find("Message-ID: " + fixture_id(key)) != std::string::npos)
            return entry.path();
    }
    return {};
}

class MailProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        start_ms = wall_now_ms();
        make_maildir(folders.home() / "Maildir", start_ms);
        fs::create_directories(folders.data_folder());
        write_file(folders.data_folder() / "installation.json", installation);
        auto opened = open_database(folders.database());
        ASSERT_TRUE(opened) << opened.error().text;
        Settings settings = read_settings(json::object());
        settings.sources = { { "outlook", true } };
        exec(*opened, "INSERT OR REPLACE INTO meta (key, value) VALUES ('schema', '2')");
        auto statement = opened->prepare("INSERT OR REPLACE INTO meta (key, value) VALUES ('settings', ?)");
        ASSERT_TRUE(statement && statement->bind_all(settings_to_json(settings).dump()) && statement->run());
    }

    // Waits (moving the program's clock a little each time) until the query counts at least one row.
    bool wait_for(HeadlessChild& child, std::string const& sql, std::chrono::seconds limit = 70s)
    {
        return wait_for_count(child, folders.database(), sql, limit);
    }

    std::vector<std::string> rows(std::string const& sql)
    {
        Database database = connect(folders.database());
        return rows_of(database, sql);
    }

    // Not waiting for the answer: a channel that runs a cycle answers once the cycle
    // ends, on the program's clock, which only the test moves.
    void panel(HeadlessChild& child, std::string const& channel)
    {
        child.send({ { "op", "invoke" }, { "window", "panel" }, { "url", "zelvo://localhost/panel.html" },
            { "command", "panel" }, { "args", { { "channel", channel }, { "arg", nullptr } } } });
    }

    // What the program said on its standard error, when anything failed: the only
    // account of a run on a machine we cannot look at.
    void TearDown() override
    {
        if (HasFailure() && program)
            std::cerr << fmt::format("zelvo-headless said:\n{}\n", fmt::join(program->error_lines(), "\n"));
    }

    StartupFolders folders;
    int64_t start_ms = 0;
    std::optional<HeadlessChild> program;
};

TEST_F(MailProgram, FlaggedMailAndWaitingThreadsBecomeTasksThatCloseOnceAnswered)
{
    auto& child
        = program.emplace(folders, std::vector<std::string> { "--manual-clock", std::to_string(start_ms) });
    ASSERT_TRUE(child.wait_started());
    std::string const ask
        = "SELECT count(*) FROM tasks WHERE source = 'outlook' AND grp = 'reply' AND title = "
          "'Reply to Dana Colleague: Could you review the budget?'";
    ASSERT_TRUE(wait_for(child, ask));

    EXPECT_EQ(rows("SELECT title FROM tasks WHERE source = 'outlook' AND grp = 'tasks' ORDER BY title"),
        (std::vector<std::string> { "Old flagged", "Report" }));
    auto replies = rows("SELECT title FROM tasks WHERE source = 'outlook' AND grp = 'reply' ORDER BY title");
    EXPECT_NE(
        std::find(replies.begin(), replies.end(), "Reply to Dana Colleague: Project plan"), replies.end())
        << fmt::format("{}", fmt::join(replies, "\n"));
    // Answered (R), machine mail, the user's own and other people's mail without a request make none.
    for (auto const& title : replies) {
        EXPECT_EQ(title.find("Passed on"), std::string::npos);
        EXPECT_EQ(title.find("Out of office"), std::string::npos);
        EXPECT_EQ(title.find("Undelivered"), std::string::npos);
    }

    // The Deliverables preview of the newest matching mail waits for review.
    ASSERT_TRUE(
        wait_for(child, "SELECT count(*) FROM meta WHERE key = 'deliverablesPreview' AND value <> 'null'"));
    auto preview = json::parse(rows("SELECT value FROM meta WHERE key = 'deliverablesPreview'").at(0));
    EXPECT_EQ(preview["items"], json({ "Week 10 plan" }));
    EXPECT_EQ(preview["subs"], json({ { "details" } }));
    EXPECT_EQ(preview["id"], fixture_id("deliv-new"));

    // The user answers the budget mail: its file is marked replied.
    fs::path const file = mail_file(folders.home() / "Maildir", "alt-ask");
    ASSERT_FALSE(file.empty());
    fs::rename(file, file.string().substr(0, file.string().size() - 1) + "RS");
    // Ten minutes on, the replies are asked for again. The jump may land while the
    // first cycle still shows its fetching, and the hub then waits its full beat from
    // there: the user's Fetch now starts the next cycle whatever the hub was doing.
    (void)child.request({ { "op", "clock" }, { "advance", 601'000 } });
    panel(child, "sync:fetch");
    EXPECT_TRUE(wait_for(child, ask + " AND done = 1"));
    child.send({ { "op", "quit" }, { "code", 0 } });
    EXPECT_EQ(child.wait_exit(), 0);
    for (auto const& line : child.error_lines())
        EXPECT_EQ(line.find("sync failed"), std::string::npos) << line;
}

TEST(TrackerMailThroughTheHelper, GroupsTheSitesMailPerIssue)
{
    TempFolder folder;
    int64_t const now = wall_now_ms();
    make_maildir(folder / "Maildir", now);
    MailFixture f;
    f.clock.set_now_ms(now);
    OutlookReader reader { fs::path(ZELVO_BIN_DIR) / "mail-read" };
    f.pipeline->script_runner
        = [&](std::vector<std::string> const& args) { return run_mail_reader(reader, args); };
    ::setenv("HOME", folder.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    auto outcome = f.source("jira-mail").fetch();
    ASSERT_TRUE(outcome) << outcome.error().text;
    ASSERT_EQ(outcome->items.size(), 1u);
    EXPECT_EQ(outcome->items[0].source_id, "ABC-12");
    EXPECT_EQ(outcome->items[0].title, "ABC-12 Fix login");
    EXPECT_EQ(outcome->items[0].url, "https://acme.atlassian.net/browse/ABC-12");
    EXPECT_EQ(outcome->note, "1 from 1 Jira mail this week");
    EXPECT_TRUE(f.jira_seen.contains(fixture_id("jira-1")));
}

} // namespace
} // namespace zelvo::testing
