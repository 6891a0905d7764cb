// The calls through which the sources and the AI reader see and change the
// program's state.

#include "hub/hub_support.hpp"
#include "hub/source_callbacks.hpp"
#include "store/ledger.hpp"
#include "store/rules.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zelvo::testing {
namespace {

using nlohmann::json;
using Ids = std::vector<std::string>;

// Every test starts from one small store, held in memory and saved: open, done, trashed and
// id-less tasks from Slack, Jira, Outlook and mail. A test builds a set of callbacks from app(),
// calls them like plain functions, then checks their return values, the store, or what the fixture
// recorded. The expected lists and titles below depend on these exact seeds, so a changed seed can
// change several tests.
class SourceCallbacksTest : public HubTest {
protected:
    void SetUp() override
    {
        HubTest::SetUp();
        with_shared([](Shared& shared) {
            auto& tasks = shared.store.tasks;
            tasks.push_back(source_task("s1", "slack", "T1"));
            tasks.push_back(source_task("s2", "slack", "reply:C1"));
            tasks.push_back(source_task("s3", "slack", "T3"));
            // tasks.back() is the row pushed just before, so this line must stay right behind its
            // push. s3 being done shows later that a retitle also reaches done tasks.
            tasks.back().done = true;
            tasks.push_back(source_task("s4", "slack", "T4"));
            tasks.push_back(source_task("j1", "jira", "reply:J-1"));
            tasks.push_back(source_task("j2", "jira", "J-2"));
            tasks.back().deleted_at = 5;
            tasks.push_back(source_task("j3", "jira", ""));
            // j3 is open but has no source id at all. With j2 in the trash, only j1 is left for
            // the list of open Jira keys.
            tasks.back().source_id.reset();
            tasks.push_back(source_task("o1", "outlook", "reply:<a@x>"));
            tasks.push_back(source_task("m1", "mail", "<m1@x>"));
            tasks.push_back(source_task("m2", "mail", "<m2@x>"));
            tasks.back().done = true;
            save_state(shared.store);
        });
    }

