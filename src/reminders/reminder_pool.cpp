/*
 * Builds the list of ids a round may name and draws one from it. The list is made in two passes
 * over the store's tasks: a sorted and cut head, then the priority tasks the head left out. Both
 * passes use the same tests, so changing one of those moves both. The draw keeps no memory of
 * earlier picks; the caller passes the last named id in.
 */
#include "reminders/reminder_pool.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>

namespace zelvo {

namespace {

bool open_top_level(Task const& task)
{
    return !task.done && !task.deleted_at && !task.parent_id;
}

// Its own reminder is still to come: until then a round leaves it alone.
bool waits_for_its_reminder(Task const& task, int64_t now)
{
    return task.remind_at && !task.reminded_at && now < *task.remind_at;
}

// A setting of 3 gives a head of 3; 0 gives an empty head, which leaves only priority tasks; a
// negative one falls back to 5. Unset gives the largest size, which the caller cuts to the number
// of candidates.
std::size_t head_size(Store const& store, bool fixed_five)
{
    if (fixed_five)
        return 5;
    auto const& pool = store.settings.reminders.pool;
    if (!pool)
        return std::numeric_limits<std::size_t>::max();
    return *pool < 0 ? 5 : static_cast<std::size_t>(*pool);
}

} // namespace

std::vector<std::string> reminder_pool(Store const& store, int64_t now, bool fixed_five)
{
    std::vector<Task const*> candidates;
    for (auto const& task : store.tasks)
        if (open_top_level(task) && task.group == "tasks" && !waits_for_its_reminder(task, now))
            candidates.push_back(&task);
    // Positions that cannot be compared (NaN) count as equal; creation decides.
    std::ranges::stable_sort(candidates, [](Task const* a, Task const* b) {
        if (a->position < b->position)
            return true;
        if (b->position < a->position)
            return false;
        return a->created_at < b->created_at;
    });
    // Without the min, a head size above the count would pad the list with null pointers, which
    // the next loop dereferences.
    candidates.resize(std::min(candidates.size(), head_size(store, fixed_five)));

    std::vector<std::string> pool;
    for (auto const* task : candidates)
        pool.push_back(task->id);
    // Kept as an index because push_back may move the ids in memory. Searching the head alone is
    // enough, as the second loop visits each stored task once.
    auto const head_end = pool.size();
    for (auto const& task : store.tasks) {
        if (!open_top_level(task) || !task.priority || (task.group != "tasks" && task.group != "reply")
            || waits_for_its_reminder(task, now))
            continue;
        auto head_last = pool.begin() + static_cast<std::ptrdiff_t>(head_end);
        if (std::find(pool.begin(), head_last, task.id) == head_last)
            pool.push_back(task.id);
    }
    return pool;
}

std::optional<std::string> pick_reminder_task(
    std::optional<std::string> const& last_named_id, std::vector<std::string> pool, std::mt19937_64& random)
{
    if (pool.empty())
        return std::nullopt;
    if (pool.size() == 1)
        return pool.front();
    if (last_named_id)
        std::erase(pool, *last_named_id);
    // Erase drops every copy of the id, so a pool holding one id twice can end empty, and the size
    // minus one below would wrap.
    if (pool.empty())
        return std::nullopt;
    std::uniform_int_distribution<std::size_t> index(0, pool.size() - 1);
    return pool[index(random)];
}

std::optional<std::string> pick_reminder_task(
    std::optional<std::string> const& last_named_id, std::vector<std::string> pool)
{
    // Fairness is all a pick needs; a generator per thread needs no lock.
    thread_local std::mt19937_64 random { std::random_device {}() };
    return pick_reminder_task(last_named_id, std::move(pool), random);
}

} // namespace zelvo
