// The snapshot the panel page renders: a seeded store compared byte for
// byte, and each part's rules on their own.

#include "app/reminder_marks.hpp"
#include "app/update_slot.hpp"
#include "panel/panel_data.hpp"
#include "panel/panel_fixture.hpp"
#include "panel/sender_proposal.hpp"
#include "store/rules.hpp"
#include "store/signals.hpp"
#include "store/usage.hpp"

#include <fmt/core.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace zelvo {
namespace {

using nlohmann::json;
using testing::panel_test_now;
using testing::PanelFixture;

// Stored times are written as offsets from this instant, which keeps ages and limits the same on
// each run.
constexpr int64_t now = panel_test_now;

// A source that only reports a status.
class StatusOnly final : public Connector {
public:
    StatusOnly(std::string id, ConnectorStatus status)
        : m_id(std::move(id))
        , m_status(std::move(status))
    {
    }
    std::string id() const override { return m_id; }
    std::string label() const override { return m_id; }
    ConnectorStatus status() const override { return m_status; }
    std::expected<FetchOutcome, SourceError> fetch() override
    {
        // Returns an error, so a test that did fetch from this source would see a failure and not
        // an empty outcome.
        return std::unexpected(SourceError { .kind = FailureKind::give_up, .text = "no" });
    }

private:
    std::string m_id;
    ConnectorStatus m_status;
};

// With the defaults there is no detail and the status is not local; connectors_json then leaves
// both keys out, as the Connectors test shows.
ConnectorStatus status_of(ConnectorState state, std::optional<std::string> detail = {}, bool local = false)
{
    ConnectorStatus status;
    status.state = state;
    status.detail = std::move(detail);
    status.local = local;
    return status;
}

// Sets only what the tests vary. The task stays open, undeleted and without a parent until done(),
// under() or the caller changes it.
Task task(std::string id, std::string title, std::string group, double position, int64_t created_at)
{
    Task made;
    made.id = std::move(id);
    made.title = std::move(title);
    made.group = std::move(group);
    made.position = position;
    made.created_at = created_at;
    return made;
}

// Sets the flag and the time together, so a done task has its done_at. It takes and returns the
// task by value, which lets calls nest, as in under(done(task(...), 8), "p").
Task done(Task made, int64_t at)
{
    made.done = true;
    made.done_at = at;
    return made;
}

// Only the parent link is set; the sub-item keeps the group and position it was made with.
Task under(Task made, std::string parent)
{
    made.parent_id = std::move(parent);
    return made;
}

// A failed ASSERT returns from this helper only: the failure is recorded, but the calling seed or
// test goes on with its next statement.
void exec(Database& database, std::string const& sql)
{
    auto ran = database.exec(sql);
    ASSERT_TRUE(ran) << sql << ": " << ran.error().message;
}

// A store with a bit of everything the snapshot shows, and some of what it leaves out.
void seed(Shared& shared)
{
    auto& store = shared.store;
    // Done itself, but its sub-item s1 below is open, so the whole family stays in the snapshot,
    // including the done s2.
    Task answer = done(task("t2", "Answer Ana", "reply", 1, now - 2000), now - 1000);
    answer.source = "mail";
    answer.source_id = "<m2@x>";
    answer.url = "https://mail.example/m2";
    answer.sender = "ana@corp.example";
    answer.open_ref = outlook_open_ref(std::nullopt, "<m2@x>");
    Task binned = task("t4", "Binned", "tasks", 3, now - 9000);
    binned.deleted_at = now - 100;
    Task todo = task("k1", "Slack todo", "tasks", 4, now - 100);
    // The same source and id appear in the first outbox row below, so this task has a change
    // waiting to be sent.
    todo.source = "slack";
    todo.source_id = "Ts1";
    todo.url = "https://x.slack.com/archives/C1/p1";
    todo.priority = true;
    // Twelve tasks, of which seven are shown: t1, t2, s1, s2, w1, w2 and k1. t3 and s3 are a
    // family with nothing open, t4 is deleted and takes s4 with it, and w3 is done without an open
    // sub-item.
    store.tasks = {
        task("t1", "Write the plan", "tasks", 1, now - 86'400'000),
        answer,
        under(task("s1", "Find the file", "reply", 1, now - 1500), "t2"),
        under(done(task("s2", "Send it", "reply", 2, now - 1400), now - 1200), "t2"),
        done(task("t3", "Old done", "tasks", 2, now - 9000), now - 5000),
        under(done(task("s3", "Its sub", "tasks", 1, now - 9000), now - 6000), "t3"),
        binned,
        under(task("s4", "Under the binned one", "tasks", 1, now - 9000), "t4"),
        task("w1", "budget  REPORT", "weekly", 1, now - 9000),
        task("w2", "Carry me", "weekly", 2, now - 9000),
        done(task("w3", "Old thing", "weekly", 3, now - 9000), now - 3000),
        todo,
    };
    store.settings.colorway = "rose";
    store.settings.sources["slack"] = true;
    store.settings.profile.name = "Ana";
    store.last_sync = now - 60'000;
    store.deliverables_seen = "m0";
    // The items mix the kinds the preview has to cope with: a title that differs from w1 in case
    // and inner spacing, one with no task, a number, and the title of the done w3. subs has one
    // entry for each item.
    store.deliverables_preview
        = { { "id", "m1" }, { "subject", "Deliverables" }, { "from", "pm@corp.example" },
              { "receivedAt", now - 7'200'000 }, { "items", { "Budget report", "Slides", 5, "Old thing" } },
              { "subs", json::array({ json::array(), { "Intro" }, json::array(), json::array() }) } };

    auto& database = store.connection;
    // One untouched row, one that has failed twice and carries its error, and one for a second
    // source.
    exec(database,
        fmt::format(
            "INSERT INTO outbox (source, source_id, action, attempts, next_at, last_error, created_at) "
            "VALUES ('slack', 'Ts1', 'complete', 0, {0}, NULL, {0}), "
            "('slack', 'Ts2', 'reopen', 2, {0}, 'Slack could not be reached', {0}), "
            "('jira', 'J-1', 'complete', 0, {0}, NULL, {0})",
            now));
    // There is no column list, so the values must follow the order of the table's columns. f0 is
    // 700,000 seconds old, about 8.1 days, while the other two are one and two seconds old.
    exec(database,
        fmt::format(
            "INSERT INTO filtered VALUES ('f1', 'Newsletter', 'news@x.example', 'machine mail', NULL, {}), "
            "('f2', 'Promo', 'promo@x.example', 'rule', 3, {}), "
            "('f0', 'Old', 'old@x.example', 'machine mail', NULL, {})",
            now - 1000, now - 2000, now - 700'000'000));
    // The numbered placeholders share times between rows: {3} is the expiry of n1 and n2, well
    // ahead, and {5} ended n0 one millisecond ago. n1 is unread and n2 was read at {4}, so both
    // read states are present among the live notices.
    exec(database,
        fmt::format(
            "INSERT INTO notices (id, kind, title, body, link, sent_at, expires_at, received_at, read_at) "
            "VALUES ('n1', 'news', 'New version', 'Read more', 'https://Zelvo.example/news', {0}, {3}, {0}, "
            "NULL), ('n2', 'tip', 'Tip', 'Use the shortcut', NULL, {1}, {3}, {1}, {4}), "
            "('n0', 'news', 'Expired', 'x', NULL, {2}, {5}, {2}, NULL)",
            now - 500, now - 600, now - 900, now + 1'000'000, now - 100, now - 1));
    ASSERT_TRUE(add_rule(database, "ignore-domain", "spam.example", "Ignore mail from spam.example"));
    // Three deletions of different mails from one sender are just enough for a proposal. The rule
    // above covers another domain, so it does not hold the proposal back.
    for (auto const* id : { "<a@x>", "<b@x>", "<c@x>" })
        record_signal(database, "delete", "bob@corp.example", id);
    // One run that worked and one that failed; the weekly usage counts both, so its runs come to
    // 2.
    insert_ai_run(database, 4, 100, 20, 5000, true, std::nullopt);
    insert_ai_run(database, 2, 50, 0, 1000, false, "timeout");
}

std::string golden(char const* name)
{
    // A file that cannot be opened leaves the text empty, and json::parse then throws, so the test
    // fails instead of comparing with nothing.
    std::ifstream file(std::string(ZELVO_TEST_SOURCE_DIR) + "/panel/data/" + name);
    std::stringstream text;
    text << file.rdbuf();
    // Parsing and dumping again gives the file the same compact form and sorted keys as the
    // snapshot. Its indentation and key order are therefore free, but array order and number form
    // still count.
    return json::parse(text.str()).dump();
}

TEST(PanelData, IsTheSeededStoreByteForByte)
{
    PanelFixture fixture(seed);
    auto const app = fixture.app();
    fixture.locked([](Shared& shared) {
        auto& mood = shared.part<Mood>();
        mood.fetching = true;
        // One hour ahead of the test time, so the bird still counts as hidden.
        mood.hidden_until = now + 3'600'000;
        auto& marks = shared.part<ReminderMarks>();
        marks.focus = { { "id", "t1" }, { "at", now - 5000 }, { "kind", "round" } };
        marks.mic_busy_at = now - 259'200'000; // three days ago, still sent
    });
    // Gives ids only when asked with the panel flag, so a build that passed false would get an
    // empty pool.
    register_reminder_pool(app, [](Store const&, int64_t, bool panel) {
        return panel ? std::vector<std::string> { "t1", "k1" } : std::vector<std::string> {};
    });
    // A fixed version keeps the snapshot independent of the program's own version number.
    register_update_calls(
        app, { .version = [](shell::App const&) { return std::optional<std::string>("1.2.3"); } });
    auto& hub = app.state<Hub>();
    hub.sources
        = { std::make_shared<StatusOnly>("slack", status_of(ConnectorState::needs_setup, "Sign in to Slack")),
              std::make_shared<StatusOnly>("mail", status_of(ConnectorState::connected)) };
    hub.last_fetch = FetchSummary { .at = now - 1000, .added = 2, .suggested = 1 };

    auto snapshot = fixture.locked([&](Shared& shared) { return build_panel_data(app, shared); });
    EXPECT_EQ(snapshot.dump(), golden("seeded_snapshot.json"));
}

TEST(PanelData, OfAnEmptyStoreHasEveryKey)
{
    PanelFixture fixture;
    auto snapshot = fixture.locked([&](Shared& shared) { return build_panel_data(fixture.app(), shared); });
    // Has to come before the lookups below: operator[] on a json that is not const adds a missing
    // key as null, so the null checks alone would not notice an absent key.
    EXPECT_EQ(snapshot.size(), 20u);
    EXPECT_EQ(snapshot["tasks"], json::array());
    EXPECT_EQ(snapshot["connectors"], json::object());
    for (auto const* key : { "focus", "micBusyAt", "lastSync", "deliverablesPreview", "deliverablesCurrent",
             "lastFetch", "proposal", "update" })
        EXPECT_TRUE(snapshot[key].is_null()) << key;
    EXPECT_EQ(snapshot["noticesUnread"], 0);
    EXPECT_EQ(snapshot["hiddenUntil"], 0);
}

TEST(PanelData, FailingStatementsEmptyOnlyTheirOwnLists)
{
    PanelFixture fixture(seed);
    fixture.locked([](Shared& shared) {
        // Without their tables, the statements for these three parts fail, while the store's tasks
        // stay in memory and the other tables stay whole.
        for (auto const* table : { "outbox", "filtered", "notices" })
            exec(shared.store.connection, fmt::format("DROP TABLE {}", table));
    });
    auto snapshot = fixture.locked([&](Shared& shared) { return build_panel_data(fixture.app(), shared); });
    EXPECT_EQ(snapshot["outbox"], json::array());
    EXPECT_EQ(snapshot["filtered"], json::array());
    EXPECT_EQ(snapshot["notices"], json::array());
    EXPECT_EQ(snapshot["noticesUnread"], 0);
    // The same seven tasks that seed() leaves visible; the lost tables take nothing from them.
    EXPECT_EQ(snapshot["tasks"].size(), 7u);
    EXPECT_EQ(snapshot["rules"].size(), 1u);
    EXPECT_FALSE(snapshot["proposal"].is_null());
    EXPECT_EQ(snapshot["usage"]["week"]["runs"], 2);
}

// Keeps the order of the views, so the comparisons check the sorting as well as the choice of
// tasks.
std::vector<std::string> ids_of(json const& views)
{
    std::vector<std::string> ids;
    for (auto const& view : views)
        ids.push_back(view["id"].get<std::string>());
    return ids;
}

TEST(PanelTasks, ShowOpenFamiliesAndDoneOnesWithAnOpenSubItem)
{
    Task binned = task("gone", "Binned", "tasks", 2, 0);
    binned.deleted_at = 5;
    Task binned_sub = under(task("gone-sub", "Binned sub", "tasks", 1, 0), "gone");
    binned_sub.deleted_at = 5;
    // p is done but a is open, so p, a and b are all shown. orphan hangs under a deleted parent
    // and lost under one that is not in the list, so neither appears even though both are open.
    // Index 1 is a, which is finished further down.
    std::vector<Task> tasks { done(task("p", "Parent", "tasks", 1, 0), 9),
        under(task("a", "Open", "tasks", 1, 0), "p"), under(done(task("b", "Done", "tasks", 2, 0), 8), "p"),
        binned, under(task("orphan", "x", "tasks", 1, 0), "gone"), binned_sub,
        under(task("lost", "x", "tasks", 1, 0), "not-loaded"), task("o", "Open", "reply", 1, 0) };
    EXPECT_EQ(ids_of(panel_tasks_json(tasks)), (std::vector<std::string> { "p", "a", "b", "o" }));
    tasks[1] = done(tasks[1], 10); // its last open sub-item done: the family goes to the history
    EXPECT_EQ(ids_of(panel_tasks_json(tasks)), (std::vector<std::string> { "o" }));
}

struct PreviewCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores, and
    // must differ from the other cases.
    char const* name;
    json stored;
    json expected;
};