    // Returns a copy from a fresh reading of the list, so ask again after each call under test.
    // The index is used unchecked: the id must exist.
    Task task(std::string const& id)
    {
        auto all = tasks();
        return all[*task_index(all, id)];
    }
};

TEST_F(SourceCallbacksTest, OnlyHttpsLinksWithoutUserInfoReachTheBrowser)
{
    auto open = jira_callbacks(app()).open_in_browser;
    // One link for each ground to refuse: a scheme other than https, a name and password before
    // the host, and text that is no URL. The fourth goes through, with its space sent as %20.
    open("http://example.com/");
    open("https://user:pw@example.com/");
    open("not a link");
    open("https://example.com/a b");
    auto log = fixture->script.log();
    std::vector<std::string> opened;
    for (auto const& entry : log) {
        // The log holds other records too. The default given to value() stands in when an entry
        // has no such key.
        if (entry.value("type", "") == "open-link")
            opened.push_back(entry.value("url", ""));
    }
    EXPECT_EQ(opened, Ids { "https://example.com/a%20b" });
}

TEST_F(SourceCallbacksTest, JiraListsOpenKeysAndTheActiveMutes)
{
    auto jira = jira_callbacks(app());
    EXPECT_EQ(jira.open_jira_keys(), Ids { "reply:J-1" });
    with_shared([](Shared& shared) {
        auto& db = shared.store.connection;
        // A failed ASSERT here leaves only the lambda; the test itself would go on to the
        // expectation below.
        ASSERT_TRUE(add_rule(db, "mute-jira", "OPS", "Mute OPS"));
        auto paused = add_rule(db, "mute-jira", "HR", "Mute HR");
        ASSERT_TRUE(paused);
        set_rule_paused(db, *paused, true);
        ASSERT_TRUE(add_rule(db, "priority", "boss@example.com", "Boss"));
        ASSERT_TRUE(add_rule(db, "mute-jira", "WEB", "Mute WEB"));
    });
    // HR is missing because its rule is paused, and the boss because that rule is of another kind.
    EXPECT_EQ(jira.muted_jira_projects(), (Ids { "OPS", "WEB" }));
}

TEST_F(SourceCallbacksTest, TheMailPipelineReadsSwitchesSeenMarksAndVerdicts)
{
    auto mail = mail_callbacks(app());
    with_shared([](Shared& shared) { shared.store.mail_since = 1234; });
    EXPECT_FALSE(mail.mail_since()) << "mail reading off";
    EXPECT_FALSE(mail.outlook_enabled());
    with_shared([](Shared& shared) {
        shared.store.settings.sources["mail"] = true;
        shared.store.settings.sources["outlook"] = true;
    });
    EXPECT_EQ(mail.mail_since(), 1234);
    // A mark that is text instead of a number falls back to 604'800'000 ms, seven days, before the
    // current time, which is still hub_start_ms here.
    with_shared([](Shared& shared) { shared.store.mail_since = "soon"; });
    EXPECT_EQ(mail.mail_since(), hub_start_ms - 604'800'000);
    EXPECT_TRUE(mail.outlook_enabled());
    EXPECT_EQ(mail.open_outlook_reply_ids(), Ids { "reply:<a@x>" });

    with_shared([](Shared& shared) {
        auto& db = shared.store.connection;
        // Three verdicts, and below a fourth id that was never entered: "task" and "review" count
        // as a task, "not-task" and the unknown id do not.
        upsert_ledger_entry(db, "mail", "<t@x>", std::nullopt, "task", std::nullopt, "a@x", false);
        upsert_ledger_entry(db, "mail", "<r@x>", std::nullopt, "review", std::nullopt, "a@x", false);
        upsert_ledger_entry(db, "mail", "<n@x>", std::nullopt, "not-task", std::nullopt, "a@x", false);
        ASSERT_TRUE(add_rule(db, "priority", "@example.com", "Example"));
    });
    EXPECT_TRUE(mail.mail_verdict_is_task("<t@x>"));
    EXPECT_TRUE(mail.mail_verdict_is_task("<r@x>"));
    EXPECT_FALSE(mail.mail_verdict_is_task("<n@x>"));
    EXPECT_FALSE(mail.mail_verdict_is_task("<none@x>"));
    // A rule that starts with @ covers the domain's subdomains as well, but not the same name
    // under another ending.
    EXPECT_TRUE(mail.matches_priority_sender("ana@sub.example.com"));
    EXPECT_FALSE(mail.matches_priority_sender("ana@example.org"));
    auto rules = read_shared<std::vector<json>>([](Shared& s) { return list_rules(s.store.connection); });
    EXPECT_EQ(rules.at(0)["matches"], 0) << "a look is not a match";

    with_shared([](Shared& shared) {
        shared.store.deliverables_seen = "mail-1";
        shared.store.deliverables_seen_at = 1000;
    });
    // Either ground is enough: mail-1 is seen by its id although 5000 is later than 1000, and
    // mail-0 by its time, 999. mail-2 at 1001 has neither.
    EXPECT_TRUE(mail.deliverables_mail_seen("mail-1", 5000));
    EXPECT_TRUE(mail.deliverables_mail_seen("mail-0", 999));
    EXPECT_FALSE(mail.deliverables_mail_seen("mail-2", 1001));
}

TEST_F(SourceCallbacksTest, JiraSeenIsSavedOnlyWhenTheEditChangedIt)
{
    auto mail = mail_callbacks(app());
    with_shared([](Shared& shared) { shared.store.unseen = 9; }); // in memory only: a save writes it
    // Reads the row from the database, not the value in memory, so it shows whether a save took
    // place. The check is an EXPECT because ASSERT cannot be used in a lambda that returns a
    // value.
    auto saved_unseen = [&] {
        return read_shared<std::string>([](Shared& shared) {
            auto statement = shared.store.connection.prepare("SELECT value FROM meta WHERE key = 'unseen'");
            EXPECT_TRUE(statement && statement->step());
            return std::string(statement->column_text(0));
        });
    };
    mail.update_jira_seen([](json&) {});
    EXPECT_EQ(saved_unseen(), "0");
    // The first real change to the seen marks saves, and that save carries the 9 from memory along
    // with it.
    mail.update_jira_seen([](json& seen) { seen["J-1"] = 3; });
    EXPECT_EQ(saved_unseen(), "9");
    EXPECT_EQ(read_shared<json>([](Shared& s) { return s.store.jira_seen; }), json({ { "J-1", 3 } }));
}

TEST_F(SourceCallbacksTest, TheReaderProposesDoneMailAndRetitlesSlackToDos)
{
    auto reader = reader_callbacks(app());
    EXPECT_FALSE(reader.mail_enabled_in(Settings {}));
    clear_records();
    // m2 is done, the second id belongs to no task, and the third is empty: none may cause a save
    // or an update to the panel.
    reader.propose_maybe_done({ "<m2@x>", "<none@x>", "" });
    EXPECT_EQ(panel_emits(), 0) << "a done task takes no hint: nothing saved or sent";
    reader.propose_maybe_done({ "<m1@x>" });
    EXPECT_EQ(task("m1").hint, "maybe-done");
    EXPECT_EQ(panel_emits(), 1);

    with_shared([](Shared& shared) {
        auto& tasks = shared.store.tasks;
        tasks[*task_index(tasks, "s4")].renamed = true;
    });
    // Each entry is a source id, a new title and the full text. An empty text keeps the old title
    // as source_title (T1), a given one is stored instead (T3). A task the user renamed (T4) and a
    // blank title (C1) change nothing.
    reader.retitle_slack_tasks({ { "T1", "Short one", "" }, { "T3", "Done but retitled", "The full text" },
        { "T4", "Not for a renamed one", "" }, { "reply:C1", "  ", "" } });
    EXPECT_EQ(task("s1").title, "Short one");
    EXPECT_EQ(task("s1").source_title, "Task s1") << "the title before the first retitle";
    EXPECT_EQ(task("s1").titled_by, "ai");
    EXPECT_EQ(task("s3").title, "Done but retitled");
    EXPECT_EQ(task("s3").source_title, "The full text");
    EXPECT_EQ(task("s4").title, "Task s4");
    EXPECT_EQ(task("s2").title, "Task s2");

    reader.retitle_slack_tasks({ { "T1", "Shorter", "" } });
    EXPECT_EQ(task("s1").source_title, "Task s1") << "kept through later retitles";
}

TEST_F(SourceCallbacksTest, TheReadersItemsGoThroughTheIngest)
{
    auto reader = reader_callbacks(app());
    SourceItem verdict;
    verdict.source = "mail";
    verdict.source_id = "<new@x>";
    verdict.title = "Answer Ana";
    reader.ingest_items({ verdict });
    // Taken after the ingest, so its size already counts the new task; with_store must see the
    // same number.
    auto all = tasks();
    EXPECT_EQ(all.back().source_id, "<new@x>");
    bool ran = false;
    reader.with_store([&](Store& store) { ran = store.tasks.size() == all.size(); });
    EXPECT_TRUE(ran);
}

TEST_F(SourceCallbacksTest, AfterTheApplicationIsGoneTheCallsDoNothing)
{
    auto jira = jira_callbacks(app());
    auto reader = reader_callbacks(app());
    // Destroys the application while the callbacks live on. From here app() and the store helpers
    // are out of reach, so only return values and the local flag can be checked; the last call
    // passes by simply returning.
    fixture.reset();
    EXPECT_TRUE(jira.open_jira_keys().empty());
    bool ran = false;
    reader.with_store([&](Store&) { ran = true; });
    EXPECT_FALSE(ran);
    jira.open_in_browser("https://example.com/");
}

} // namespace
} // namespace zelvo::testing
