/*
 * Runs the operations that edit a store's tasks against tables of cases. A case starts from the
 * same eight tasks, changes them in its setup, saves them, calls one operation and compares its
 * answer, whether it wrote to the database and the resulting tasks. Results of different types
 * become one json-or-error Answer, so a single test body serves all the tables and also checks the
 * parent rules after an operation. Separate tests compare batches of adds with and without kept
 * list ends, and call the lookups, the hint setter and the id maker directly on tasks in memory.
 */
#include "store/editing.hpp"
#include "store_support.hpp"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <regex>

namespace zelvo {
namespace {

using nlohmann::json;
using testing::ids_of;
using testing::make_task;
using testing::open_store;
using testing::rows_as_text;
using testing::TempFolder;

// A fixed clock in milliseconds, handed to the operations that need the time. It is far above the
// small times in base_tasks (10 to 80), so a stamp set by an operation can't be mistaken for one
// that was there before.
constexpr int64_t now = 1'000'000'000'000;
// 24 * 60 * 60 * 1000 milliseconds.
constexpr int64_t day = 86'400'000;

// The working set every case starts from:
//   a, b (from Slack), c (done): top-level "tasks" at 1, 2, 3
//   p: top-level "weekly" with p-1 (manual) and p-2 (from Slack)
//   gone: "tasks", in the trash;  r: top-level "reply"
std::vector<Task> base_tasks()
{
    // The order matters: the cases expect indices as answers, from 0 for a to 7 for r, and the
    // lines below also pick tasks by index. Append new tasks at the end, and then adjust the
    // answers that count on eight tasks.
    std::vector<Task> tasks {
        make_task("a", "tasks", 1, 10),
        make_task("b", "tasks", 2, 20),
        make_task("c", "tasks", 3, 30),
        make_task("p", "weekly", 1, 40),
        make_task("p-1", "weekly", 1, 50),
        make_task("p-2", "weekly", 2, 60),
        make_task("gone", "tasks", 4, 70),
        make_task("r", "reply", 1, 80),
    };
    tasks[1].source = "slack";
    tasks[1].source_id = "S1";
    tasks[2].done = true;
    tasks[2].done_at = 35;
    // Indices 4 and 5 are p-1 and p-2. They share the group "weekly" with p, as the check at the
    // end of EditTest demands of a sub-item.
    tasks[4].parent_id = "p";
    tasks[5].parent_id = "p";
    tasks[5].source = "slack";
    tasks[5].source_id = "S2";
    // A set deleted_at is what puts a task in the trash; it stays in the working set at index 6,
    // with position 4 in "tasks".
    tasks[6].deleted_at = 75;
    return tasks;
}

using Answer = std::expected<json, std::string>;

// Brings results of different types to one comparable form. An error keeps its text, a success
// without a value becomes json null, and another value is converted, so an index 8 equals json(8)
// and a list of ids equals a json array.
template<typename T> Answer answer_of(std::expected<T, std::string> const& result)
{
    if (!result)
        return std::unexpected(result.error());
    // The choice is made at compile time because a std::expected<void, ...> has no value to
    // convert; the other branch would not compile for it.
    if constexpr (std::is_void_v<T>)
        return json(nullptr);
    else
        return json(*result);
}

// One row of a table. The members are filled by position in the tables below, so a new member
// belongs at the end and with a default.
struct EditCase {
    char const* name;
    // Runs before the start is saved, so what it changes is in the database as well as in memory
    // when the operation begins.
    std::function<void(Store&)> setup; // may be empty
    std::function<Answer(Store&)> act;
    Answer answer;
    // Whether the operation itself writes to the database. An operation can succeed and still save
    // nothing, for instance when the task already is as asked.
    bool saves;
    std::function<void(Store&)> check {}; // may be empty
    // Tasks saved to the database and then dropped from memory, as if they
    // had left the working set.
    std::vector<std::string> only_in_database {};
};

// Spells out the error type, so a table can give a plain text where an Answer is expected.
Answer refused(char const* text)
{
    return std::unexpected(std::string(text));
}

// Gives the task itself, not a copy, so setups can write through it. The id must be in the working
// set, as the index is used without a check. Adding to or erasing from store.tasks ends the
// reference's life, so the cases look a task up anew for each use.
Task& task(Store& store, std::string_view id)
{
    return store.tasks[*task_index(store.tasks, id)];
}

class EditTest : public ::testing::TestWithParam<EditCase> {
protected:
    // The folder has to stay above the store: the store's initializer uses its path, and members
    // are destroyed in reverse order, so the store goes before the folder that holds its database.
    TempFolder folder;
    Store store = open_store(folder / "zelvo.db");

