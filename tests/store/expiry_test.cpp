/*
 * Checks two clean-up passes over the task store: expire_suggestions, which moves old suggestions
 * to the trash, and drop_stale_priorities, which clears priority marks that no active rule
 * supports. The tests fill store.tasks in memory, run a pass, then compare its returned count with
 * the tasks it changed. They take a row in the meta table as the sign that the pass saved, so that
 * sign is useful only while nothing else in the test has written there.
 */
#include "store/expiry.hpp"
#include "store/rules.hpp"
#include "store/store_fixture.hpp"

namespace zelvo {
namespace {

using testing::make_task;
using testing::start_ms;
using testing::StoreFixture;

// Seven days in milliseconds: 7 * 86,400,000.
constexpr int64_t week = 604'800'000;

class ExpiryTest : public StoreFixture {
protected:
    // Puts the task in memory only, without a database row. Use the returned reference before the
    // next add, because growing the container may move its elements.
    Task& add(Task task)
    {
        store.tasks.push_back(std::move(task));
        return store.tasks.back();
    }

    Task& suggestion(std::string id, int64_t created_at, std::string source = "mail")
    {
        auto task = make_task(std::move(id), "suggested", 1, created_at);
        task.source = std::move(source);
        return add(std::move(task));
    }

    // An empty result means either that the task is not in the trash or that no task has this id.
    std::optional<int64_t> deleted_at(std::string_view id)
    {
        auto index = task_index(store.tasks, id);
        return index ? store.tasks[*index].deleted_at : std::nullopt;
    }

