// Items becoming tasks: new, known, deleted for good, reply threads, priority
// senders, promotions, and items that are missing, empty, oversized or not
// UTF-8.

#include "hub/hub_support.hpp"
#include "hub/ingest.hpp"
#include "store/rules.hpp"
#include "store/tombstones.hpp"
#include "text/clean.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace zelvo::testing {
namespace {

using nlohmann::json;

constexpr int64_t day = 86'400'000;

// The group stays at SourceItem's default, which the first test shows ending up in "tasks"; a null
// `source_id` makes an item that cannot be matched to a known task.
SourceItem item(std::string source, std::optional<std::string> source_id, std::string title)
{
    SourceItem made;
    made.source = std::move(source);
    made.source_id = std::move(source_id);
    made.title = std::move(title);
    return made;
}

// Points into `tasks`, so the vector must outlive the pointer; null when nothing matches. A task
// without a source id matches no `source_id`, not even an empty one.
Task const* find(std::vector<Task> const& tasks, std::string_view source, std::string_view source_id)
{
    for (auto const& task : tasks) {
        if (task.source == source && task.source_id == source_id)
            return &task;
    }
    return nullptr;
}

// SQLite calls this at each commit; a result other than 0 would turn the commit into a rollback.
int count_commits(void* counter)
{
    ++*static_cast<int*>(counter);
    return 0;
}

// Starts from one saved manual task, t-1 at position 1, with the commit count and the recorders at
// zero. Tests count on this: list sizes include t-1, and new positions are worked out from its 1.
// The helpers that write to the database set `commits` back to 0, so what a test reads afterwards
// comes from `ingest`.
class IngestTest : public HubTest {
protected:
    void SetUp() override
    {
        HubTest::SetUp();
        with_shared([&](Shared& shared) {
            shared.store.tasks.push_back(source_task("t-1", "manual", "", "tasks"));
            // source_task always fills in an id, here an empty string; a task made by hand has
            // none.
            shared.store.tasks.back().source_id.reset();
            save_state(shared.store);
            shared.part<Mood>() = mood_from(shared.store);
            // Installed after the save above, so that save is not counted. SQLite keeps the
            // address of `commits`, a member of the test object, which is still there when
            // TearDown resets the fixture.
            sqlite3_commit_hook(shared.store.connection.handle(), count_commits, &commits);
        });
        register_priority_announcer(
            app(), [this](shell::App const&, Shared&, std::string const& id) { named.push_back(id); });
        clear_records();
    }

    void ingest(std::vector<SourceItem> items)
    {
        with_shared([&](Shared& shared) { ingest_fetched_items(app(), shared, std::move(items)); });
    }

    void put(Task task)
    {
        with_shared([&](Shared& shared) {
            shared.store.tasks.push_back(std::move(task));
            save_state(shared.store);
        });
        commits = 0;
    }

    // Saved, then dropped from memory: a task that has left the working set.
    void put_only_in_database(Task task)
    {
        put(task);
        // Erased by comparing whole tasks and not saved again, so the row stays in the database
        // while memory forgets it.
        with_shared([&](Shared& shared) { std::erase(shared.store.tasks, task); });
    }

    // Hides HubTest::exec so that set-up SQL is not counted as a commit of the ingest.
    void exec(std::string const& sql)
    {
        HubTest::exec(sql);
        commits = 0;
    }

    int64_t unseen()
    {
        return read_shared<int64_t>([](Shared& s) { return s.store.unseen; });
    }