    // The fixture saves the start, then changes a meta value in memory only;
    // a save by the operation writes it.
    bool saved()
    {
        // Reads the database and not the store, since the store holds 42 from the moment the test
        // sets it. The row has this value only if a save ran after that.
        return rows_as_text(store.connection, "SELECT value FROM meta WHERE key = 'unseen'")
            == std::vector<std::string> { "t:42" };
    }
};

TEST_P(EditTest, Applies)
{
    auto const& c = GetParam();
    // Replaces whatever open_store put in the working set, so the indices in the tables hold.
    store.tasks = base_tasks();
    if (c.setup)
        c.setup(store);
    // This save has to come after the setup, so the database holds the case's start, and before
    // unseen changes below, or saved() would be true without any save by the operation.
    save_state(store);
    // Without a good first save, the answers about saving and about tasks read back would mean
    // nothing, so the test stops here.
    ASSERT_TRUE(store.last_save_ok);
    // Erased from memory only after the save, so the rows are still in the database. The index is
    // looked up again for each id because an erase shifts the tasks behind it.
    for (auto const& id : c.only_in_database)
        store.tasks.erase(store.tasks.begin() + static_cast<long>(*task_index(store.tasks, id)));
    // The mark that saved() looks for: in memory from here on, in the database only once the
    // operation saves.
    store.unseen = 42;
    // Taken after the erasing, so it is exactly what the operation finds. A refusal that had
    // already read a family back into memory would show up as a difference.
    auto before = store.tasks;

    Answer answer = c.act(store);
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(saved(), c.saves);
    // A refusal is compared as a whole, so a change to a field that no check mentions is caught
    // too.
    if (!answer) {
        EXPECT_EQ(store.tasks, before) << "a refusal changes nothing";
    }
    if (c.check)
        c.check(store);
    // These rules are checked after each case, refused or not, and for tasks in the trash as well:
    // a parent is present in the working set, is itself top-level and has the same group as its
    // sub-item. So moving p to "suggested" must take p-1 and p-2 along even if one of them is
    // deleted.
    for (auto const& t : store.tasks) {
        if (!t.parent_id)
            continue;
        auto parent = task_index(store.tasks, *t.parent_id);
        // Has to stop the test and not just note a failure, because the next lines use the index.
        ASSERT_TRUE(parent) << t.id << " lost its parent";
        EXPECT_FALSE(store.tasks[*parent].parent_id) << t.id << " nests two levels deep";
        EXPECT_EQ(store.tasks[*parent].group, t.group) << t.id << " is not in its parent's group";
    }
}

// GoogleTest finds this by its name and argument type. Without it, a failing case would be shown
// as the raw bytes of the struct.
void PrintTo(EditCase const& c, std::ostream* out)
{
    *out << c.name;
}

std::string case_name(::testing::TestParamInfo<EditCase> const& info)
{
    // GoogleTest takes only letters, digits and underscores in a test name, while the case names
    // are phrases with blanks and apostrophes. The results must also differ within one table.
    return testing::test_name(info.param.name);
}

// A request with nothing but a title; the cases set further fields on it, and what they leave out
// shows the defaults of add_task.
NewTask titled(std::string title)
{
    NewTask request;
    request.title = std::move(title);
    return request;
}

Answer add(Store& store, NewTask const& request, bool save = true)
{
    return answer_of(add_task(store, request, save, now));
}

// The last task of the working set: the one add_task appended.
Task const& added(Store& store)
{
    // Holds only straight after an add that worked; after a refusal this would be a task of the
    // start.
    return store.tasks.back();
}

// The answer to an add is the new task's index. The start fills 0 to 7, so it is 8, or 10 when the
// setup has appended two tasks. The first case shows that a control character counts as blank:
// nothing is left of the title, so it is refused.
std::vector<EditCase> const add_cases {
    { "title only blanks", {}, [](Store& s) { return add(s, titled(" \t\x01 ")); },
        refused("A task needs a title"), false },
    { "defaults of a manual task", {}, [](Store& s) { return add(s, titled("  Call   Ana ")); }, json(8),
        true,
        [](Store& s) {
            auto const& t = added(s);
            // The id is random, so only its layout can be compared: the third block starts with
            // the version 4, the fourth with 8, 9, a or b.
            EXPECT_TRUE(std::regex_match(
                t.id, std::regex("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")));
            // Blanks at the ends are dropped and a run of blanks inside shrinks to one.
            EXPECT_EQ(t.title, "Call Ana");
            EXPECT_EQ(t.group, "tasks");
            EXPECT_EQ(t.source, "manual");
            EXPECT_EQ(t.position, 4); // after a, b, c; the trashed task does not count
            EXPECT_EQ(t.created_at, now);
            EXPECT_FALSE(t.done || t.renamed || t.priority || t.parent_id || t.done_at || t.deleted_at);
        } },
    { "not saved without the flag", {}, [](Store& s) { return add(s, titled("x"), false); }, json(8), false },
    { "title cut to 500", {}, [](Store& s) { return add(s, titled(std::string(600, 'x'))); }, json(8), true,
        [](Store& s) { EXPECT_EQ(added(s).title, std::string(500, 'x')); } },
    { "unknown group goes to tasks", {},
        [](Store& s) {
            auto request = titled("x");
            // Adding falls back to "tasks" for a group it does not know, whereas set_task_group
            // refuses one.
            request.group = "later";
            return add(s, request);
        },
        json(8), true, [](Store& s) { EXPECT_EQ(added(s).group, "tasks"); } },
    { "first of an empty group at 1", {},
        [](Store& s) {
            auto request = titled("x");
            // No task of the start is in "suggested", which makes it the empty list for the cases
            // here.
            request.group = "suggested";
            return add(s, request);
        },
        json(8), true,
        [](Store& s) {
            EXPECT_EQ(added(s).group, "suggested");
            EXPECT_EQ(added(s).position, 1);
        } },
    { "sub-item takes the parent's group", {},
        [](Store& s) {
            auto request = titled("x");
            // The asked group loses to the parent's: the new task ends in "weekly", as a sub-item
            // must share its parent's group. Its position follows p-1 and p-2 at 1 and 2, so it is
            // 3.
            request.group = "reply";
            request.parent_id = "p";
            return add(s, request);
        },
        json(8), true,
        [](Store& s) {
            EXPECT_EQ(added(s).group, "weekly");
            EXPECT_EQ(added(s).parent_id, "p");
            EXPECT_EQ(added(s).position, 3);
        } },
    { "under a done parent", {},
        [](Store& s) {
            auto request = titled("x");
            // Being done does not stop a task from taking sub-items, unlike being in the trash. c
            // has none yet, so the new one is at 1.
            request.parent_id = "c";
            return add(s, request);
        },
        json(8), true,
        [](Store& s) {
            EXPECT_EQ(added(s).parent_id, "c");
            EXPECT_EQ(added(s).position, 1);
        } },
    { "under a sub-item", {},
        [](Store& s) {
            auto request = titled("x");
            // p-1 already has a parent, so this would make a second level.
            request.parent_id = "p-1";
            return add(s, request);
        },
        refused("Sub-items go one level deep, under an existing task"), false },
    { "under a task in the trash", {},
        [](Store& s) {
            auto request = titled("x");
            request.parent_id = "gone";
            return add(s, request);
        },
        refused("Sub-items go one level deep, under an existing task"), false },
    { "under a missing task", {},
        [](Store& s) {
            auto request = titled("x");
            request.parent_id = "nope";
            return add(s, request);
        },
        refused("Sub-items go one level deep, under an existing task"), false },
    { "priority goes to the top",
        [](Store& s) {
            // The lowest position is 3, yet the top is expected at 0 and not at 2. In the next
            // case the lowest is -2 and the top is one below it, at -3.
            s.tasks.push_back(make_task("s3", "suggested", 3));
            s.tasks.push_back(make_task("s5", "suggested", 5));
        },
        [](Store& s) {
            auto request = titled("x");
            request.group = "suggested";
            request.priority = true;
            return add(s, request);
        },
        json(10), true,
        [](Store& s) {
            EXPECT_EQ(added(s).position, 0);
            EXPECT_TRUE(added(s).priority);
        } },
    { "priority among negative positions",
        [](Store& s) {
            s.tasks.push_back(make_task("s-2", "suggested", -2));
            s.tasks.push_back(make_task("s4", "suggested", 4));
        },
        [](Store& s) {
            auto request = titled("x");
            request.group = "suggested";
            request.priority = true;
            return add(s, request);
        },
        json(10), true, [](Store& s) { EXPECT_EQ(added(s).position, -3); } },
    { "end is never below 1",
        [](Store& s) {
            // One past the highest position, -1, would be 0. The end is counted from 0 upwards
            // instead, so the first free place is 1, in line with max_sibling_position, which
            // starts at zero.
            s.tasks.push_back(make_task("s-2", "suggested", -2));
            s.tasks.push_back(make_task("s-1", "suggested", -1));
        },
        [](Store& s) {
            auto request = titled("x");
            request.group = "suggested";
            return add(s, request);
        },
        json(10), true, [](Store& s) { EXPECT_EQ(added(s).position, 1); } },
    { "priority sub-item goes to the end", {},
        [](Store& s) {
            auto request = titled("x");
            request.parent_id = "p";
            // Priority moves only a top-level task to the top. Under p the new task still goes
            // behind p-1 and p-2, to 3.
            request.priority = true;
            return add(s, request);
        },
        json(8), true, [](Store& s) { EXPECT_EQ(added(s).position, 3); } },
    { "source fields cleaned", {},
        [](Store& s) {
            auto request = titled("x");
            request.source = "  slack  ";
            request.source_id = " C1 ";
            request.url = "https://example.com/a";
            request.reason = "  asked  ";
            request.source_text = "\n  Hello\n\n";
            request.sender = " Ana ";
            // The extra key must not survive: the result has to equal a reference built from the
            // entry id alone.
            request.open_ref = json { { "kind", "outlook" }, { "entryId", "00AA" }, { "more", 1 } };
            return add(s, request);
        },
        json(8), true,
        [](Store& s) {
            auto const& t = added(s);
            EXPECT_EQ(t.source, "slack");
            EXPECT_EQ(t.source_id, "C1");
            EXPECT_EQ(t.url, "https://example.com/a");
            EXPECT_EQ(t.reason, "asked");
            // Looks only for the word, so this case leaves open how the blank lines around a
            // source text are treated.
            EXPECT_TRUE(t.source_text && t.source_text->find("Hello") != std::string::npos);
            EXPECT_EQ(t.sender, "Ana");
            EXPECT_EQ(t.open_ref, outlook_open_ref("00AA", std::nullopt));
        } },
    { "empty or invalid source fields are absent", {},
        [](Store& s) {
            auto request = titled("x");
            // A field that is blank after cleaning counts as not given, and a blank source becomes
            // "manual". The http address and this open_ref are not kept either, but none of it
            // makes the add fail.
            request.source = "   ";
            request.source_id = " ";
            request.url = "http://example.com/a";
            request.reason = "";
            request.source_text = "\n\n";
            request.sender = "\t";
            request.open_ref = json { { "kind", "slack" }, { "permalink", "https://example.com/" } };
            return add(s, request);
        },
        json(8), true,
        [](Store& s) {
            auto const& t = added(s);
            EXPECT_EQ(t.source, "manual");
            EXPECT_FALSE(t.source_id || t.url || t.reason || t.source_text || t.sender || t.open_ref);
        } },
};
INSTANTIATE_TEST_SUITE_P(AddTask, EditTest, ::testing::ValuesIn(add_cases), case_name);

// A rename has no value to give, so a success is json null in the table.
Answer rename(Store& s, char const* id, char const* title)
{
    return answer_of(rename_task(s, id, title));
}

// The task is looked up before the title is judged, so a missing task with a blank title reports
// the missing task. The later cases follow source_title, which keeps the source's own title while
// the task shows another one.
std::vector<EditCase> const rename_cases {
    { "unknown task", {}, [](Store& s) { return rename(s, "nope", "x"); }, refused("Unknown task"), false },
    { "task in the trash", {}, [](Store& s) { return rename(s, "gone", "x"); }, refused("Unknown task"),
        false },
    { "unknown comes before empty", {}, [](Store& s) { return rename(s, "nope", " "); },
        refused("Unknown task"), false },
    { "empty title", {}, [](Store& s) { return rename(s, "a", " \n "); }, refused("A task needs a title"),
        false },
    { "manual task changes its title only", {}, [](Store& s) { return rename(s, "a", "  New   name "); },
        json(nullptr), true,
        [](Store& s) {
            EXPECT_EQ(task(s, "a").title, "New name");
            // a has no source whose title would need keeping, so the rename leaves no mark.
            EXPECT_FALSE(task(s, "a").renamed);
            EXPECT_FALSE(task(s, "a").source_title);
        } },
    { "source task keeps the source's title", {}, [](Store& s) { return rename(s, "b", "Mine"); },
        json(nullptr), true,
        [](Store& s) {
            EXPECT_EQ(task(s, "b").title, "Mine");
            // "Task b" is the title the task had at the start; it moves to source_title when the
            // new one takes its place.
            EXPECT_EQ(task(s, "b").source_title, "Task b");
            EXPECT_TRUE(task(s, "b").renamed);
        } },
    { "renamed back to the source's title",
        [](Store& s) {
            // The state after an earlier rename. Going back to the stored title undoes it fully:
            // both the stored title and the renamed mark go away.
            task(s, "b").title = "Mine";
            task(s, "b").source_title = "Original";
            task(s, "b").renamed = true;
        },
        [](Store& s) { return rename(s, "b", "Original"); }, json(nullptr), true,
        [](Store& s) {
            EXPECT_EQ(task(s, "b").title, "Original");
            EXPECT_FALSE(task(s, "b").source_title);
            EXPECT_FALSE(task(s, "b").renamed);
        } },
    { "renamed twice keeps the first source title",
        [](Store& s) {
            // Already renamed once, so the title being replaced, "Mine", is not the source's.
            // Storing it would lose "Original" for good.
            task(s, "b").title = "Mine";
            task(s, "b").source_title = "Original";
            task(s, "b").renamed = true;
        },
        [](Store& s) { return rename(s, "b", "Mine again"); }, json(nullptr), true,
        [](Store& s) {
            EXPECT_EQ(task(s, "b").source_title, "Original");
            EXPECT_TRUE(task(s, "b").renamed);
        } },
    { "title from the AI keeps its source title",
        [](Store& s) {
            // Here the shown title is not the source's although renamed is not set. The rename
            // must leave "Original" in source_title and not put "AI title" there, and it clears
            // titled_by since the title is now the user's.
            task(s, "b").title = "AI title";
            task(s, "b").source_title = "Original";
            task(s, "b").titled_by = "ai";
        },
        [](Store& s) { return rename(s, "b", "Mine"); }, json(nullptr), true,
        [](Store& s) {
            EXPECT_EQ(task(s, "b").source_title, "Original");
            EXPECT_FALSE(task(s, "b").titled_by);
            EXPECT_TRUE(task(s, "b").renamed);
        } },
};
INSTANTIATE_TEST_SUITE_P(RenameTask, EditTest, ::testing::ValuesIn(rename_cases), case_name);

// The answer is the task's index: 0 for a, 2 for c, 6 for gone. Toggling accepts a task in the
// trash, whereas reopening one below is refused.
std::vector<EditCase> const toggle_cases {
    { "unknown task", {}, [](Store& s) { return answer_of(toggle_task_done(s, "nope", now)); },
        refused("Unknown task"), false },
    { "open becomes done", [](Store& s) { task(s, "a").hint = "maybe-done"; },
        [](Store& s) { return answer_of(toggle_task_done(s, "a", now)); }, json(0), true,
        [](Store& s) {
            EXPECT_TRUE(task(s, "a").done);
            EXPECT_EQ(task(s, "a").done_at, now);
            // The hint is dropped in both directions, here and when a done task is opened again.
            EXPECT_FALSE(task(s, "a").hint);
        } },
    { "done becomes open", [](Store& s) { task(s, "c").hint = "maybe-done"; },
        [](Store& s) { return answer_of(toggle_task_done(s, "c", now)); }, json(2), true,
        [](Store& s) {
            EXPECT_FALSE(task(s, "c").done);
            EXPECT_FALSE(task(s, "c").done_at);
            EXPECT_FALSE(task(s, "c").hint);
        } },
    { "task in the trash flips too", {}, [](Store& s) { return answer_of(toggle_task_done(s, "gone", now)); },
        json(6), true, [](Store& s) { EXPECT_TRUE(task(s, "gone").done); } },
};
INSTANTIATE_TEST_SUITE_P(ToggleTaskDone, EditTest, ::testing::ValuesIn(toggle_cases), case_name);

// Reopening works in one direction only: an open task gives its index but nothing is changed or
// saved. In the last case the family is in the database but not in memory, and the operation has
// to bring it back first.
std::vector<EditCase> const reopen_cases {
    { "unknown task", {}, [](Store& s) { return answer_of(reopen_task(s, "nope")); }, refused("Unknown task"),
        false },
    { "task in the trash", {}, [](Store& s) { return answer_of(reopen_task(s, "gone")); },
        refused("Unknown task"), false },
    { "done task opens", [](Store& s) { task(s, "c").hint = "maybe-done"; },
        [](Store& s) { return answer_of(reopen_task(s, "c")); }, json(2), true,
        [](Store& s) { EXPECT_FALSE(task(s, "c").done || task(s, "c").done_at || task(s, "c").hint); } },
    { "open task is left alone", {}, [](Store& s) { return answer_of(reopen_task(s, "a")); }, json(0),
        false },
    { "family read back from the database",
        [](Store& s) {
            // These two get indices 8 and 9, are saved, and are then erased from memory. The
            // answer 9 shows that both came back, the parent before its sub-item.
            s.tasks.push_back(make_task("old", "tasks", 9));
            s.tasks.back().done = true;
            s.tasks.back().done_at = 5;
            s.tasks.push_back(make_task("old-1", "tasks", 1));
            s.tasks.back().parent_id = "old";
            s.tasks.back().done = true;
        },
        [](Store& s) { return answer_of(reopen_task(s, "old-1")); }, json(9), true,
        [](Store& s) {
            EXPECT_EQ(ids_of(s.tasks).back(), "old-1");
            EXPECT_FALSE(task(s, "old-1").done);
            // Only the named task opens. Its parent is read back too, since a sub-item may not be
            // in the working set without it, but it stays done.
            EXPECT_TRUE(task(s, "old").done);
        },
        { "old", "old-1" } },
};
INSTANTIATE_TEST_SUITE_P(ReopenTask, EditTest, ::testing::ValuesIn(reopen_cases), case_name);

// Deleting marks the task with the time and leaves it at its index. A task already in the trash
// gives its index, 6, keeps its time 75 and causes no save. The last case keeps the older time of
// a sub-item too, which restore_task relies on to tell what was deleted together.
std::vector<EditCase> const delete_cases {
    { "unknown task", {}, [](Store& s) { return answer_of(delete_task(s, "nope", now)); },
        refused("Unknown task"), false },
    { "already in the trash", {}, [](Store& s) { return answer_of(delete_task(s, "gone", now)); }, json(6),
        false, [](Store& s) { EXPECT_EQ(task(s, "gone").deleted_at, 75); } },
    { "top-level task", {}, [](Store& s) { return answer_of(delete_task(s, "a", now)); }, json(0), true,
        [](Store& s) { EXPECT_EQ(task(s, "a").deleted_at, now); } },
    { "manual sub-items go along, source sub-items go free",
        [](Store& s) {
            // A second sub-item with a source, and a done one, so the case covers both the order
            // in which freed tasks are placed and their done state.
            s.tasks.push_back(make_task("p-3", "weekly", 3));
            s.tasks.back().parent_id = "p";
            s.tasks.back().source = "jira";
            s.tasks.back().done = true;
        },
        [](Store& s) { return answer_of(delete_task(s, "p", now)); }, json(3), true,
        [](Store& s) {
            EXPECT_EQ(task(s, "p").deleted_at, now);
            EXPECT_EQ(task(s, "p-1").deleted_at, now);
            EXPECT_EQ(task(s, "p-1").parent_id, "p");
            // Freed tasks go to the end of "tasks" and do not stay in "weekly". a, b and c hold 1
            // to 3, and gone at 4 is in the trash and does not count, so p-2 gets 4 and p-3 gets
            // 5.
            for (auto [id, position] : { std::pair { "p-2", 4.0 }, std::pair { "p-3", 5.0 } }) {
                auto const& t = task(s, id);
                EXPECT_FALSE(t.deleted_at) << id;
                EXPECT_FALSE(t.parent_id) << id;
                EXPECT_EQ(t.group, "tasks") << id;
                EXPECT_EQ(t.position, position) << id;
            }
            EXPECT_TRUE(task(s, "p-3").done);
        } },
    { "a sub-item already in the trash keeps its time", [](Store& s) { task(s, "p-1").deleted_at = 5; },
        [](Store& s) { return answer_of(delete_task(s, "p", now)); }, json(3), true,
        [](Store& s) { EXPECT_EQ(task(s, "p-1").deleted_at, 5); } },
};
INSTANTIATE_TEST_SUITE_P(DeleteTask, EditTest, ::testing::ValuesIn(delete_cases), case_name);

// p and p-1 went to the trash together at 100, p-2 on its own at 90. The equal times are what
// links the first two when one of the cases restores p.
void trash_family(Store& s)
{
    task(s, "p").deleted_at = 100;
    task(s, "p-1").deleted_at = 100;
    task(s, "p-2").deleted_at = 90;
}

// The answer lists the ids that came back, the asked one first. A task that is not in the trash
// gives an empty list and no save, which is not an error.
std::vector<EditCase> const restore_cases {
    { "unknown task", {}, [](Store& s) { return answer_of(restore_task(s, "nope")); },
        refused("Unknown task"), false },
    { "not in the trash", {}, [](Store& s) { return answer_of(restore_task(s, "a")); }, json::array(),
        false },
    { "with the sub-items deleted at the same time", trash_family,
        [](Store& s) { return answer_of(restore_task(s, "p")); }, json({ "p", "p-1" }), true,
        [](Store& s) {
            EXPECT_FALSE(task(s, "p").deleted_at || task(s, "p-1").deleted_at);
            // Deleted earlier than its parent, at 90 and not 100, so it was not part of that
            // deletion and stays in the trash.
            EXPECT_EQ(task(s, "p-2").deleted_at, 90);
        } },
    { "a sub-item brings its parent back", trash_family,
        [](Store& s) { return answer_of(restore_task(s, "p-2")); }, json({ "p-2", "p" }), true,
        [](Store& s) {
            // p has to come back as well, or p-2 would be a live task under a deleted parent. p-1
            // is not brought along, though it shares p's time, because p was not the one asked
            // for.
            EXPECT_FALSE(task(s, "p").deleted_at || task(s, "p-2").deleted_at);
            EXPECT_EQ(task(s, "p-1").deleted_at, 100);
        } },
    { "family read back from the database",
        [](Store& s) {
            // Both are in the trash with the time 5 and only in the database when the operation
            // starts, so it must read the family back before it can restore it.
            s.tasks.push_back(make_task("old", "reply", 9));
            s.tasks.back().deleted_at = 5;
            s.tasks.push_back(make_task("old-1", "reply", 1));
            s.tasks.back().parent_id = "old";
            s.tasks.back().deleted_at = 5;
        },
        [](Store& s) { return answer_of(restore_task(s, "old")); }, json({ "old", "old-1" }), true,
        [](Store& s) { EXPECT_EQ(ids_of(s.tasks).back(), "old-1"); }, { "old", "old-1" } },
};
INSTANTIATE_TEST_SUITE_P(RestoreTask, EditTest, ::testing::ValuesIn(restore_cases), case_name);

Answer nest(Store& s, char const* id, char const* parent)
{
    return answer_of(nest_task(s, id, parent));
}
// One text for all the refusals of nesting, a missing task included, so the table can't tell them
// apart by the message.
constexpr char const* cannot_nest = "A task with no sub-items goes under a top-level task";

std::vector<EditCase> const nest_cases {
    { "under a parent with sub-items", {}, [](Store& s) { return nest(s, "a", "p"); }, json(nullptr), true,
        [](Store& s) {
            // The task takes over its new parent's group, from "tasks" to "weekly", and the place
            // behind p-1 and p-2.
            EXPECT_EQ(task(s, "a").parent_id, "p");
            EXPECT_EQ(task(s, "a").group, "weekly");
            EXPECT_EQ(task(s, "a").position, 3);
        } },
    { "sub-items in the trash count for the position",
        [](Store& s) {
            // Counted although it is deleted: 7 is the highest position under p, so a goes to 8.
            // This differs from the end of a group, where the deleted gone does not count.
            s.tasks.push_back(make_task("p-3", "weekly", 7));
            s.tasks.back().parent_id = "p";
            s.tasks.back().deleted_at = 1;
        },
        [](Store& s) { return nest(s, "a", "p"); }, json(nullptr), true,
        [](Store& s) { EXPECT_EQ(task(s, "a").position, 8); } },
    { "under a parent without sub-items", {}, [](Store& s) { return nest(s, "a", "r"); }, json(nullptr), true,
        [](Store& s) { EXPECT_EQ(task(s, "a").position, 1); } },
    { "a done task", {}, [](Store& s) { return nest(s, "c", "r"); }, json(nullptr), true,
        [](Store& s) { EXPECT_EQ(task(s, "c").parent_id, "r"); } },
    { "a sub-item to another parent", {}, [](Store& s) { return nest(s, "p-1", "r"); }, json(nullptr), true,
        [](Store& s) {
            EXPECT_EQ(task(s, "p-1").parent_id, "r");
            // Changing parents changes the group as well, or the sub-item would stay in "weekly"
            // under a parent in "reply".
            EXPECT_EQ(task(s, "p-1").group, "reply");
        } },
    { "under its own parent again skips itself", {}, [](Store& s) { return nest(s, "p-1", "p"); },
        json(nullptr), true, [](Store& s) { EXPECT_EQ(task(s, "p-1").position, 3); } },
    { "missing task", {}, [](Store& s) { return nest(s, "nope", "p"); }, refused(cannot_nest), false },
    { "missing parent", {}, [](Store& s) { return nest(s, "a", "nope"); }, refused(cannot_nest), false },
    { "under itself", {}, [](Store& s) { return nest(s, "a", "a"); }, refused(cannot_nest), false },
    { "task in the trash", {}, [](Store& s) { return nest(s, "gone", "p"); }, refused(cannot_nest), false },
    { "parent in the trash", {}, [](Store& s) { return nest(s, "a", "gone"); }, refused(cannot_nest), false },
    { "parent is a sub-item", {}, [](Store& s) { return nest(s, "a", "p-1"); }, refused(cannot_nest), false },
    { "task has sub-items", {}, [](Store& s) { return nest(s, "p", "r"); }, refused(cannot_nest), false },
    { "task has sub-items in the trash only",
        [](Store& s) {
            // Deleted sub-items still have p as their parent. Nesting p would put them two levels
            // deep, so it is refused even though no live sub-item is left.
            task(s, "p-1").deleted_at = 1;
            task(s, "p-2").deleted_at = 1;
        },
        [](Store& s) { return nest(s, "p", "r"); }, refused(cannot_nest), false },
};
INSTANTIATE_TEST_SUITE_P(NestTask, EditTest, ::testing::ValuesIn(nest_cases), case_name);

// The moved task goes directly before the given sibling, or to the end of its list with nullopt.
Answer move(Store& s, char const* id, std::optional<std::string_view> before)
{
    return answer_of(move_task(s, id, before));
}
constexpr char const* not_a_sibling = "A task moves only among its own siblings";

// Lists the positions in the order of the ids asked for. The cases name the ids in the order they
// expect, so a correct result reads 1, 2, 3.
std::vector<double> positions(Store& s, std::initializer_list<char const*> ids)
{
    std::vector<double> result;
    for (auto const* id : ids)
        result.push_back(task(s, id).position);
    return result;
}

// A move renumbers the whole list of siblings from 1, not just the moved task. Siblings share
// group and parent and are not in the trash; another target is refused. The moved task is looked
// up first, so a deleted one is reported as unknown even when the target would do.
std::vector<EditCase> const move_cases {
    { "to the end", {}, [](Store& s) { return move(s, "a", std::nullopt); }, json(nullptr), true,
        [](Store& s) {
            EXPECT_EQ(positions(s, { "b", "c", "a" }), (std::vector<double> { 1, 2, 3 }));
        } },
    { "before the first", {}, [](Store& s) { return move(s, "c", "a"); }, json(nullptr), true,
        [](Store& s) {
            EXPECT_EQ(positions(s, { "c", "a", "b" }), (std::vector<double> { 1, 2, 3 }));
        } },
    { "messy positions become 1 to n",
        [](Store& s) {
            // a and c tie at 7.5, so their creation times 10 and 30 decide, and the list reads b,
            // a, c. With b taken out and put before c it becomes a, b, c.
            task(s, "a").position = 7.5;
            task(s, "b").position = -3;
            task(s, "c").position = 7.5;
        },
        [](Store& s) { return move(s, "b", "c"); }, json(nullptr), true,
        [](Store& s) {
            EXPECT_EQ(positions(s, { "a", "b", "c" }), (std::vector<double> { 1, 2, 3 }));
        } },
    { "a position that is no number sorts by creation",
        [](Store& s) {
            // A comparison with NaN gives no order, so creation time decides: 25 puts a between b
            // at 20 and c at 30. c is moved to the end, where it already was, and the NaN is
            // replaced by a real position.
            task(s, "a").position = std::nan("");
            task(s, "a").created_at = 25;
        },
        [](Store& s) { return move(s, "c", std::nullopt); }, json(nullptr), true,
        [](Store& s) {
            EXPECT_EQ(positions(s, { "b", "a", "c" }), (std::vector<double> { 1, 2, 3 }));
        } },
    { "among sub-items", {}, [](Store& s) { return move(s, "p-2", "p-1"); }, json(nullptr), true,
        [](Store& s) {
            EXPECT_EQ(positions(s, { "p-2", "p-1" }), (std::vector<double> { 1, 2 }));
        } },
    { "before itself", {}, [](Store& s) { return move(s, "a", "a"); }, refused(not_a_sibling), false },
    { "before a task of another group", {}, [](Store& s) { return move(s, "a", "p"); },
        refused(not_a_sibling), false },
    { "before a task in the trash", {}, [](Store& s) { return move(s, "a", "gone"); }, refused(not_a_sibling),
        false },
    { "before a sub-item", {}, [](Store& s) { return move(s, "p", "p-1"); }, refused(not_a_sibling), false },
    { "unknown task", {}, [](Store& s) { return move(s, "nope", std::nullopt); }, refused("Unknown task"),
        false },
    { "task in the trash", {}, [](Store& s) { return move(s, "gone", "a"); }, refused("Unknown task"),
        false },
};
INSTANTIATE_TEST_SUITE_P(MoveTask, EditTest, ::testing::ValuesIn(move_cases), case_name);

Answer regroup(Store& s, char const* id, char const* group)
{
    return answer_of(set_task_group(s, id, group));
}

// The answer is the group the task was in before the call, so it is "tasks" when a goes to
// "reply". Group names must match exactly: "Reply" is unknown. The task is looked up before the
// group is judged.
std::vector<EditCase> const group_cases {
    { "to another group's end", {}, [](Store& s) { return regroup(s, "a", "reply"); }, json("tasks"), true,
        [](Store& s) {
            EXPECT_EQ(task(s, "a").group, "reply");
            // r holds position 1 in "reply", so the end is 2.
            EXPECT_EQ(task(s, "a").position, 2);
        } },
    { "to its own group", {}, [](Store& s) { return regroup(s, "a", "tasks"); }, json("tasks"), false,
        [](Store& s) { EXPECT_EQ(task(s, "a").position, 1); } },
    { "a sub-item to its own group leaves its parent", {},
        [](Store& s) { return regroup(s, "p-1", "weekly"); }, json("weekly"), true,
        [](Store& s) {
            // For a sub-item, naming its own group is a real change: it becomes top-level, behind
            // p at 1, and this is saved. For the top-level task a in the case before, the same
            // request does nothing.
            EXPECT_FALSE(task(s, "p-1").parent_id);
            EXPECT_EQ(task(s, "p-1").position, 2);
        } },
    { "sub-items follow their parent", [](Store& s) { task(s, "p-2").deleted_at = 1; },
        [](Store& s) { return regroup(s, "p", "suggested"); }, json("weekly"), true,
        [](Store& s) {
            EXPECT_EQ(task(s, "p").group, "suggested");
            EXPECT_EQ(task(s, "p").position, 1);
            EXPECT_EQ(task(s, "p-1").group, "suggested");
            // p-2 is in the trash and follows as well; left in "weekly" it would break the rule
            // that a sub-item shares its parent's group.
            EXPECT_EQ(task(s, "p-2").group, "suggested");
            EXPECT_EQ(task(s, "p-1").parent_id, "p");
        } },
    { "unknown group", {}, [](Store& s) { return regroup(s, "a", "Reply"); }, refused("Unknown group"),
        false },
    { "unknown task first", {}, [](Store& s) { return regroup(s, "nope", "x"); }, refused("Unknown task"),
        false },
    { "task in the trash", {}, [](Store& s) { return regroup(s, "gone", "reply"); }, refused("Unknown task"),
        false },
};
INSTANTIATE_TEST_SUITE_P(SetTaskGroup, EditTest, ::testing::ValuesIn(group_cases), case_name);

// The time is a double here, so the table can pass fractions, infinity and NaN.
Answer remind(Store& s, char const* id, std::optional<double> at)
{
    return answer_of(set_task_reminder(s, id, at, now));
}
constexpr char const* out_of_range = "Pick a time within the next year";
// 366 days, so that a date one year ahead is in range in a leap year too. The bound itself is
// allowed and one millisecond more is refused.
constexpr double year = 366.0 * day;

// Sets both times, so a case can show that a new reminder, or none, also clears the old
// reminded_at.
void reminded(Store& s)
{
    task(s, "a").remind_at = 5;
    task(s, "a").reminded_at = 6;
}

// The range runs from 60,000 ms before now to 366 days after it, both ends included. The time is
// rounded to whole milliseconds: 1000.5 after now becomes 1001, where rounding to the even
// neighbour would give 1000. NaN needs its own case, as a plain test for too small or too large is
// false for it.
std::vector<EditCase> const reminder_cases {
    { "366 days ahead", reminded, [](Store& s) { return remind(s, "a", now + year); }, json(nullptr), true,
        [](Store& s) {
            EXPECT_EQ(task(s, "a").remind_at, now + 366 * day);
            EXPECT_FALSE(task(s, "a").reminded_at);
        } },
    { "a minute ago", reminded, [](Store& s) { return remind(s, "a", now - 60'000.0); }, json(nullptr), true,
        [](Store& s) { EXPECT_EQ(task(s, "a").remind_at, now - 60'000); } },
    { "half a millisecond rounds away from zero", {}, [](Store& s) { return remind(s, "a", now + 1000.5); },
        json(nullptr), true, [](Store& s) { EXPECT_EQ(task(s, "a").remind_at, now + 1001); } },
    { "cleared", reminded, [](Store& s) { return remind(s, "a", std::nullopt); }, json(nullptr), true,
        [](Store& s) { EXPECT_FALSE(task(s, "a").remind_at || task(s, "a").reminded_at); } },
    { "a millisecond too late", {}, [](Store& s) { return remind(s, "a", now + year + 1); },
        refused(out_of_range), false },
    { "a millisecond too early", {}, [](Store& s) { return remind(s, "a", now - 60'001.0); },
        refused(out_of_range), false },
    { "infinite", {}, [](Store& s) { return remind(s, "a", std::numeric_limits<double>::infinity()); },
        refused(out_of_range), false },
    { "not a number", {}, [](Store& s) { return remind(s, "a", std::nan("")); }, refused(out_of_range),
        false },
    { "unknown task", {}, [](Store& s) { return remind(s, "nope", now); }, refused("Unknown task"), false },
    { "task in the trash", {}, [](Store& s) { return remind(s, "gone", now); }, refused("Unknown task"),
        false },
};
INSTANTIATE_TEST_SUITE_P(SetTaskReminder, EditTest, ::testing::ValuesIn(reminder_cases), case_name);

TEST(SetTaskHint, OnlyMaybeDoneIsAHint)
{
    // after is the hint expected on the task at the end, and changed is the return value, true
    // only if the hint really differs from before.
    struct Case {
        char const* name;
        std::function<void(Task&)> state;
        std::optional<std::string_view> hint;
        bool changed;
        std::optional<std::string> after;
    };
    auto none = [](Task&) {};
    auto hinted = [](Task& t) { t.hint = "maybe-done"; };
    // The hint must match exactly: "maybe-done " with a trailing blank works like no hint and
    // clears the old one. On a done or deleted task the hint is not set, while clearing still
    // works on a done task.
    Case const cases[] {
        { "set on an open task", none, "maybe-done", true, "maybe-done" },
        { "already set", hinted, "maybe-done", false, "maybe-done" },
        { "on a done task", [](Task& t) { t.done = true; }, "maybe-done", false, std::nullopt },
        { "on a task in the trash", [](Task& t) { t.deleted_at = 1; }, "maybe-done", false, std::nullopt },
        { "trailing blank clears", hinted, "maybe-done ", true, std::nullopt },
        { "none clears", hinted, std::nullopt, true, std::nullopt },
        { "clears on a done task", [](Task& t) { t.done = true, t.hint = "maybe-done"; }, std::nullopt, true,
            std::nullopt },
        { "nothing to clear", none, "other", false, std::nullopt },
    };
    for (auto const& c : cases) {
        // A new task for each row, so no state carries over from the row before.
        std::vector<Task> tasks { make_task("x") };
        c.state(tasks[0]);
        EXPECT_EQ(set_task_hint(tasks, 0, c.hint), c.changed) << c.name;
        EXPECT_EQ(tasks[0].hint, c.after) << c.name;
    }
    std::vector<Task> tasks;
    // An index past the end is answered with false; the list is empty here, so 3 names no task.
    EXPECT_FALSE(set_task_hint(tasks, 3, "maybe-done"));
}

// Adds in a row with the lists' ends kept place each task where a lone add
// would: at the end, at the top for a priority task, under its parent.
struct AddsInARow {
    // Used as the test's name without any conversion, so it must consist of letters, digits and
    // underscores.
    char const* name;
    std::vector<NewTask> adds;
};

// The defaults give a plain top-level task with no group named, so a batch spells out only what
// matters to it.
NewTask new_task(std::string title, std::optional<std::string> group = std::nullopt,
    std::optional<std::string> parent = std::nullopt, bool priority = false)
{
    NewTask request;
    request.title = std::move(title);
    request.group = std::move(group);
    request.parent_id = std::move(parent);
    request.priority = priority;
    return request;
}

class KeptListEnds : public ::testing::TestWithParam<AddsInARow> { };

TEST_P(KeptListEnds, PlaceEachTaskAsALoneAddWould)
{
    // A second start with awkward numbers. -7.3 is the lowest in "tasks", so tops are counted down
    // from a fraction. p is the only top-level task in "weekly", so that list holds nothing but a
    // NaN.
    auto fractional = base_tasks();
    fractional[0].position = 0.1;
    fractional[1].position = -7.3;
    fractional[3].position = std::nan("");
    for (auto const& start : { base_tasks(), fractional }) {
        // Neither store opens a database: the adds below pass false for saving and work on memory
        // alone.
        Store kept;
        Store alone;
        kept.tasks = start;
        alone.tasks = start;
        // Lives as long as the batch and belongs to the kept store only. It must start empty for
        // each start, since ends remembered from other tasks would give wrong places.
        ListEnds ends;
        for (auto const& add : GetParam().adds) {
            auto with_ends = add_task(kept, add, false, now, &ends);
            auto without = add_task(alone, add, false, now);
            // Both stores must accept or refuse the same adds, or their lists would drift apart
            // and the comparison below would pair different tasks.
            ASSERT_EQ(with_ends.has_value(), without.has_value()) << add.title;
        }
        // Has to stop on a difference, because the loop uses one index for both lists.
        ASSERT_EQ(kept.tasks.size(), alone.tasks.size());
        for (std::size_t i = 0; i < kept.tasks.size(); ++i) {
            auto const a = kept.tasks[i].position;
            auto const b = alone.tasks[i].position;
            // Compared without a tolerance, so the kept ends must give the very same double as a
            // fresh look at the list. NaN never equals itself, so two NaNs are accepted
            // explicitly.
            EXPECT_TRUE(a == b || (std::isnan(a) && std::isnan(b))) << i << ": " << a << " " << b;
        }
    }
}

// With the plain start, the first batch gets 4, 5 and 6, which a stale end would turn into the
// same place three times. The last batch has a blank title and a deleted parent in the middle: a
// refused add must not move the kept ends.
INSTANTIATE_TEST_SUITE_P(Batches, KeptListEnds,
    ::testing::Values(AddsInARow { "ManyAtTheEnd", { new_task("1"), new_task("2"), new_task("3") } },
        AddsInARow { "EveryList",
            { new_task("1", "reply"), new_task("2", "weekly"), new_task("3", "suggested"), new_task("4"),
                new_task("5", "reply"), new_task("6", "suggested") } },
        AddsInARow { "PriorityBetweenOthers",
            { new_task("1"), new_task("2", std::nullopt, std::nullopt, true), new_task("3"),
                new_task("4", std::nullopt, std::nullopt, true) } },
        AddsInARow { "SubItems",
            { new_task("1", std::nullopt, "p"), new_task("2", std::nullopt, "a"),
                new_task("3", std::nullopt, "p", true), new_task("4", std::nullopt, "p"), new_task("5") } },
        AddsInARow { "RefusedBetween",
            { new_task("1"), new_task(" "), new_task("2", std::nullopt, "gone"), new_task("3") } }),
    [](auto const& info) { return std::string(info.param.name); });

// Holds the start in memory only; the lookups below run on it without a database being opened, and
// the expected indices are those of base_tasks.
class LookupTest : public ::testing::Test {
protected:
    Store store;
    void SetUp() override { store.tasks = base_tasks(); }
};

TEST_F(LookupTest, FindSourceTaskCleansLikeAddTask)
{
    // Gives the deleted task a source, so the test can show that the trash does not hide it from
    // this lookup.
    task(store, "gone").source = "slack";
    task(store, "gone").source_id = "S9";
    EXPECT_EQ(find_source_task(store, "  slack ", " S1  "), 1u);
    EXPECT_EQ(find_source_task(store, "slack", "S2"), 5u);
    EXPECT_EQ(find_source_task(store, "slack", "S9"), 6u); // whatever its state
    // Blanks around the values are trimmed, but upper and lower case still differ.
    EXPECT_EQ(find_source_task(store, "Slack", "S1"), std::nullopt);
    EXPECT_EQ(find_source_task(store, "slack", "   "), std::nullopt);
    // Manual tasks have no source id, and an empty one must not match them; otherwise the lookup
    // would give some unrelated manual task.
    EXPECT_EQ(find_source_task(store, "manual", ""), std::nullopt);
}

TEST_F(LookupTest, ChildIndicesInWorkingSetOrderWhateverTheirState)
{
    // A sub-item in the trash is still listed, unlike in sibling_indices, which leaves out deleted
    // tasks.
    task(store, "p-1").deleted_at = 1;
    EXPECT_EQ(child_indices(store, "p"), (std::vector<size_t> { 4, 5 }));
    EXPECT_TRUE(child_indices(store, "a").empty());
}

TEST_F(LookupTest, SiblingOrderIsPositionThenCreationThenWorkingSetOrder)
{
    // a, b and c all end up at position 2. c is older, at 5 against 20, and goes first; a and b
    // tie on both, so their order in the working set decides. d comes before them all at -1
    // although it is the last at index 8. gone, at index 6, is missing because it is in the trash.
    task(store, "a").position = 2;
    task(store, "a").created_at = 20;
    task(store, "b").created_at = 20;
    task(store, "c").position = 2;
    task(store, "c").created_at = 5;
    store.tasks.push_back(make_task("d", "tasks", -1, 99));
    EXPECT_EQ(sibling_indices(store, "tasks", std::nullopt), (std::vector<size_t> { 8, 2, 0, 1 }));
    EXPECT_EQ(sibling_indices(store, "weekly", "p"), (std::vector<size_t> { 4, 5 }));
    // Group and parent must both match: p has sub-items, but they are in "weekly".
    EXPECT_EQ(sibling_indices(store, "reply", "p"), std::vector<size_t> {});
}

TEST_F(LookupTest, MaxSiblingPositionStartsAtZeroAndSkips)
{
    // With c skipped, only -5 and NaN are left. Neither raises the starting 0, so the result is 0
    // and a place one past it is 1.
    task(store, "a").position = -5;
    task(store, "b").position = std::nan("");
    task(store, "c").position = 9;
    std::vector<size_t> indices { 0, 1, 2 };
    EXPECT_EQ(max_sibling_position(store, indices, std::nullopt), 9);
    // The second argument lists indices into the working set, and the third is the index to leave
    // out, not a place in that list.
    EXPECT_EQ(max_sibling_position(store, indices, 2u), 0);
    EXPECT_EQ(max_sibling_position(store, {}, std::nullopt), 0);
}

TEST(NewTaskId, RandomVersionFourLayout)
{
    std::regex layout("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    auto first = new_task_id();
    EXPECT_TRUE(std::regex_match(first, layout)) << first;
    // Two ids in a row must differ; with random ids an equal pair is too unlikely to matter.
    EXPECT_NE(first, new_task_id());
}

} // namespace
} // namespace zelvo