class DeliverablesPreview : public ::testing::TestWithParam<PreviewCase> { };

TEST_P(DeliverablesPreview, MarksWhatIsInDeliveryAndWhatCarriesOver)
{
    Store store;
    // Only top-level weekly tasks count: w4 has a parent, and t1 has a matching title but another
    // group. w2 is done, and its title matches "Slides" only when case and outer spaces are
    // ignored.
    store.tasks = { task("w1", "Report", "weekly", 1, 0), done(task("w2", " SLIDES ", "weekly", 2, 0), 5),
        task("w3", "Carried", "weekly", 3, 0), under(task("w4", "Sub of a weekly", "weekly", 1, 0), "w1"),
        task("t1", "Report", "tasks", 1, 0) };
    store.deliverables_preview = GetParam().stored;
    EXPECT_EQ(deliverables_preview_json(store), GetParam().expected);
}

// What is left when the items name "report": w1 is matched, w2 is done and w4 is a sub-item, so
// only w3 carries over.
json const carried = json::array({ { { "id", "w3" }, { "title", "Carried" } } });

// Without an items array there is no preview at all. Otherwise present holds positions in items,
// and the number 7 keeps its place at 0, so "report" and "Slides" are 1 and 2, while "New" matches
// nothing. An empty items array still gives a preview: w1 and w3 carry over, and the stored
// present and carry values are overwritten.
INSTANTIATE_TEST_SUITE_P(Panel, DeliverablesPreview,
    ::testing::Values(PreviewCase { "None", nullptr, nullptr },
        PreviewCase { "NoItems", { { "id", "m" } }, nullptr },
        PreviewCase { "ItemsNotAnArray", { { "id", "m" }, { "items", "Report" } }, nullptr },
        // A done Delivery task marks its item present and is never carried.
        PreviewCase { "PresentAndCarried", { { "id", "m" }, { "items", { 7, "report", "Slides", "New" } } },
            { { "id", "m" }, { "items", { 7, "report", "Slides", "New" } }, { "present", { 1, 2 } },
                { "carry", carried } } },
        PreviewCase { "StoredKeysReplaced",
            { { "id", "m" }, { "items", json::array() }, { "present", "x" }, { "carry", 1 } },
            { { "id", "m" }, { "items", json::array() }, { "present", json::array() },
                { "carry",
                    json::array({ { { "id", "w1" }, { "title", "Report" } },
                        { { "id", "w3" }, { "title", "Carried" } } }) } } }),
    [](auto const& info) { return std::string(info.param.name); });