    int commits { 0 };
    std::vector<std::string> named;
};

TEST_F(IngestTest, ANewItemBecomesATaskCleanedAtTheEndOfItsList)
{
    // Outer spaces go, and the tab and the run of three spaces each become one space: "Reply to
    // Ana".
    auto fresh = item("slack", "S1", "  Reply\tto   Ana ");
    fresh.url = "https://example.slack.com/archives/C1/p1";
    fresh.reason = "asked you";
    fresh.sender = "ana@example.com";
    fresh.source_text = "Line one\r\nLine two";
    fresh.open_ref
        = json { { "kind", "slack" }, { "permalink", "https://example.slack.com/archives/C1/p1" } };
    ingest({ fresh });

    auto all = tasks();
    ASSERT_EQ(all.size(), 2u);
    auto const& task = all[1];
    EXPECT_EQ(task.title, "Reply to Ana");
    EXPECT_EQ(task.group, "tasks");
    EXPECT_EQ(task.source, "slack");
    EXPECT_EQ(task.source_id, "S1");
    EXPECT_EQ(task.url, "https://example.slack.com/archives/C1/p1");
    EXPECT_EQ(task.reason, "asked you");
    EXPECT_EQ(task.sender, "ana@example.com");
    EXPECT_EQ(task.source_text, "Line one\nLine two");
    EXPECT_TRUE(task.open_ref);
    EXPECT_EQ(task.position, 2.0);
    EXPECT_FALSE(task.priority);
    EXPECT_EQ(unseen(), 1);
    EXPECT_EQ(commits, 2) << "the tasks once, the unseen count once";
    EXPECT_EQ(bird_updates(), std::vector<json> { json({ { "notify", true } }) });
    EXPECT_EQ(panel_emits(), 1);
    EXPECT_TRUE(named.empty());
}

TEST_F(IngestTest, AKnownItemRefreshesOnlyItsSourceFieldsWhateverTheTasksState)
{
    struct Case {
        char const* name;
        std::function<void(Task&)> state;
    };
    // The store is kept from round to round, so the ids carry the case name to keep the rounds
    // apart.
    for (auto const& c : std::vector<Case> {
             { "open", [](Task&) {} },
             { "done", [](Task& t) { t.done = true, t.done_at = hub_start_ms - day; } },
             { "in the trash", [](Task& t) { t.deleted_at = hub_start_ms - day; } },
         }) {
        SCOPED_TRACE(c.name);
        auto task = source_task(std::string("k-") + c.name, "slack", std::string("S-") + c.name);
        task.title = "Old title";
        task.url = "https://old.example.com/";
        task.notes = "mine";
        c.state(task);
        put(task);
        auto again = item("slack", task.source_id, "New title");
        again.url = "https://new.example.com/";
        again.reason = "a reason";
        again.group = "weekly";
        ingest({ again });

        auto all = tasks();
        auto const* refreshed = find(all, "slack", *task.source_id);
        ASSERT_TRUE(refreshed);
        EXPECT_EQ(refreshed->title, "New title");
        EXPECT_EQ(refreshed->url, "https://new.example.com/");
        EXPECT_EQ(refreshed->reason, "a reason");
        EXPECT_EQ(refreshed->group, "tasks") << "the item's list is not used";
        EXPECT_EQ(refreshed->notes, "mine");
        EXPECT_EQ(refreshed->done, task.done);
        EXPECT_EQ(refreshed->deleted_at, task.deleted_at);
        // Refreshed in place: a second task with the same id would mean the match had failed.
        EXPECT_EQ(
            std::ranges::count_if(all, [&](Task const& t) { return t.source_id == task.source_id; }), 1);
        EXPECT_EQ(commits, 1) << "nothing new: the unseen count stays";
        EXPECT_EQ(unseen(), 0);
    }
}

TEST_F(IngestTest, ItemsTheUserDeletedForGoodOrThatLeftTheWorkingSetAreSkipped)
{
    exec("INSERT INTO tombstones (source, source_id, at) VALUES ('slack', 'S-dead', 1)");
    auto old = source_task("old", "mail", "<old@example.com>");
    old.done = true;
    old.done_at = hub_start_ms - 60 * day;
    // This item is skipped for another reason than the first: it has no tombstone, but its row is
    // still in the database though not in memory.
    put_only_in_database(old);

    ingest({ item("slack", "S-dead", "Deleted for good"), item("mail", "<old@example.com>", "Long done") });

    EXPECT_EQ(tasks().size(), 1u);
    EXPECT_EQ(commits, 0);
    EXPECT_TRUE(bird_updates().empty());
    EXPECT_EQ(panel_emits(), 0);
}

TEST_F(IngestTest, ItemsWithoutAnIdAreAddedEveryTime)
{
    ingest({ item("mail", std::nullopt, "No id"), item("mail", " \t", "Blank id") });
    ingest({ item("mail", std::nullopt, "No id"), item("mail", " \t", "Blank id") });
    auto all = tasks();
    // t-1 and two from each of the two calls: 1 + 2 + 2. The id of a space and a tab counts as no
    // id, so nothing ties the second call's items to the first's.
    ASSERT_EQ(all.size(), 5u);
    for (std::size_t i = 1; i < all.size(); ++i)
        EXPECT_FALSE(all[i].source_id) << all[i].title;
}

TEST_F(IngestTest, ADoneReplyThreadReopensOnlyForALaterMessageOutsideTheTrash)
{
    struct Case {
        char const* name;
        int64_t arrived_at;
        bool in_trash;
        bool reopens;
    };
    int64_t const done_at = hub_start_ms - day;
    // The message must be strictly later than the moment the thread was done: done_at + 1 reopens
    // it, done_at itself does not. Being in the trash outweighs a later message.
    for (auto const& c : std::vector<Case> {
             { "later message", done_at + 1, false, true },
             { "same time", done_at, false, false },
             { "earlier message", done_at - 1, false, false },
             { "later message in the trash", done_at + 1, true, false },
         }) {
        SCOPED_TRACE(c.name);
        auto thread
            = source_task(std::string("r-") + c.name, "outlook", std::string("reply:") + c.name, "reply");
        thread.done = true;
        thread.done_at = done_at;
        if (c.in_trash)
            thread.deleted_at = done_at;
        put(thread);
        auto message = item("outlook", thread.source_id, thread.title);
        message.arrived_at = c.arrived_at;
        ingest({ message });
        auto const all = tasks();
        auto const* after = find(all, "outlook", *thread.source_id);
        ASSERT_TRUE(after);
        EXPECT_EQ(after->done, !c.reopens);
        EXPECT_EQ(after->done_at.has_value(), !c.reopens);
    }
}

TEST_F(IngestTest, AReplyThreadThatLeftTheWorkingSetComesBackAndReopens)
{
    auto thread = source_task("r-old", "outlook", "reply:conv-1", "reply");
    thread.done = true;
    thread.done_at = hub_start_ms - 40 * day;
    auto sub_item = source_task("r-old-1", "manual", "", "reply");
    sub_item.source_id.reset();
    sub_item.parent_id = "r-old";
    // The old mail task that had left the working set was skipped in the test further up; a reply
    // thread in the same position is loaded again instead.
    put_only_in_database(thread);
    put_only_in_database(sub_item);

    auto message = item("outlook", "reply:conv-1", "Thread");
    message.arrived_at = hub_start_ms;
    ingest({ message });

    auto all = tasks();
    auto const* back = find(all, "outlook", "reply:conv-1");
    ASSERT_TRUE(back);
    // The stored task returns under its own id instead of a new one being made for the message.
    EXPECT_EQ(back->id, "r-old");
    EXPECT_FALSE(back->done);
    EXPECT_TRUE(task_index(all, "r-old-1")) << "the family comes back whole";
    EXPECT_EQ(all.size(), 3u);
}

TEST_F(IngestTest, ATitleTheUserOrClaudeWroteStaysAndTheSourcesGoesAside)
{
    auto renamed = source_task("named", "slack", "S-named");
    renamed.title = "My words";
    // Either mark protects the title: `renamed` on this task, `titled_by` on the next. The
    // source's text then goes to source_title, replacing what was there.
    renamed.renamed = true;
    auto by_claude = source_task("claude", "slack", "S-claude");
    by_claude.title = "Short";
    by_claude.titled_by = "ai";
    by_claude.source_title = "The long original";
    put(renamed);
    put(by_claude);

    ingest({ item("slack", "S-named", "Source words"), item("slack", "S-claude", "The long original v2") });

    auto all = tasks();
    EXPECT_EQ(find(all, "slack", "S-named")->title, "My words");
    EXPECT_EQ(find(all, "slack", "S-named")->source_title, "Source words");
    EXPECT_EQ(find(all, "slack", "S-claude")->title, "Short");
    EXPECT_EQ(find(all, "slack", "S-claude")->source_title, "The long original v2");
}

TEST_F(IngestTest, PriorityItemsGoToTheTopAndOnlyTheLastNewOneIsNamed)
{
    with_shared([](Shared& shared) {
        ASSERT_TRUE(add_rule(shared.store.connection, "priority", "boss@example.com", "Boss"));
    });
    auto first = item("mail", "<1@x>", "First");
    // Differs from the rule's address in letter case and still matches.
    first.sender = "Boss@Example.com";
    auto second = item("mail", "<2@x>", "Second");
    second.priority = true;
    auto plain = item("mail", "<3@x>", "Plain");
    plain.sender = "someone@example.com";
    ingest({ first, second, plain });

    auto all = tasks();
    auto const* a = find(all, "mail", "<1@x>");
    auto const* b = find(all, "mail", "<2@x>");
    auto const* c = find(all, "mail", "<3@x>");
    EXPECT_TRUE(a->priority && b->priority);
    EXPECT_FALSE(c->priority);
    // Each priority item goes above the current top: 1 - 1 = 0 for the first, then 0 - 1 = -1 for
    // the second. The plain one goes to the end, 1 + 1 = 2.
    EXPECT_EQ(a->position, 0.0);
    EXPECT_EQ(b->position, -1.0);
    EXPECT_EQ(c->position, 2.0);
    EXPECT_EQ(named, std::vector<std::string> { b->id });
    // Just the first item matched the rule; the second brought its own priority flag, and the
    // third has another sender.
    auto rules = read_shared<std::vector<json>>([](Shared& s) { return list_rules(s.store.connection); });
    EXPECT_EQ(rules.at(0)["matches"], 1) << "a new item's match counts";
}

TEST_F(IngestTest, APriorityItemIsNamedOnlyWhenTheBirdIsFreeAndTheTaskIsOpenInTasksOrReply)
{
    struct Case {
        char const* name;
        std::function<void(Shared&)> state;
        char const* group;
        bool named;
    };
    // Two rows are named, two fail by their list and five by the mood or the presentation setting.
    // The clock stands at hub_start_ms, so a hidden_until one millisecond later is enough to count
    // as hidden.
    for (auto const& c : std::vector<Case> {
             { "free, tasks", [](Shared&) {}, "tasks", true },
             { "free, reply", [](Shared&) {}, "reply", true },
             { "weekly", [](Shared&) {}, "weekly", false },
             { "suggested", [](Shared&) {}, "suggested", false },
             { "hidden for an hour", [](Shared& s) { s.part<Mood>().hidden_until = hub_start_ms + 1; },
                 "tasks", false },
             { "covered", [](Shared& s) { s.part<Mood>().covered = true; }, "tasks", false },
             { "presentation", [](Shared& s) { s.store.settings.presentation = true; }, "tasks", false },
             { "screen locked", [](Shared& s) { s.part<Mood>().locked = true; }, "tasks", false },
             { "asleep", [](Shared& s) { s.part<Mood>().asleep = true; }, "tasks", false },
         }) {
        SCOPED_TRACE(c.name);
        named.clear();
        with_shared([&](Shared& shared) {
            // Undoes the state of the previous row; without it, a mood once covered or a
            // presentation once on would silence the rows after it.
            shared.part<Mood>() = {};
            shared.store.settings.presentation = false;
            c.state(shared);
        });
        auto urgent = item("mail", std::string("<p-") + c.name + ">", "Urgent");
        urgent.priority = true;
        urgent.group = c.group;
        ingest({ urgent });
        EXPECT_EQ(named.size(), c.named ? 1u : 0u);
        // The temporary vector lives to the end of this statement, so the pointer is good for this
        // one read.
        EXPECT_TRUE(find(tasks(), "mail", *urgent.source_id)->priority) << "placed at the top all the same";
    }
}

TEST_F(IngestTest, AKnownTaskBecomesPriorityUnlessItIsDoneAndASubItemKeepsItsPlace)
{
    auto open = source_task("open", "mail", "<open@x>");
    // Moves from 5 to the top of the list: above t-1 at 1, so 1 - 1 = 0.
    open.position = 5;
    auto done = source_task("done", "mail", "<done@x>");
    done.done = true;
    done.done_at = hub_start_ms;
    auto sub_item = source_task("sub", "mail", "<sub@x>");
    sub_item.parent_id = "open";
    // Gets the priority flag but stays at 3, since a sub-item is not lifted to the top of the
    // list.
    sub_item.position = 3;
    put(open);
    put(done);
    put(sub_item);
    std::vector<SourceItem> items;
    for (auto id : { "<open@x>", "<done@x>", "<sub@x>" }) {
        items.push_back(item("mail", id, "Same"));
        items.back().priority = true;
    }
    ingest(items);

    auto all = tasks();
    EXPECT_TRUE(find(all, "mail", "<open@x>")->priority);
    EXPECT_EQ(find(all, "mail", "<open@x>")->position, 0.0) << "below t-1 at 1";
    EXPECT_FALSE(find(all, "mail", "<done@x>")->priority);
    EXPECT_TRUE(find(all, "mail", "<sub@x>")->priority);
    EXPECT_EQ(find(all, "mail", "<sub@x>")->position, 3.0);
    EXPECT_TRUE(named.empty()) << "only new tasks are named";
}

TEST_F(IngestTest, APromotedSuggestionMovesIntoTasksAtTheEnd)
{
    auto suggestion = source_task("sug", "mail", "<sug@x>", "suggested");
    auto done_suggestion = source_task("sug-done", "mail", "<sug-done@x>", "suggested");
    done_suggestion.done = true;
    done_suggestion.done_at = hub_start_ms;
    put(suggestion);
    put(done_suggestion);
    auto promote = item("mail", "<sug@x>", suggestion.title);
    promote.promote = true;
    auto promote_done = item("mail", "<sug-done@x>", done_suggestion.title);
    promote_done.promote = true;
    ingest({ promote, promote_done });

    auto all = tasks();
    // Goes past t-1 at 1, so to position 2. The done suggestion, promoted in the same way, stays
    // where it was.
    EXPECT_EQ(find(all, "mail", "<sug@x>")->group, "tasks");
    EXPECT_EQ(find(all, "mail", "<sug@x>")->position, 2.0);
    EXPECT_EQ(find(all, "mail", "<sug-done@x>")->group, "suggested");
}

TEST_F(IngestTest, ASubItemJoinsItsParentsListAndAMissingParentSkipsIt)
{
    auto with_parent = item("jira", "J-2", "Sub-task");
    with_parent.parent_id = "t-1";
    with_parent.group = "weekly";
    auto orphan = item("jira", "J-3", "Orphan");
    orphan.parent_id = "nobody";
    // One of the three is added; a refused item leaves a line and does not stop the one after it.
    // The sub-item takes its parent's list, "tasks", over its own "weekly".
    ingest({ with_parent, orphan, item("jira", "J-4", "") });

    auto all = tasks();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].parent_id, "t-1");
    EXPECT_EQ(all[1].group, "tasks");
    EXPECT_EQ(lines(),
        (std::vector<std::string> {
            "Zelvo: skipped an item: Sub-items go one level deep, under an existing task",
            "Zelvo: skipped an item: A task needs a title" }));
}

