#pragma once

// The history of finished tasks and the trash, read straight from the
// database a page at a time, newest first, with keyset paging.

#include "store/store.hpp"
#include "store/task.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelvo {

inline constexpr int64_t history_page_size = 100;

// The last row of the page before: its time (done or deleted) and its id.
struct ListCursor {
    int64_t at { 0 };
    std::string id;
};

struct TrashEntry {
    Task task;
    // Its sub-items deleted together with it (same deletedAt), by position.
    std::vector<Task> subs;
};

// Trash entries: top-level tasks and sub-items that did not go with their parent.
std::vector<TrashEntry> list_trash_page(Store& store, std::optional<ListCursor> const& cursor);

// Finished top-level tasks outside the trash, suggestions left out.
std::vector<Task> list_done_page(Store& store, std::optional<ListCursor> const& cursor);

// The entry's sub-items among those of the whole page, in their order.
std::vector<Task> trash_children(std::vector<Task> const& page_subs, std::string const& parent_id);

} // namespace zelvo