struct ReaderCase {
    char const* name;
    int64_t waiting;
    int64_t in_flight;
    bool reading;
    int64_t paused_until;
    char const* last_error; // none when null
    std::optional<int64_t> last_read_at;
    std::string state;
    std::string detail;
};

class MailStatus : public ::testing::TestWithParam<ReaderCase> { };

TEST_P(MailStatus, ComesFromTheReadersQueue)
{
    auto const& c = GetParam();
    ReaderQueueState queue;
    queue.waiting = c.waiting;
    queue.in_flight = c.in_flight;
    queue.reading = c.reading;
    queue.paused_until = c.paused_until;
    // Left unset for a null pointer, which must not be turned into a string.
    if (c.last_error)
        queue.last_error = c.last_error;
    queue.last_read_at = c.last_read_at;
    // The whole object is compared, so an extra key would fail, and local has to be true in each
    // state.
    EXPECT_EQ(reader_status_json(queue, now),
        (json { { "state", c.state }, { "detail", c.detail }, { "local", true } }));
}

// The cases fix which state wins. Reading comes before a stored error and adds both counts, 3 + 20
// = 23. A pause holds only while its end is later than now: now + 1 pauses, but now itself is
// over. An error then wins over two waiting mails, and a waiting mail wins over the time of the
// last reading.
INSTANTIATE_TEST_SUITE_P(Panel, MailStatus,
    ::testing::Values(ReaderCase { "Ready", 0, 0, false, 0, nullptr, std::nullopt, "ready",
                          "Claude reads new mail in batches" },
        ReaderCase {
            "ReadingOne", 0, 1, true, 0, nullptr, std::nullopt, "reading", "Claude is reading 1 mail" },
        ReaderCase {
            "ReadingSeveral", 3, 20, true, 0, "x", std::nullopt, "reading", "Claude is reading 23 mails" },
        ReaderCase { "PausedWithItsReason", 0, 0, false, now + 1, "Daily limit reached", std::nullopt,
            "paused", "Daily limit reached" },
        ReaderCase { "Paused", 2, 0, false, now + 1, nullptr, std::nullopt, "paused", "Paused" },
        ReaderCase { "PauseOverFailureStays", 2, 0, false, now, "Claude failed", std::nullopt, "error",
            "Claude failed" },
        ReaderCase { "OneQueued", 1, 0, false, 0, nullptr, now, "queued",
            "1 new mail waiting (read within 3 minutes)" },
        ReaderCase { "TwoQueued", 2, 0, false, 0, nullptr, std::nullopt, "queued",
            "2 new mails waiting (read within 3 minutes)" }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(MailStatus, NamesTheLastReadingInLocalTime)
{
    ReaderQueueState queue;
    // Nothing waits, runs or failed, so the time of the last reading decides the state.
    queue.last_read_at = now - 30 * 60'000;
    auto status = reader_status_json(queue, now);
    EXPECT_EQ(status["state"], "connected");
    // Stored times are in milliseconds and time_t is in seconds here, hence the division.
    std::time_t const seconds = (now - 30 * 60'000) / 1000;
    // The expected hour goes through the machine's own time zone, so the test holds wherever it
    // runs.
    std::tm local {};
    ASSERT_TRUE(localtime_r(&seconds, &local));
    EXPECT_EQ(status["detail"], fmt::format("Last read {:02}:{:02}", local.tm_hour, local.tm_min));
}

TEST(Connectors, TheMailSourceKeepsOnlyItsOwnError)
{
    PanelFixture fixture;
    auto& hub = fixture.app().state<Hub>();
    hub.sources = { std::make_shared<StatusOnly>("outlook", status_of(ConnectorState::connected)),
        std::make_shared<StatusOnly>(
            "mail", status_of(ConnectorState::error, "Open classic Outlook to sync", true)) };
    auto connectors = connectors_json(fixture.app(), now);
    // Compared as a whole object: an unset detail and a false local give no keys.
    EXPECT_EQ(connectors["outlook"], (json { { "state", "connected" } }));
    EXPECT_EQ(connectors["mail"],
        (json { { "state", "error" }, { "detail", "Open classic Outlook to sync" }, { "local", true } }));
    // Signed out is not an error, so the source's own status gives way to that of the reader's
    // queue, which is empty and therefore "ready".
    hub.sources[1] = std::make_shared<StatusOnly>("mail", status_of(ConnectorState::signed_out, "no state"));
    EXPECT_EQ(connectors_json(fixture.app(), now)["mail"]["state"], "ready");
}

class Proposal : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto opened = open_database(folder.path() / "zelvo.db");
        ASSERT_TRUE(opened);
        store.connection = std::move(*opened);
        // Puts the test clock in place, so code that asks for the time gets the same now that
        // proposal() passes in.
        set_clock(&clock);
    }
    // The clock is a member of this fixture, so the pointer has to be cleared before the fixture
    // is destroyed, or it would dangle into the next test.
    void TearDown() override { set_clock(nullptr); }

    // Each signal gets a fresh mail id from the shared counter, so count stands for that many
    // different mails.
    void signals(std::string const& kind, std::string const& sender, int count)
    {
        for (int i = 0; i < count; ++i)
            record_signal(store.connection, kind, sender, fmt::format("<{}@mail>", ++mails));
    }
    // Uses the same counter as signals(), so repeated calls add rows for new mails. By default the
    // rows are one second old, well inside the 30 days.
    void verdicts(std::string const& sender, std::string const& verdict, int count, int64_t at = now - 1000)
    {
        for (int i = 0; i < count; ++i)
            exec(store.connection,
                fmt::format("INSERT INTO ledger (source, source_id, verdict, sender, at) VALUES "
                            "('mail', '<{}@mail>', '{}', '{}', {})",
                    ++mails, verdict, sender, at));
    }
    json proposal() { return sender_proposal_json(store, now); }
    // Needs a proposal to exist: value() throws on a null json, so a test that expects none calls
    // proposal() instead.
    std::string key() { return proposal().value("key", ""); }
    // Stores a "no" under the proposal's key, which is enough to keep that key from being offered
    // again.
    void answer(std::string const& key)
    {
        exec(store.connection, fmt::format("INSERT INTO proposals VALUES ('{}', 'no', {})", key, now));
    }

    // Declared before the store because members are destroyed in reverse order: the database goes
    // first and its folder after it.
    testing::TempFolder folder;
    ManualClock clock { now };
    Store store;
    int mails { 0 };
};

TEST_F(Proposal, OffersToIgnoreASenderWhoseMailTheUserKeepsDeleting)
{
    signals("delete", "bob@x.example", 2);
    EXPECT_TRUE(proposal().is_null()) << "two deletions are not enough";
    signals("delete", "bob@x.example", 1);
    EXPECT_EQ(proposal(),
        (json { { "key", "ignore-sender:bob@x.example" }, { "sender", "bob@x.example" }, { "count", 3 },
            { "text", "You deleted 3 emails from bob@x.example. Always ignore this sender?" },
            { "yes", "Yes, ignore" } }));
}

TEST_F(Proposal, NeverAsksAgainAndSkipsIgnoredSendersEvenWhenTheRuleIsPaused)
{
    signals("delete", "bob@x.example", 3);
    signals("delete", "eve@y.example", 3);
    // Rules out eve by an earlier answer, while bob falls under the x.example rule below even
    // though it is paused. That leaves ann, whose accepted suggestions lead to a route proposal
    // and not an ignore one.
    answer("ignore-sender:eve@y.example");
    auto rule = add_rule(store.connection, "ignore-domain", "x.example", "Ignore x");
    ASSERT_TRUE(rule);
    set_rule_paused(store.connection, *rule, true);
    signals("accept", "ann@z.example", 4);
    EXPECT_EQ(proposal(),
        (json { { "key", "route-sender:ann@z.example|tasks" }, { "sender", "ann@z.example" }, { "count", 4 },
            { "text",
                "You moved 4 suggestions from ann@z.example to Tasks. Always put their tasks in Tasks?" },
            { "yes", "Yes, always" } }));
    // A route rule for the sender with any list stops it.
    ASSERT_TRUE(
        add_rule(store.connection, "route-sender", "ann@z.example|reply", "Put tasks from ann in Reply"));
    EXPECT_TRUE(proposal().is_null());
}

TEST_F(Proposal, OffersToSkipClaudeForASenderItFindsNoTaskIn)
{
    verdicts("news@a.example", "not-task", 4);
    EXPECT_TRUE(proposal().is_null());
    // Thirty days are 2,592,000,000 ms, so this fifth mail is one millisecond too old and the
    // count stays at four, one short of an offer.
    verdicts("news@a.example", "not-task", 1, now - 2'592'000'001); // outside the 30 days
    EXPECT_TRUE(proposal().is_null());
    verdicts("news@a.example", "not-task", 1);
    // A skipped mail counts along with those found to hold no task: 4 + 1 + 1 gives the 6 in the
    // text, without the expired one.
    verdicts("news@a.example", "skipped", 1);
    EXPECT_EQ(proposal(),
        (json { { "key", "ignore-sender:news@a.example" }, { "sender", "news@a.example" }, { "count", 6 },
            { "text",
                "Claude found no task in the last 6 emails from news@a.example. Skip Claude for this "
                "sender?" },
            { "yes", "Yes, skip" } }));
    verdicts("news@a.example", "restored", 1);
    EXPECT_TRUE(proposal().is_null()) << "the user brought one of its mails back";
}

TEST_F(Proposal, TakesTheNextSenderWhenTheNewestWasAnswered)
{
    verdicts("old@a.example", "not-task", 5, now - 5000);
    verdicts("new@b.example", "not-task", 5, now - 1000);
    EXPECT_EQ(key(), "ignore-sender:new@b.example");
    answer("ignore-sender:new@b.example");
    EXPECT_EQ(key(), "ignore-sender:old@a.example");
}

} // namespace
} // namespace zelvo
