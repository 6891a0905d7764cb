/*
 * Drives the store against database files: save_state writes the tasks and the meta values,
 * load_store, load_working_set and reload_task_family bring them back, and query_tasks reads pages
 * of rows. Tests put rows in through a save, or by plain SQL where they need control of the stored
 * columns, and then compare either the tables as text or the tasks in memory. Failures are
 * provoked with triggers or another connection's lock and read from last_save_ok and the captured
 * diagnostic lines. After a failed save the database must be as it was, the tasks in memory must
 * be untouched, and the next save must catch up.
 */
#include "os/log.hpp"
#include "store/store.hpp"
#include "store_support.hpp"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace zelvo {
namespace {

using nlohmann::json;
using testing::ids_of;
using testing::make_task;
using testing::open_plain;
using testing::open_store;
using testing::rows_as_text;
using testing::TempFolder;

// Milliseconds in a day: 24 * 60 * 60 * 1000.
constexpr int64_t day = 86'400'000;

// Collects diagnostic lines for as long as it lives. The sink holds this object's address, so the
// object must stay where it is, and the destructor removes the sink before lines is destroyed.
class DiagnosticCapture {
public:
    DiagnosticCapture()
    {
        set_diagnostic_sink([this](std::string_view line) { lines.emplace_back(line); });
    }
    ~DiagnosticCapture() { set_diagnostic_sink(nullptr); }
    std::vector<std::string> lines;
};

// The times 1000, 2000, 3000, 3500 and 4000 all differ, so two columns swapped in a save or a load
// would show. parent_id stays unset, as no parent row goes with this task.
Task full_task()
{
    Task task = make_task("full", "reply", 2.5, 1000);
    task.source = "mail";
    task.source_id = "m-1";
    task.url = "https://example.com/m";
    task.done = true;
    task.done_at = 2000;
    task.deleted_at = 3000;
    task.hint = "maybe-done";
    task.reason = "asked";
    task.source_title = "Re: hello";
    task.renamed = true;
    task.titled_by = "ai";
    task.notes = "one\ntwo";
    task.source_text = "Hello there";
    task.open_ref = outlook_open_ref("00FF", "<m@x>");
    task.sender = "Ana";
    task.remind_at = 4000;
    task.reminded_at = 3500;
    task.priority = true;
    return task;
}

class StoreTest : public ::testing::Test {
protected:
    TempFolder folder;
    // Declared after folder, which its path needs; it is also destroyed first, so the connection
    // goes before the folder.
    Store store = open_store(folder / "zelvo.db");

    std::vector<std::string> meta_rows()
    {
        return rows_as_text(store.connection, "SELECT key, value FROM meta ORDER BY key");
    }
    // Selecting all columns also catches changes in ones a test does not name, and the order by id
    // makes two snapshots comparable however the rows were written.
    std::vector<std::string> task_rows()
    {
        return rows_as_text(store.connection, "SELECT * FROM tasks ORDER BY id");
    }

