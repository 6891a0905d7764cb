/*
 * Reads pages of finished tasks and of the trash from the database rather than from the tasks in
 * memory. A cursor becomes a time and an id that the page queries compare against, so a page
 * starts right after the last row of the one before. A trash page then takes a second query, which
 * fetches the sub-items of all its tasks at once, and these are dealt out to their parents in
 * memory.
 */
#include "store/history.hpp"

#include <limits>
#include <nlohmann/json.hpp>

namespace zelvo {

namespace {

// Each statement's lines are joined by a line feed and the blanks that indent them.
// clang-format off
constexpr char const* trash_page_sql =
    "SELECT t.* FROM tasks t LEFT JOIN tasks p ON p.id = t.parent_id\n"
    "             WHERE t.deleted_at IS NOT NULL AND (t.parent_id IS NULL OR p.id IS NULL OR p.deleted_at IS NULL OR p.deleted_at != t.deleted_at)\n"
    "             AND (t.deleted_at < ? OR (t.deleted_at = ? AND t.id < ?)) ORDER BY t.deleted_at DESC, t.id DESC LIMIT ?";

// The equal times here are the reverse of the page query's test for a sub-item, so a deleted
// sub-item is not listed both under its parent and on its own. The ids travel as one JSON array,
// which keeps the statement the same for a page of any size.
constexpr char const* trash_subs_sql =
    "SELECT c.* FROM tasks c JOIN tasks p ON p.id = c.parent_id\n"
    "                     WHERE c.parent_id IN (SELECT value FROM json_each(?)) AND c.deleted_at = p.deleted_at ORDER BY c.position";

// The id settles ties in time: after a cursor of 500 and "b", a row of 500 with id "a" still
// follows, while one with "c" belongs to an earlier page.
constexpr char const* done_page_sql =
    "SELECT * FROM tasks WHERE done = 1 AND deleted_at IS NULL AND parent_id IS NULL AND grp != 'suggested'\n"
    "             AND (done_at < ? OR (done_at = ? AND id < ?)) ORDER BY done_at DESC, id DESC LIMIT ?";
// clang-format on

ListCursor cursor_or_start(std::optional<ListCursor> const& cursor)
{
    // The largest time sorts ahead of real ones, so the first page runs the same query as later
    // pages.
    return cursor ? *cursor : ListCursor { std::numeric_limits<int64_t>::max(), {} };
}

// Sub-items deleted together with any task of the page, by position.
std::vector<Task> page_subs(Store& store, std::vector<Task> const& page)
{
    auto ids = nlohmann::json::array();
    for (auto const& task : page)
        ids.push_back(task.id);
    std::vector<Task> subs;
    auto statement = store.connection.prepare(trash_subs_sql);
    // The replace handler puts U+FFFD for bytes that are not UTF-8, where the default one would
    // throw.
    if (!statement
        || !statement->bind(
            1, std::string_view(ids.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))))
        return subs;
    for (;;) {
        auto row = statement->step();
        // A failed step ends the loop just as the last row does, keeping what was read so far.
        if (!row || !*row)
            break;
        subs.push_back(task_from_row(*statement));
    }
    return subs;
}

} // namespace

std::vector<Task> trash_children(std::vector<Task> const& page_subs, std::string const& parent_id)
{
    std::vector<Task> children;
    for (auto const& sub : page_subs) {
        if (sub.parent_id == parent_id)
            children.push_back(sub);
    }
    return children;
}

std::vector<TrashEntry> list_trash_page(Store& store, std::optional<ListCursor> const& cursor)
{
    auto from = cursor_or_start(cursor);
    auto page = query_tasks(store, trash_page_sql, from.at, from.id);
    std::vector<TrashEntry> entries;
    if (page.empty())
        return entries;
    auto subs = page_subs(store, page);
    entries.reserve(page.size());
    for (auto& task : page) {
        // Must come before the move below, which empties the task whose id is needed here.
        auto children = trash_children(subs, task.id);
        entries.push_back(TrashEntry { std::move(task), std::move(children) });
    }
    return entries;
}

std::vector<Task> list_done_page(Store& store, std::optional<ListCursor> const& cursor)
{
    auto from = cursor_or_start(cursor);
    return query_tasks(store, done_page_sql, from.at, from.id);
}

} // namespace zelvo
