/*
 * Checks the paged lists of finished and trashed tasks. Rows go straight into the database, and
 * list_done_page or list_trash_page reads them back, newest first and by descending id among equal
 * times. A caller starts without a cursor, then passes the time and id of the last entry it
 * received, until a page comes back empty. The trash list also folds sub-items into the entry of
 * the parent they were deleted with.
 */
#include "store/history.hpp"
#include "store/store_fixture.hpp"

#include <algorithm>
#include <fmt/core.h>
#include <gmock/gmock.h>
#include <set>

namespace zelvo {
namespace {

using ::testing::ElementsAre;
using testing::ids_of;
using testing::make_task;
using testing::StoreFixture;

class HistoryTest : public StoreFixture {
protected:
    // done_at is optional so that a test can make a finished row that has no time.
    void done_row(std::string id, std::optional<int64_t> done_at, std::string group = "tasks")
    {
        auto task = make_task(std::move(id), std::move(group));
        task.done = true;
        task.done_at = done_at;
        insert_row(task);
    }

    void trashed_row(std::string id, int64_t deleted_at, std::optional<std::string> parent = std::nullopt,
        double position = 0)
    {
        auto task = make_task(std::move(id), "tasks");
        task.deleted_at = deleted_at;
        task.parent_id = std::move(parent);
        task.position = position;
        insert_row(task);
    }
};

// Ids that sort like their numbers, so the expected order is easy to build.
std::string numbered(int n)
{
    // Pads to three digits, so 7 gives "t007" and text order equals number order up to 999.
    return fmt::format("t{:03}", n);
}

TEST_F(HistoryTest, DonePagesWalkEveryRowOnceWithEqualTimes)
{
    // 250 rows over five distinct times: every page boundary falls among equal times.
    std::vector<std::pair<int64_t, std::string>> expected;
    for (int n = 0; n < 250; ++n) {
        // Gives 50 rows to each time from 1000 to 1004, so the id has to settle the order within a
        // time.
        int64_t at = 1000 + n % 5;
        done_row(numbered(n), at);
        expected.emplace_back(at, numbered(n));
    }
    // Pairs compare by time, then id, and greater reverses both: t249 at 1004 comes first, then
    // t244 at 1004.
    std::ranges::sort(expected, std::greater {});

    std::vector<std::pair<int64_t, std::string>> seen;
    std::optional<ListCursor> cursor;
    std::vector<std::size_t> sizes;
    for (;;) {
        auto page = list_done_page(store, cursor);
        sizes.push_back(page.size());
        if (page.empty())
            break;
        for (auto const& task : page)
            seen.emplace_back(*task.done_at, task.id);
        // Needs a page with at least one row, which the break above ensures. The id belongs in the
        // cursor because a time alone cannot say where to resume among equal times.
        cursor = ListCursor { *page.back().done_at, page.back().id };
    }
    // The short page of 50 does not end the walk; one more call returns the empty page that does.
    EXPECT_THAT(sizes, ElementsAre(100, 100, 50, 0));
    EXPECT_EQ(seen, expected);
}

// Left out are suggestions, sub-items, trashed tasks, open tasks and a finished task without a
// time.
TEST_F(HistoryTest, DonePageListsFinishedTopLevelTasksOutsideTheTrash)
{
    done_row("todo", 50);
    done_row("reply", 40, "reply");
    done_row("weekly", 30, "weekly");
    done_row("suggestion", 60, "suggested");
    done_row("no-time", std::nullopt);
    auto sub = make_task("sub", "tasks");
    sub.done = true;
    sub.done_at = 70;
    sub.parent_id = "todo";
    insert_row(sub);
    auto trashed = make_task("trashed", "tasks");
    trashed.done = true;
    trashed.done_at = 80;
    trashed.deleted_at = 90;
    insert_row(trashed);
    insert_row(make_task("open", "tasks"));

    EXPECT_THAT(ids_of(list_done_page(store, std::nullopt)), ElementsAre("todo", "reply", "weekly"));
    // The cursor row itself is excluded. It need not exist either: "reply" sorts below "zzz" at
    // time 40, so the next check still lists it.
    EXPECT_THAT(ids_of(list_done_page(store, ListCursor { 40, "reply" })), ElementsAre("weekly"));
    EXPECT_THAT(ids_of(list_done_page(store, ListCursor { 40, "zzz" })), ElementsAre("reply", "weekly"));
}

// A sub-item joins its parent's entry only when both have the same deletion time. One deleted
// earlier or later, or whose parent is alive or missing, gets an entry of its own.
TEST_F(HistoryTest, TrashEntriesAndTheSubItemsDeletedWithThem)
{
    trashed_row("parent", 10);
    // Inserted before with-1 but given the higher position, so the order of subs expected below
    // must come from position and not from insertion.
    trashed_row("with-2", 10, "parent", 2);
    trashed_row("with-1", 10, "parent", 1);
    trashed_row("before", 5, "parent");
    trashed_row("after", 20, "parent");
    trashed_row("orphan", 7, "missing");
    insert_row(make_task("alive", "tasks"));
    trashed_row("alone", 8, "alive");
    trashed_row("same-time", 10);
    insert_row(make_task("untouched", "tasks"));

    auto page = list_trash_page(store, std::nullopt);
    std::vector<std::string> entries;
    for (auto const& entry : page)
        entries.push_back(entry.task.id);
    EXPECT_THAT(entries, ElementsAre("after", "same-time", "parent", "alone", "orphan", "before"));
    EXPECT_THAT(ids_of(page[2].subs), ElementsAre("with-1", "with-2"));
    for (std::size_t i : { 0, 1, 3, 4, 5 })
        EXPECT_TRUE(page[i].subs.empty()) << entries[i];
}

TEST_F(HistoryTest, TrashPagesWalkEveryEntryOnceWithEqualTimes)
{
    std::set<std::string> expected;
    for (int n = 0; n < 230; ++n) {
        trashed_row(numbered(n), 500 + n % 3);
        // Sub-items take no places on a page: 230 entries fit in three pages, while 460 separate
        // rows would need five.
        trashed_row(numbered(n) + "-sub", 500 + n % 3, numbered(n));
        expected.insert(numbered(n));
    }
    std::set<std::string> seen;
    std::optional<ListCursor> cursor;
    int pages = 0;
    for (;; ++pages) {
        auto page = list_trash_page(store, cursor);
        if (page.empty())
            break;
        EXPECT_LE(page.size(), 100u);
        for (auto const& entry : page) {
            // insert reports false for an id already seen, which catches an entry repeated across
            // pages.
            EXPECT_TRUE(seen.insert(entry.task.id).second) << entry.task.id;
            EXPECT_THAT(ids_of(entry.subs), ElementsAre(entry.task.id + "-sub"));
        }
        cursor = ListCursor { *page.back().task.deleted_at, page.back().task.id };
    }
    EXPECT_EQ(pages, 3);
    EXPECT_EQ(seen, expected);
}

} // namespace
} // namespace zelvo
