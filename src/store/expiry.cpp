/*
 * Moves old suggestions to the trash and takes off priority marks that no rule supports. Both
 * passes change the tasks in memory first, then save once at the end, and only if something
 * changed.
 */
#include "store/expiry.hpp"

#include "store/editing.hpp"
#include "store/rules.hpp"

#include <string>
#include <vector>

namespace zelvo {

std::size_t expire_suggestions(Store& store, int64_t now)
{
    std::vector<std::string> expired;
    for (auto const& task : store.tasks) {
        // The comparison is strict: a suggestion exactly 604,800,000 ms old stays for now.
        if (task.group == "suggested" && !task.parent_id && !task.done && !task.deleted_at
            && task.source != "manual" && task.created_at < now - suggestion_lifetime_ms)
            expired.push_back(task.id);
    }
    if (expired.empty())
        return 0;
    for (auto const& id : expired) {
        auto index = task_index(store.tasks, id);
        if (!index)
            continue;
        store.tasks[*index].deleted_at = now;
        // Sub-items get the parent's exact time, which is how the trash page groups them under it;
        // one deleted earlier keeps its own time.
        for (auto child : child_indices(store, id)) {
            if (!store.tasks[child].deleted_at)
                store.tasks[child].deleted_at = now;
        }
    }
    save_state(store);
    return expired.size();
}

std::size_t drop_stale_priorities(Store& store)
{
    std::size_t dropped = 0;
    for (auto& task : store.tasks) {
        if (!task.priority || task.done || task.deleted_at)
            continue;
        if (task.sender && is_priority_sender(store.connection, *task.sender, false))
            continue;
        task.priority = false;
        ++dropped;
    }
    if (dropped > 0)
        save_state(store);
    return dropped;
}

} // namespace zelvo