    bool saved() { return integer("SELECT count(*) FROM meta").value_or(0) > 0; }
};

// Apart from the three age cases, each task is old enough to expire and differs from an expiring
// one in a single respect, so a failure points to the condition that broke.
TEST_F(ExpiryTest, OnlyOpenTopLevelSourceSuggestionsOlderThanAWeekExpire)
{
    int64_t now = start_ms;
    struct Case {
        std::string id;
        Task task;
        bool expires;
    };
    auto base = [&](std::string id, int64_t created_at) {
        auto task = make_task(id, "suggested", 1, created_at);
        task.source = "mail";
        return task;
    };
    std::vector<Case> cases;
    // The limit is strict: an age of exactly 604,800,000 ms stays, and one millisecond more
    // expires.
    cases.push_back({ "week-minus-1", base("week-minus-1", now - week + 1), false });
    cases.push_back({ "exactly-week", base("exactly-week", now - week), false });
    cases.push_back({ "week-plus-1", base("week-plus-1", now - week - 1), true });
    auto manual = base("manual", 0);
    manual.source = "manual";
    cases.push_back({ "manual", manual, false });
    auto done = base("done", 0);
    done.done = true;
    done.done_at = 1;
    cases.push_back({ "done", done, false });
    auto trashed = base("trashed", 0);
    trashed.deleted_at = 5;
    cases.push_back({ "trashed", trashed, false });
    auto other_group = base("other-group", 0);
    other_group.group = "tasks";
    cases.push_back({ "other-group", other_group, false });
    auto sub_item = base("sub-item", 0);
    // The parent named here does not expire, so the sub-item cannot be taken along with it and is
    // judged by itself.
    sub_item.parent_id = "exactly-week";
    cases.push_back({ "sub-item", sub_item, false });

    for (auto const& c : cases)
        add(c.task);
    EXPECT_EQ(expire_suggestions(store, now), 1u);
    for (auto const& c : cases) {
        auto expected = c.expires ? std::optional(now) : std::nullopt;
        // The task already in the trash must keep its old time, 5, and not receive now.
        EXPECT_EQ(deleted_at(c.id), c.id == "trashed" ? std::optional<int64_t>(5) : expected) << c.id;
    }
    EXPECT_TRUE(saved());
    // Reads the row as well, since a change made only in memory would pass the checks above.
    EXPECT_EQ(integer("SELECT deleted_at FROM tasks WHERE id = 'week-plus-1'"), now);
}

TEST_F(ExpiryTest, SubItemsGoAlongWhateverTheirSourceAndTrashedOnesKeepTheirTime)
{
    suggestion("parent", 0);
    auto manual = make_task("manual-sub", "suggested");
    manual.parent_id = "parent";
    add(manual);
    auto slack = make_task("slack-sub", "suggested");
    slack.source = "slack";
    slack.parent_id = "parent";
    add(slack);
    auto gone = make_task("gone-sub", "suggested");
    gone.parent_id = "parent";
    gone.deleted_at = 77;
    add(gone);
    // A second expiring parent makes the count 2, which tells counted parents apart from the two
    // sub-items trashed with the first.
    suggestion("second", 1);

    EXPECT_EQ(expire_suggestions(store, start_ms), 2u); // sub-items are not counted
    EXPECT_EQ(deleted_at("parent"), start_ms);
    EXPECT_EQ(deleted_at("manual-sub"), start_ms);
    EXPECT_EQ(deleted_at("slack-sub"), start_ms);
    EXPECT_EQ(deleted_at("gone-sub"), 77);
    EXPECT_EQ(deleted_at("second"), start_ms);
}

TEST_F(ExpiryTest, NothingToExpireSavesNothing)
{
    suggestion("young", start_ms);
    EXPECT_EQ(expire_suggestions(store, start_ms), 0u);
    EXPECT_FALSE(saved());
}

TEST_F(ExpiryTest, PriorityMarksGoWhenNoActiveRuleNamesTheSender)
{
    ASSERT_TRUE(add_rule(database, "priority", "@corp.com", "Priority: corp.com"));
    auto paused = add_rule(database, "priority", "boss@else.com", "Priority: boss");
    ASSERT_TRUE(paused);
    set_rule_paused(database, *paused, true);

    struct Case {
        std::string id;
        std::optional<std::string> sender;
        bool done;
        bool trashed;
        bool keeps;
    };
    // Done and trashed tasks keep their marks although no rule names their sender; the three open
    // tasks without an active rule lose theirs.
    Case const cases[] = {
        { "covered", "Ann@Sub.Corp.com", false, false, true },
        { "not-covered", "ann@other.com", false, false, false },
        { "paused-rule", "boss@else.com", false, false, false },
        { "no-sender", std::nullopt, false, false, false },
        { "done", "ann@other.com", true, false, true },
        { "trashed", "ann@other.com", false, true, true },
    };
    for (auto const& c : cases) {
        auto task = make_task(c.id, "tasks");
        task.priority = true;
        task.sender = c.sender;
        task.done = c.done;
        if (c.trashed)
            task.deleted_at = 1;
        add(task);
    }
    auto plain = make_task("plain", "tasks");
    add(plain);

    EXPECT_EQ(drop_stale_priorities(store), 3u);
    for (auto const& c : cases)
        EXPECT_EQ(store.tasks[*task_index(store.tasks, c.id)].priority, c.keeps) << c.id;
    EXPECT_FALSE(store.tasks.back().priority);
    EXPECT_TRUE(saved());
    for (auto const& rule : list_rules(database))
        EXPECT_EQ(rule["matches"], 0); // the test does not count
}

TEST_F(ExpiryTest, WithoutRulesEveryOpenPriorityMarkGoesAndNoneLeftSavesNothing)
{
    auto task = make_task("p", "tasks");
    task.priority = true;
    task.sender = "boss@corp.com";
    add(task);
    EXPECT_EQ(drop_stale_priorities(store), 1u);
    // Clears the sign left by the first save, so that saved() then reports on the second call
    // alone.
    exec("DELETE FROM meta");
    EXPECT_EQ(drop_stale_priorities(store), 0u);
    EXPECT_FALSE(saved());
}

} // namespace
} // namespace zelvo