TEST_F(IngestTest, ThePanelInFrontKeepsTheUnseenCountAndTheBirdsNotice)
{
    shell::WindowOptions options;
    options.label = "panel";
    options.page = "panel.html";
    // The new window counts as being in front until the FocusChanged event below says otherwise.
    ASSERT_TRUE(app().create_window(options));
    ingest({ item("slack", "S-seen", "Seen at once") });
    EXPECT_EQ(unseen(), 0);
    EXPECT_TRUE(bird_updates().empty());
    EXPECT_EQ(commits, 1);

    ASSERT_TRUE(fixture->script.send_window_event("panel", shell::FocusChanged { false }));
    ingest({ item("slack", "S-unseen", "Not seen") });
    EXPECT_EQ(unseen(), 1);
    EXPECT_EQ(bird_updates(), std::vector<json> { json({ { "notify", true } }) });
}

TEST_F(IngestTest, BadFieldsAreCleanedCutOrDroppedAndTheStoreStillSaves)
{
    // The literal is split because \x takes in as many hex digits as follow, and the b of "box" is
    // one. The control character becomes a space.
    auto bad = item("mail\x01"
                    "box",
        "<bad\xff@x>", std::string(100'000, 'T') + "\xc3\x28");
    bad.sender = std::string(1000, 's');
    bad.source_text = std::string(5000, 'x');
    bad.url = "http://plain.example.com/";
    bad.open_ref = json { { "kind", "outlook" }, { "messageId", "not a message id" } };
    // These bytes encode U+D800, a surrogate, which UTF-8 does not allow.
    bad.reason = "\xed\xa0\x80 surrogate";
    ingest({ bad });

    auto all = tasks();
    ASSERT_EQ(all.size(), 2u);
    auto const& task = all[1];
    EXPECT_EQ(task.source, "mail box");
    // The byte ff cannot occur in UTF-8 and becomes U+FFFD, written as the three bytes EF BF BD.
    EXPECT_EQ(task.source_id, "<bad\xEF\xBF\xBD@x>");
    EXPECT_EQ(task.title, std::string(500, 'T'));
    EXPECT_EQ(task.sender, std::string(200, 's'));
    EXPECT_EQ(task.source_text->size(), 2000u);
    // A plain http address and a reference with a malformed message id are dropped whole, not cut,
    // and the task is still made.
    EXPECT_FALSE(task.url);
    EXPECT_FALSE(task.open_ref);
    // With its default settings nlohmann's dump throws on text that is not UTF-8, so this covers
    // the reason too, which no line above checks.
    EXPECT_NO_THROW((void)task_to_json(task).dump());
    EXPECT_TRUE(read_shared<bool>([](Shared& s) { return s.store.last_save_ok; }));

    // The same item again is known by its cleaned id.
    ingest({ bad });
    EXPECT_EQ(tasks().size(), 2u);
}

TEST_F(IngestTest, AnIdTwiceInOneAnswerMakesOneTaskThatTheSecondRefreshes)
{
    ingest({ item("slack", "S-twice", "First words"), item("slack", "S-twice", "Second words") });
    auto all = tasks();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].title, "Second words");
    // The second item found the task the first had just made, so it counts as a refresh.
    EXPECT_EQ(unseen(), 1);
}

TEST_F(IngestTest, ThousandsOfItemsInOneAnswerSaveTwice)
{
    std::vector<SourceItem> many;
    for (int i = 0; i < 5000; ++i)
        many.push_back(item("jira", "J-" + std::to_string(i), "Issue " + std::to_string(i)));
    // The number of commits does not grow with the items: one for the 5,000 tasks, one for the
    // unseen count. t-1 makes the size 5,001.
    ingest(many);
    EXPECT_EQ(tasks().size(), 5001u);
    EXPECT_EQ(commits, 2);
    EXPECT_EQ(unseen(), 5000);

    commits = 0;
    clear_records();
    ingest(many);
    EXPECT_EQ(tasks().size(), 5001u);
    EXPECT_EQ(commits, 0) << "all known and unchanged: nothing to save";
    EXPECT_EQ(panel_emits(), 0);
}

} // namespace
} // namespace zelvo::testing