    // Takes one bracketed list of SQL values in the column order below. The text is pasted in as
    // it is, so strings need their SQL quotes; columns not listed get the table's defaults.
    void insert(std::string_view values)
    {
        auto done = store.connection.exec("INSERT INTO tasks (id, title, grp, source, done, created_at, "
                                          "done_at, deleted_at, parent_id, position) "
                                          "VALUES "
            + std::string(values));
        ASSERT_TRUE(done) << done.error().message;
    }
};

// Values that are not set are stored as the JSON text null, not as SQL NULL, which is why the rows
// read "t:null".
TEST_F(StoreTest, EmptyWorkingSetWritesTheTenMetaValues)
{
    save_state(store);
    EXPECT_TRUE(store.last_save_ok);
    EXPECT_TRUE(task_rows().empty());
    EXPECT_EQ(meta_rows(),
        (std::vector<std::string> {
            "t:deliverablesPending|t:false",
            "t:deliverablesPreview|t:null",
            "t:deliverablesSeen|t:null",
            "t:deliverablesSeenAt|t:null",
            "t:jiraSeen|t:{}",
            "t:lastSync|t:null",
            "t:mailSince|t:null",
            "t:schema|t:2",
            "t:settings|t:" + settings_to_json(Settings {}).dump(),
            "t:unseen|t:0",
        }));
}

// typeof looks at the storage class itself, so 2.5 must be kept as a real. Flags become the
// integers 0 and 1, unset fields become SQL NULL, and the reference becomes JSON text with its
// keys sorted.
TEST_F(StoreTest, SavedRowsHoldTheStoredForms)
{
    Task bare = make_task("bare", "tasks", 2.5, 7);
    store.tasks = { full_task(), bare };
    save_state(store);
    ASSERT_TRUE(store.last_save_ok);
    EXPECT_EQ(
        rows_as_text(store.connection,
            "SELECT id, typeof(position), position, done, renamed, priority, open_ref, url, hint FROM tasks "
            "ORDER BY id"),
        (std::vector<std::string> {
            "t:bare|t:real|r:2.500000|i:0|i:0|i:0|NULL|NULL|NULL",
            R"(t:full|t:real|r:2.500000|i:1|i:1|i:1|t:{"entryId":"00FF","kind":"outlook","messageId":"<m@x>"}|t:https://example.com/m|t:maybe-done)",
        }));
}

// Texts are handed to SQLite in place; an empty one must stay an empty text.
TEST_F(StoreTest, EmptyTextsAreSavedAsTexts)
{
    Task task = make_task("t");
    task.title = "";
    task.source_title = "";
    task.notes = std::string();
    store.tasks = { task };
    save_state(store);
    ASSERT_TRUE(store.last_save_ok);
    // SQLite binds NULL when it is given a null pointer, whatever the length, so an empty text
    // without a buffer could end up like reason, which was never set.
    EXPECT_EQ(rows_as_text(store.connection, "SELECT title, source_title, notes, reason FROM tasks"),
        std::vector<std::string> { "t:|t:|t:|NULL" });
}

// The common references are written without nlohmann; every reference must
// still be stored as its compact, key-sorted JSON text.
TEST_F(StoreTest, SavedReferenceIsItsCompactJson)
{
    // Beside the usual shapes, the list has text outside ASCII, a quote and a backslash, a tab,
    // the byte 0x7F, a byte that is not valid UTF-8, other keys, and values that are no object at
    // all. Each one is saved under the same task id, so the table holds one row at a time.
    std::vector<json> const references = {
        outlook_open_ref("00FF", "<m@x>"),
        outlook_open_ref(std::nullopt, "<m@x>"),
        outlook_open_ref("00FF", std::nullopt),
        slack_open_ref("https://acme.slack.com/archives/C1/p2"),
        json::object(),
        json { { "kind", "outlook" }, { "messageId", "<caf\xC3\xA9@x>" } },
        json { { "kind", "outlook" }, { "messageId", "<a\"b\\c@x>" } },
        json { { "kind", "outlook" }, { "messageId", "<a\tb@x>" } },
        json { { "kind", "outlook" }, { "messageId", "<a\x7F@x>" } },
        json { { "kind", "outlook" }, { "messageId", "<a\xFF@x>" } },
        json { { "k\"ey", "v" } },
        json { { "kind", "outlook" }, { "count", 2 }, { "nested", { { "a", nullptr } } } },
        json::array({ "a", nullptr }),
        json("outlook"),
    };
    for (auto const& reference : references) {
        // By default dump throws on invalid UTF-8. With replace, the byte 0xFF turns into U+FFFD,
        // and the stored text has to show the same.
        SCOPED_TRACE(reference.dump(-1, ' ', false, json::error_handler_t::replace));
        Task task = make_task("t");
        task.open_ref = reference;
        store.tasks = { task };
        save_state(store);
        ASSERT_TRUE(store.last_save_ok);
        EXPECT_EQ(rows_as_text(store.connection, "SELECT open_ref FROM tasks"),
            std::vector<std::string> {
                "t:" + reference.dump(-1, ' ', false, json::error_handler_t::replace) });
    }
}

TEST_F(StoreTest, WhatIsSavedLoadsBackTheSame)
{
    // Loading counts back 30 days from now, so the cutoff is negative here and none of these small
    // times is too old.
    int64_t now = 10'000;
    store.tasks = { full_task(), make_task("open", "weekly", -1, 5) };
    store.tasks[0].deleted_at = now - 1; // within the window
    store.settings.mascot_size = 300;
    store.settings.reminders.days = { 0, 6 };
    store.unseen = 4;
    store.deliverables_pending = true;
    store.deliverables_preview = json { { "id", "d1" }, { "items", json::array({ "a" }) } };
    store.deliverables_seen = "d0";
    store.deliverables_seen_at = 123;
    store.jira_seen = json { { "K-1", true } };
    store.mail_since = json { { "at", 5 } };
    store.last_sync = 99;
    save_state(store);
    ASSERT_TRUE(store.last_save_ok);

    // Reads through a second connection, so the values can only come from the file.
    Store loaded = open_store(store.database_path);
    ASSERT_TRUE(load_store(loaded, now));
    // The order of loading is not under test. The expected list is already sorted, with "full"
    // before "open".
    std::ranges::sort(loaded.tasks, {}, &Task::id);
    EXPECT_EQ(loaded.tasks, store.tasks);
    EXPECT_EQ(loaded.settings, store.settings);
    EXPECT_EQ(loaded.unseen, 4);
    EXPECT_TRUE(loaded.deliverables_pending);
    EXPECT_EQ(loaded.deliverables_preview, store.deliverables_preview);
    EXPECT_EQ(loaded.deliverables_seen, store.deliverables_seen);
    EXPECT_EQ(loaded.deliverables_seen_at, store.deliverables_seen_at);
    EXPECT_EQ(loaded.jira_seen, store.jira_seen);
    EXPECT_EQ(loaded.mail_since, store.mail_since);
    EXPECT_EQ(loaded.last_sync, 99);
}

TEST_F(StoreTest, ASecondSaveChangesNothing)
{
    store.tasks = { full_task(), make_task("b") };
    save_state(store);
    auto tasks = task_rows();
    auto meta = meta_rows();
    // Nothing changed in memory, so whether the save rewrites rows or skips them, both tables must
    // read the same.
    save_state(store);
    EXPECT_TRUE(store.last_save_ok);
    EXPECT_EQ(task_rows(), tasks);
    EXPECT_EQ(meta_rows(), meta);
}

TEST_F(StoreTest, EverySaveOverwritesRowsChangedBehindItsBack)
{
    store.tasks = { make_task("a"), make_task("b") };
    save_state(store);
    auto rows = task_rows();
    Database other = open_plain(store.database_path);
    // Edited through another connection, so what the store remembers of its last save no longer
    // fits the file. The next save must notice this without any change in memory, and put back the
    // title, position 1 and the NULL hint.
    ASSERT_TRUE(other.exec("UPDATE tasks SET title = 'edited', position = 7, hint = 'x' WHERE id = 'a'"));
    save_state(store);
    EXPECT_TRUE(store.last_save_ok);
    EXPECT_EQ(task_rows(), rows);
}

// A save writes what changed since the last, yet never trusts that record
// past what it can know: a database another connection changed, another
// database, or a save that failed.
struct LaterSaveCase {
    char const* name;
    // Runs between the two saves. It may change the file, the connection or the tasks, but has to
    // leave at least two tasks, since the test edits tasks[1] afterwards.
    void (*between)(Store& store, std::filesystem::path const& folder);
};

class LaterSave : public ::testing::TestWithParam<LaterSaveCase> { };

// Saves three tasks, does what the case says, changes one title and saves again. The result is
// compared with a new database that got the same working set in one save, so a row or value
// wrongly skipped as unchanged shows up as a difference.
TEST_P(LaterSave, LeavesTheDatabaseHoldingTheWorkingSet)
{
    TempFolder folder;
    Store store = open_store(folder / "zelvo.db");
    store.tasks = { full_task(), make_task("b"), make_task("c") };
    save_state(store);
    ASSERT_TRUE(store.last_save_ok);
    GetParam().between(store, folder.path());
    store.tasks[1].title = "changed in memory";
    save_state(store);
    EXPECT_TRUE(store.last_save_ok);

    Store fresh = open_store(folder / "expected.db");
    // These cover the parts of the working set that the cases change in memory; the rest is at its
    // start value in both stores.
    fresh.tasks = store.tasks;
    fresh.settings = store.settings;
    fresh.unseen = store.unseen;
    save_state(fresh);
    auto const everything = "SELECT * FROM tasks ORDER BY id";
    EXPECT_EQ(rows_as_text(store.connection, everything), rows_as_text(fresh.connection, everything));
    auto const meta = "SELECT key, value FROM meta ORDER BY key";
    EXPECT_EQ(rows_as_text(store.connection, meta), rows_as_text(fresh.connection, meta));
}

INSTANTIATE_TEST_SUITE_P(Saves, LaterSave,
    ::testing::Values(LaterSaveCase { "NothingBetween", [](Store&, std::filesystem::path const&) {} },
        LaterSaveCase { "AnotherConnectionChangedRowsAndMeta",
            [](Store& store, std::filesystem::path const&) {
                Database other = open_plain(store.database_path);
                // Makes three kinds of difference. A save that wrote only the task changed in
                // memory, b, would leave "full" edited, c missing and unseen at 7.
                ASSERT_TRUE(other.exec("UPDATE tasks SET title = 'edited'; DELETE FROM tasks WHERE id = 'c'; "
                                       "UPDATE meta SET value = '7' WHERE key = 'unseen'"));
            } },
        LaterSaveCase { "AnotherDatabase",
            [](Store& store, std::filesystem::path const& folder) {
                // This file has none of the rows from the last save, so writing only the changes
                // would leave it with b alone.
                Store other = open_store(folder / "other.db");
                store.connection = std::move(other.connection);
                store.database_path = folder / "other.db";
            } },
        LaterSaveCase { "ASaveThatFailedAfterWritingTasks",
            [](Store& store, std::filesystem::path const&) {
                // Refusing inserts into meta makes the save fail late, when task rows may already
                // be written in the same transaction.
                ASSERT_TRUE(store.connection.exec("CREATE TRIGGER refuse BEFORE INSERT ON meta BEGIN "
                                                  "SELECT RAISE(ABORT, 'refused'); END"));
                // If the failed save counted as the last good one, the next would take c for
                // unchanged and leave its old title in the database.
                store.tasks[2].title = "rolled back with the failed save";
                // A changed meta value gives the save something to write to meta, which sets off
                // the trigger.
                store.unseen = 5;
                {
                    DiagnosticCapture quiet;
                    save_state(store);
                }
                EXPECT_FALSE(store.last_save_ok);
                // The trigger has to go before the test's second save, which must succeed.
                ASSERT_TRUE(store.connection.exec("DROP TRIGGER refuse"));
            } }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(StoreTest, PositionThatIsNotANumberSavesAsZero)
{
    // SQLite would turn a NaN into NULL, which the column refuses, and the task
    // would then fail every later save.
    store.tasks = { make_task("a", "tasks", std::nan("")) };
    save_state(store);
    EXPECT_TRUE(store.last_save_ok);
    EXPECT_EQ(rows_as_text(store.connection, "SELECT typeof(position), position FROM tasks"),
        std::vector<std::string> { "t:real|r:0.000000" });
}

TEST_F(StoreTest, SaveUnderAnotherProgramsLockFailsWholeThenTheNextWritesEverything)
{
    store.tasks = { make_task("a") };
    save_state(store);
    auto tasks_before = task_rows();
    auto meta_before = meta_rows();

    // The busy wait is the database's time-out; keep it short here.
    ASSERT_TRUE(store.connection.set_busy_timeout(100));
    Database other = open_plain(store.database_path);
    // Takes the write lock at once without changing anything, so the store's save cannot get it
    // until the rollback.
    ASSERT_TRUE(other.exec("BEGIN IMMEDIATE"));

    store.tasks[0].title = "changed";
    store.tasks.push_back(make_task("b"));
    store.unseen = 3;
    // A copy, to show that the failed save leaves the tasks in memory alone.
    auto memory = store.tasks;
    {
        DiagnosticCapture capture;
        save_state(store);
        EXPECT_EQ(capture.lines, std::vector<std::string> { "Zelvo: save failed: database is locked" });
    }
    EXPECT_FALSE(store.last_save_ok);
    EXPECT_EQ(store.tasks, memory);
    EXPECT_EQ(store.unseen, 3);
    // Frees the lock for the last save. This connection wrote nothing, so the two comparisons
    // below show only what the failed save left behind.
    ASSERT_TRUE(other.exec("ROLLBACK"));
    EXPECT_EQ(task_rows(), tasks_before);
    EXPECT_EQ(meta_rows(), meta_before);

    // Nothing was edited since the failure, yet the new title of a, the added b and unseen 3 must
    // all arrive now.
    save_state(store);
    EXPECT_TRUE(store.last_save_ok);
    EXPECT_EQ(rows_as_text(store.connection, "SELECT id, title FROM tasks ORDER BY id"),
        (std::vector<std::string> { "t:a|t:changed", "t:b|t:Task b" }));
    EXPECT_EQ(rows_as_text(store.connection, "SELECT value FROM meta WHERE key = 'unseen'"),
        std::vector<std::string> { "t:3" });
}

TEST_F(StoreTest, AStatementThatFailsMidwayWritesNoPartOfTheSave)
{
    // Fills meta first, so that a part of the failed save reaching it would show as a difference.
    save_state(store);
    auto meta_before = meta_rows();
    // Only the row titled "boom" is refused, so a may already be written when b fails. ABORT
    // undoes just the failing statement and keeps the transaction open; the empty table below
    // therefore shows that the save rolled back the rest.
    ASSERT_TRUE(store.connection.exec("CREATE TRIGGER refuse BEFORE INSERT ON tasks WHEN NEW.title = 'boom' "
                                      "BEGIN SELECT RAISE(ABORT, 'refused by test'); END"));
    store.tasks = { make_task("a"), make_task("b") };
    store.tasks[1].title = "boom";
    store.unseen = 9;
    {
        DiagnosticCapture capture;
        save_state(store);
        EXPECT_EQ(capture.lines, std::vector<std::string> { "Zelvo: save failed: refused by test" });
    }
    EXPECT_FALSE(store.last_save_ok);
    EXPECT_TRUE(task_rows().empty());
    EXPECT_EQ(meta_rows(), meta_before);

    ASSERT_TRUE(store.connection.exec("DROP TRIGGER refuse"));
    save_state(store);
    EXPECT_TRUE(store.last_save_ok);
    EXPECT_EQ(task_rows().size(), 2u);
    EXPECT_EQ(rows_as_text(store.connection, "SELECT value FROM meta WHERE key = 'unseen'"),
        std::vector<std::string> { "t:9" });
}

TEST_F(StoreTest, WorkingSetRuleAtItsBoundaries)
{
    // Late enough that now - 200 * day, the oldest end time used here, is still positive. The
    // cutoff falls on day 370.
    int64_t now = 400 * day;
    int64_t cutoff = now - 30 * day;
    auto at = [](int64_t ms) { return std::to_string(ms); };
    // id, title, grp, source, done, created_at, done_at, deleted_at, parent_id, position
    insert("('open-old', 't', 'tasks', 'manual', 0, 0, NULL, NULL, NULL, 1)");
    insert("('done-31d', 't', 'tasks', 'manual', 1, 0, " + at(now - 31 * day) + ", NULL, NULL, 1)");
    // The cutoff itself still counts as recent; one millisecond earlier does not.
    insert("('done-at-cutoff', 't', 'tasks', 'manual', 1, 0, " + at(cutoff) + ", NULL, NULL, 1)");
    insert("('done-before-cutoff', 't', 'tasks', 'manual', 1, 0, " + at(cutoff - 1) + ", NULL, NULL, 1)");
    // Done but without an end time: created on day 399, it is recent enough to load.
    insert("('created-recent-done-unset', 't', 'tasks', 'manual', 1, " + at(now - day)
        + ", NULL, NULL, NULL, 1)");
    // A deletion time outweighs the rest. This task is open but was deleted on day 360 and stays
    // out, while the next was done on day 200, was deleted on day 390 and loads.
    insert("('open-deleted-old', 't', 'tasks', 'manual', 0, 0, NULL, " + at(now - 40 * day) + ", NULL, 1)");
    insert("('deleted-10d', 't', 'tasks', 'manual', 1, 0, " + at(now - 200 * day) + ", " + at(now - 10 * day)
        + ", NULL, 1)");
    // A family with an open sub-item loads whole.
    insert("('fa', 't', 'tasks', 'manual', 1, 0, " + at(now - 200 * day) + ", NULL, NULL, 1)");
    insert("('fa-1', 't', 'tasks', 'manual', 0, 0, NULL, NULL, 'fa', 1)");
    // A family whose members all ended long ago stays out.
    insert("('fb', 't', 'tasks', 'manual', 1, 0, " + at(now - 40 * day) + ", NULL, NULL, 1)");
    insert("('fb-1', 't', 'tasks', 'manual', 1, 0, " + at(now - 35 * day) + ", NULL, 'fb', 1)");
    // An open top-level task brings its old sub-items.
    insert("('fc', 't', 'weekly', 'manual', 0, 0, NULL, NULL, NULL, 1)");
    insert("('fc-1', 't', 'weekly', 'manual', 1, 0, " + at(now - 200 * day) + ", NULL, 'fc', 1)");
    // Stored under another group than its parent; loading gives it the parent's, "weekly".
    insert("('fc-2', 't', 'reply', 'manual', 0, 0, NULL, NULL, 'fc', 2)");
    // Group names are matched by exact case, so this row is left out although it is open.
    insert("('bad-group', 't', 'Tasks', 'manual', 0, 0, NULL, NULL, NULL, 1)");
    // These three name a parent that cannot be kept: a missing row, the task itself, and fa-1,
    // which is a sub-item. They are open, so they load as top-level tasks and keep their own
    // group.
    insert("('orphan', 't', 'reply', 'manual', 0, 0, NULL, NULL, 'missing', 1)");
    insert("('self', 't', 'reply', 'manual', 0, 0, NULL, NULL, 'self', 1)");
    insert("('grandchild', 't', 'reply', 'manual', 0, 0, NULL, NULL, 'fa-1', 1)");

    auto tasks = load_working_set(store.connection, now);
    ASSERT_TRUE(tasks);
    auto ids = ids_of(*tasks);
    std::ranges::sort(ids);
    EXPECT_EQ(ids,
        (std::vector<std::string> { "created-recent-done-unset", "deleted-10d", "done-at-cutoff", "fa",
            "fa-1", "fc", "fc-1", "fc-2", "grandchild", "open-old", "orphan", "self" }));

    // Uses the answer of task_index unchecked, so ask only for ids in the list above.
    auto find = [&](std::string_view id) { return (*tasks)[*task_index(*tasks, id)]; };
    EXPECT_EQ(find("fa-1").parent_id, "fa");
    EXPECT_EQ(find("fc-2").parent_id, "fc");
    EXPECT_EQ(find("fc-2").group, "weekly");
    for (auto id : { "orphan", "self", "grandchild" }) {
        EXPECT_EQ(find(id).parent_id, std::nullopt) << id;
        EXPECT_EQ(find(id).group, "reply") << id;
    }
}

TEST_F(StoreTest, NewDatabaseIsSavedWithTheDefaults)
{
    // Rows without "schema" count as a new database: their settings are replaced.
    ASSERT_TRUE(store.connection.exec("INSERT INTO meta VALUES ('settings', '{\"mascotSize\":168}')"));
    insert("('t1', 't', 'tasks', 'manual', 0, 0, NULL, NULL, NULL, 1)");
    // This load also writes: the default settings replace the stored mascot size of 168, and
    // schema becomes 2. The row t1 is not taken into memory.
    ASSERT_TRUE(load_store(store, 1000));
    EXPECT_TRUE(store.tasks.empty());
    EXPECT_EQ(store.settings, Settings {});
    EXPECT_EQ(rows_as_text(store.connection,
                  "SELECT value FROM meta WHERE key IN ('schema', 'settings') ORDER BY key"),
        (std::vector<std::string> { "t:2", "t:" + settings_to_json(Settings {}).dump() }));
}

struct MetaCase {
    char const* key;
    // Raw text for the value column, so a case can store JSON of the wrong type.
    char const* stored;
    std::function<void(Store const&)> check;
};

// unseen is cut to a whole number and kept between 0 and the int64 maximum: 4.7 gives 4, -3 gives
// 0 and 1e300 gives the maximum. lastSync takes 5.0 as 5 but refuses 5.5. A number in quotes is
// not read as a number, and 1 is not true. mailSince and deliverablesSeenAt hand back the JSON as
// it was stored.
TEST_F(StoreTest, MetaValuesReadByTheirRules)
{
    std::vector<MetaCase> const cases {
        { "unseen", "-3", [](Store const& s) { EXPECT_EQ(s.unseen, 0); } },
        { "unseen", "4.7", [](Store const& s) { EXPECT_EQ(s.unseen, 4); } },
        { "unseen", "12", [](Store const& s) { EXPECT_EQ(s.unseen, 12); } },
        { "unseen", "\"5\"", [](Store const& s) { EXPECT_EQ(s.unseen, 0); } },
        { "unseen", "1e300",
            [](Store const& s) { EXPECT_EQ(s.unseen, std::numeric_limits<int64_t>::max()); } },
        { "deliverablesPending", "true", [](Store const& s) { EXPECT_TRUE(s.deliverables_pending); } },
        { "deliverablesPending", "1", [](Store const& s) { EXPECT_FALSE(s.deliverables_pending); } },
        { "jiraSeen", "[1]", [](Store const& s) { EXPECT_EQ(s.jira_seen, json::object()); } },
        { "jiraSeen", "{\"a\":1}",
            [](Store const& s) {
                // nlohmann reads a list of pairs that start with a string as an object, so this is
                // {"a":1} and not an array.
                EXPECT_EQ(s.jira_seen, json({ { "a", 1 } }));
            } },
        { "lastSync", "5.0", [](Store const& s) { EXPECT_EQ(s.last_sync, 5); } },
        { "lastSync", "5.5", [](Store const& s) { EXPECT_EQ(s.last_sync, std::nullopt); } },
        { "lastSync", "\"5\"", [](Store const& s) { EXPECT_EQ(s.last_sync, std::nullopt); } },
        { "lastSync", "null", [](Store const& s) { EXPECT_EQ(s.last_sync, std::nullopt); } },
        { "mailSince", "[1,\"x\"]",
            [](Store const& s) { EXPECT_EQ(s.mail_since, json::parse("[1,\"x\"]")); } },
        { "deliverablesSeenAt", "7", [](Store const& s) { EXPECT_EQ(s.deliverables_seen_at, json(7)); } },
        { "settings", "[]", [](Store const& s) { EXPECT_EQ(s.settings, Settings {}); } },
        { "settings", "{\"theme\":\"dark\"}", [](Store const& s) { EXPECT_EQ(s.settings.theme, "dark"); } },
    };
    for (auto const& c : cases) {
        // The schema row must be there, or the load would treat the database as new and not use
        // the value under test.
        ASSERT_TRUE(store.connection.exec("DELETE FROM meta; INSERT INTO meta VALUES ('schema', '2')"));
        auto insert_meta = store.connection.prepare("INSERT INTO meta VALUES (?, ?)");
        ASSERT_TRUE(insert_meta && insert_meta->bind_all(c.key, c.stored) && insert_meta->run());
        // A new store for each case, so no value read for an earlier one carries over.
        Store loaded = open_store(store.database_path);
        ASSERT_TRUE(load_store(loaded, 0));
        SCOPED_TRACE(std::string(c.key) + " = " + c.stored);
        c.check(loaded);
    }
}

TEST_F(StoreTest, UnreadableMetaValueIsReportedAndKeepsItsDefault)
{
    // Both values are JSON that breaks off. "other" is not among the ten keys a save writes, yet
    // its value is reported too, and neither makes the load fail.
    ASSERT_TRUE(
        store.connection.exec("INSERT INTO meta VALUES ('schema', '2'), ('unseen', '{'), ('other', '[')"));
    DiagnosticCapture capture;
    ASSERT_TRUE(load_store(store, 0));
    EXPECT_EQ(store.unseen, 0);
    // Sorted because the order in which rows are read is not under test.
    std::ranges::sort(capture.lines);
    EXPECT_EQ(capture.lines,
        (std::vector<std::string> { "Zelvo: unreadable setting other", "Zelvo: unreadable setting unseen" }));
}

// The database holds a family, f with f-1 and f-2, of which only f is in memory, under a title
// that differs from its row. lost-1 names a parent that has no row, and bad has a group that is
// refused. Memory starts as "other" at index 0 and f at index 1; the indexes expected in the tests
// count on from there.
class FamilyReloadTest : public StoreTest {
protected:
    void SetUp() override
    {
        insert("('f', 'top', 'weekly', 'manual', 1, 0, 5, NULL, NULL, 1)");
        // Inserted before f-1, so that the order of insertion cannot pass for the order by
        // position.
        insert("('f-2', 'two', 'weekly', 'manual', 1, 0, 5, NULL, 'f', 2)");
        insert("('f-1', 'one', 'weekly', 'manual', 1, 0, 5, NULL, 'f', 1)");
        insert("('lost-1', 'no top', 'tasks', 'manual', 1, 0, 5, NULL, 'lost', 1)");
        insert("('bad', 'group', 'Weekly', 'manual', 1, 0, 5, NULL, NULL, 1)");
        Task top = make_task("f", "weekly");
        top.title = "changed in memory";
        store.tasks = { make_task("other"), top };
    }
};

TEST_F(FamilyReloadTest, LoadedTaskAnswersWithoutReading)
{
    // An id already in memory is answered with its index, and the family's sub-items are not
    // fetched.
    EXPECT_EQ(reload_task_family(store, "f"), 1u);
    EXPECT_EQ(store.tasks.size(), 2u);
}

TEST_F(FamilyReloadTest, UnknownIdAnswersNone)
{
    EXPECT_EQ(reload_task_family(store, "nope"), std::nullopt);
    EXPECT_EQ(ids_of(store.tasks), (std::vector<std::string> { "other", "f" }));
}

TEST_F(FamilyReloadTest, AppendsTheMissingMembersInPositionOrder)
{
    // f-1 goes to index 2 and f-2 to index 3, which is the answer. f is already loaded, so its row
    // does not overwrite the title changed in memory.
    EXPECT_EQ(reload_task_family(store, "f-2"), 3u);
    EXPECT_EQ(ids_of(store.tasks), (std::vector<std::string> { "other", "f", "f-1", "f-2" }));
    EXPECT_EQ(store.tasks[1].title, "changed in memory");
    EXPECT_EQ(store.tasks[2].parent_id, "f");
}

TEST_F(FamilyReloadTest, SubItemWithoutItsTopRowBecomesTopLevel)
{
    // Appended behind the two loaded tasks, hence index 2.
    EXPECT_EQ(reload_task_family(store, "lost-1"), 2u);
    EXPECT_EQ(store.tasks[2].parent_id, std::nullopt);
}

TEST_F(FamilyReloadTest, ReadTaskNeverNestsTwoLevelsOrUnderItself)
{
    // Rows of an older database: one under a task that is itself a sub-item, one under itself.
    insert("('deep', 'deep', 'weekly', 'manual', 1, 0, 5, NULL, 'mid', 1)");
    insert("('self', 'self', 'tasks', 'manual', 1, 0, 5, NULL, 'self', 1)");
    // mid is in memory only, as a sub-item of f, so deep would sit two levels below f if it kept
    // its parent.
    Task mid = make_task("mid", "weekly");
    mid.parent_id = "f";
    store.tasks.push_back(mid);

    auto deep = reload_task_family(store, "deep");
    ASSERT_TRUE(deep);
    EXPECT_EQ(store.tasks[*deep].parent_id, std::nullopt);
    auto self = reload_task_family(store, "self");
    ASSERT_TRUE(self);
    EXPECT_EQ(store.tasks[*self].parent_id, std::nullopt);
}

TEST_F(FamilyReloadTest, RejectedRowAnswersNone)
{
    // The group "Weekly" is refused for its capital letter, as in the working set, and nothing is
    // appended.
    EXPECT_EQ(reload_task_family(store, "bad"), std::nullopt);
    EXPECT_EQ(store.tasks.size(), 2u);
}

TEST_F(StoreTest, QueryTasksPagesUnsanitizedRows)
{
    // Gives 105 rows, more than a page holds. Ids run from q1000 to q1104, all of one width, so
    // they sort as text in the order of their numbers.
    for (int i = 0; i < 105; ++i)
        insert("('q" + std::to_string(1000 + i) + "', 't', 'tasks', 'manual', 1, 0, " + std::to_string(i)
            + ", NULL, NULL, 1)");
    // Done at 500, later than the others, so it heads the page. Its empty id and unknown group
    // must come back as stored, while load_working_set leaves out a row with an unknown group.
    insert("('', 'no id', 'Nope', 'manual', 1, 0, 500, NULL, NULL, 1)");
    // Continues after a given time and id, so rows of equal time are neither repeated nor lost
    // between pages. The parameters are the time twice, the id and the limit.
    constexpr char const* page
        = "SELECT * FROM tasks WHERE done = 1 AND (done_at < ? OR (done_at = ? AND id < ?)) "
          "ORDER BY done_at DESC, id DESC LIMIT ?";
    auto tasks = query_tasks(store, page, 1000, "");
    // 106 rows match and the page stops at 100: the one at 500, then those from 104 down to 6.
    ASSERT_EQ(tasks.size(), 100u);
    EXPECT_EQ(tasks[0].id, "");
    EXPECT_EQ(tasks[0].group, "Nope");
    EXPECT_EQ(tasks[1].id, "q1104");

    // Three parameters, five parameters, and a statement that cannot be prepared: each gives an
    // empty list instead of the four-parameter page.
    EXPECT_TRUE(
        query_tasks(store, "SELECT * FROM tasks WHERE done_at < ? OR done_at = ? LIMIT ?", 1000, "").empty());
    EXPECT_TRUE(
        query_tasks(store, "SELECT * FROM tasks WHERE ? < ? OR ? < ? OR ? IS NULL", 1000, "").empty());
    EXPECT_TRUE(query_tasks(store, "SELECT * FROM nowhere WHERE ? ? ? ?", 1000, "").empty());
}

TEST(TaskIndex, AnswersTheFirstMatchByExactBytes)
{
    // "a" stands at 0 and at 2, and the first one is the answer. Case and trailing spaces count,
    // so "A" and "a " find nothing.
    std::vector<Task> tasks { make_task("a"), make_task("b"), make_task("a") };
    EXPECT_EQ(task_index(tasks, "a"), 0u);
    EXPECT_EQ(task_index(tasks, "b"), 1u);
    EXPECT_EQ(task_index(tasks, "A"), std::nullopt);
    EXPECT_EQ(task_index(tasks, "a "), std::nullopt);
}

} // namespace
} // namespace zelvo
