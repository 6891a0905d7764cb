/*
 * Edits the task list held in the Store, from adding and renaming to trashing, nesting and
 * ordering. An edit finds its task by id or index, refuses what it cannot do, changes the entry in
 * place and, apart from hints and unsaved additions, ends in save_state. Tasks point to their
 * parent by id, and the checks here keep sub-items one level deep. Order is a number compared only
 * among siblings, the live tasks that share a group and a parent, so an edit that moves a task to
 * another list also works out a new position there.
 */
#include "store/editing.hpp"

#include "text/clean.hpp"
#include "text/https_url.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <openssl/rand.h>
#include <random>

namespace zelvo {

namespace {

constexpr size_t title_limit = 500;
constexpr double reminder_past_ms = 60'000;
constexpr double reminder_future_ms = 31'622'400'000; // 366 days

std::unexpected<std::string> refuse(char const* text)
{
    return std::unexpected<std::string>(text);
}

constexpr char const* unknown_task = "Unknown task";
constexpr char const* needs_title = "A task needs a title";

bool in_trash(Task const& task)
{
    return task.deleted_at.has_value();
}

bool same_parent(Task const& task, std::optional<std::string_view> parent_id)
{
    if (!parent_id)
        return !task.parent_id;
    return task.parent_id && *task.parent_id == *parent_id;
}

// Trashed tasks are left out here, unlike in child_indices, and the indices come back in list
// order, not by position.
std::vector<size_t> unsorted_siblings(
    std::vector<Task> const& tasks, std::string_view group, std::optional<std::string_view> parent_id)
{
    std::vector<size_t> indices;
    for (size_t i = 0; i < tasks.size(); ++i) {
        auto const& task = tasks[i];
        if (!in_trash(task) && task.group == group && same_parent(task, parent_id))
            indices.push_back(i);
    }
    return indices;
}

// 1 + the largest position, never below 1.
double end_of(Store const& store, std::span<size_t const> indices)
{
    return 1 + max_sibling_position(store, indices, std::nullopt);
}

// The smallest position, never above 1.
double smallest_position(Store const& store, std::span<size_t const> indices)
{
    double smallest = 1;
    for (auto index : indices) {
        double position = store.tasks[index].position;
        if (!std::isnan(position))
            smallest = std::min(smallest, position);
    }
    return smallest;
}

std::optional<std::string> cleaned_line(std::optional<std::string> const& text, size_t limit)
{
    if (!text)
        return std::nullopt;
    auto cleaned = clean_line(*text, limit);
    if (cleaned.empty())
        return std::nullopt;
    return cleaned;
}

std::optional<size_t> live_task(Store const& store, std::string_view id)
{
    auto index = task_index(store.tasks, id);
    if (!index || in_trash(store.tasks[*index]))
        return std::nullopt;
    return index;
}

} // namespace

std::string new_task_id()
{
    std::array<unsigned char, 16> bytes;
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        std::random_device device;
        for (auto& byte : bytes)
            byte = static_cast<unsigned char>(device());
    }
    // Sets the UUID version to 4 and the variant bits to binary 10: a byte of 0xff becomes 0x4f in
    // place 6 and 0xbf in place 8.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
    static constexpr char digits[] = "0123456789abcdef";
    std::string id;
    id.reserve(36);
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            id.push_back('-');
        id.push_back(digits[bytes[i] >> 4]);
        id.push_back(digits[bytes[i] & 0x0f]);
    }
    return id;
}

// Refusals come before the push, so a refused request leaves the store as it was. With `save`
// false the caller must call save_state itself. With `ends`, a run of additions scans the tasks
// once per sibling list instead of once per task.
std::expected<size_t, std::string> add_task(
    Store& store, NewTask const& request, bool save, int64_t now, ListEnds* ends)
{
    auto title = clean_line(request.title, title_limit);
    if (title.empty())
        return refuse(needs_title);

    Task task;
    task.group = request.group && is_task_group(*request.group) ? *request.group : "tasks";
    if (request.parent_id) {
        auto parent = task_index(store.tasks, *request.parent_id);
        if (!parent || in_trash(store.tasks[*parent]) || store.tasks[*parent].parent_id)
            return refuse("Sub-items go one level deep, under an existing task");
        task.parent_id = store.tasks[*parent].id;
        task.group = store.tasks[*parent].group;
    }

    // Group and parent together define a sibling list, so they form the key. Known ends are used
    // without a recheck, so `ends` must not be kept across other edits that change positions in
    // those lists.
    auto const key = std::pair { task.group, task.parent_id };
    std::optional<ListEnds::Ends> list;
    if (ends)
        if (auto known = ends->known.find(key); known != ends->known.end())
            list = known->second;
    if (!list) {
        auto siblings = unsorted_siblings(store.tasks, task.group, task.parent_id);
        list = ListEnds::Ends { max_sibling_position(store, siblings, std::nullopt),
            smallest_position(store, siblings) };
    }
    // At the end (1 + the largest), or at the top for a priority task (the smallest - 1).
    task.position = request.priority && !task.parent_id ? list->smallest - 1 : 1 + list->largest;
    // Records the new position for the next call with the same key: from ends 1 and 3, priority
    // tasks get 0, then -1, and plain ones 4, then 5.
    if (ends)
        ends->known.insert_or_assign(key,
            ListEnds::Ends {
                std::max(list->largest, task.position), std::min(list->smallest, task.position) });

    // A missing or blank source counts as manual, which later decides how renaming and trashing
    // treat the task.
    task.source = cleaned_line(request.source, 40).value_or("manual");
    task.id = new_task_id();
    task.title = std::move(title);
    task.source_id = cleaned_line(request.source_id, 200);
    if (request.url)
        task.url = parse_https_url(*request.url);
    task.created_at = now;
    task.reason = cleaned_line(request.reason, 200);
    if (request.source_text) {
        auto text = clean_text(*request.source_text, 2000);
        if (!text.empty())
            task.source_text = std::move(text);
    }
    if (request.open_ref)
        task.open_ref = clean_open_ref(*request.open_ref);
    task.sender = cleaned_line(request.sender, 200);
    task.priority = request.priority;

    store.tasks.push_back(std::move(task));
    if (save)
        save_state(store);
    return store.tasks.size() - 1;
}

// For a task that is not manual, source_title keeps the title from before the rename, so typing it
// back undoes the renamed state. Renaming "A" to "B" stores "A" and sets renamed; renaming to "A"
// again clears both.
std::expected<void, std::string> rename_task(Store& store, std::string_view id, std::string_view title)
{
    auto cleaned = clean_line(title, title_limit);
    auto index = live_task(store, id);
    if (!index)
        return refuse(unknown_task);
    if (cleaned.empty())
        return refuse(needs_title);

    auto& task = store.tasks[*index];
    if (task.source != "manual") {
        // A title marked "ai" is not recorded as the source's own; a source_title already there is
        // used for the comparison instead.
        if (!task.renamed && task.titled_by != "ai")
            task.source_title = task.title;
        task.titled_by.reset();
        if (!task.source_title || *task.source_title != cleaned) {
            task.renamed = true;
        } else {
            task.source_title.reset();
            task.renamed = false;
        }
    }
    task.title = std::move(cleaned);
    save_state(store);
    return {};
}

// Looks up by task_index rather than live_task, so it works on a trashed task too. The hint is
// dropped in both directions.
std::expected<size_t, std::string> toggle_task_done(Store& store, std::string_view id, int64_t now)
{
    auto index = task_index(store.tasks, id);
    if (!index)
        return refuse(unknown_task);
    auto& task = store.tasks[*index];
    task.done = !task.done;
    task.done_at = task.done ? std::optional(now) : std::nullopt;
    task.hint.reset();
    save_state(store);
    return *index;
}

std::expected<size_t, std::string> reopen_task(Store& store, std::string_view id)
{
    auto index = reload_task_family(store, id);
    if (!index || in_trash(store.tasks[*index]))
        return refuse(unknown_task);
    auto& task = store.tasks[*index];
    if (task.done) {
        task.done = false;
        task.done_at.reset();
        task.hint.reset();
        save_state(store);
    }
    return *index;
}

// Trashing only sets deleted_at. Manual sub-items get the same `now`, by which restore_task later
// recognises them, while those already trashed keep their own time. Deleting a trashed task again
// changes nothing and returns its index.
std::expected<size_t, std::string> delete_task(Store& store, std::string_view id, int64_t now)
{
    auto index = task_index(store.tasks, id);
    if (!index)
        return refuse(unknown_task);
    if (in_trash(store.tasks[*index]))
        return *index;

    store.tasks[*index].deleted_at = now;
    for (auto child : child_indices(store, store.tasks[*index].id)) {
        auto& sub_item = store.tasks[child];
        if (in_trash(sub_item))
            continue;
        if (sub_item.source == "manual") {
            sub_item.deleted_at = now;
            continue;
        }
        // A source's item stays visible on its own rather than vanishing with
        // a parent the user made.
        auto position = end_of(store, unsorted_siblings(store.tasks, "tasks", std::nullopt));
        // The position is worked out afresh for each item, before it joins the list, so two freed
        // items land at, say, 5 and 6.
        sub_item.parent_id.reset();
        sub_item.group = "tasks";
        sub_item.position = position;
    }
    save_state(store);
    return *index;
}

// Returns the ids brought back, the task's own first; an empty list means the task was not in the
// trash, and nothing is saved then.
std::expected<std::vector<std::string>, std::string> restore_task(Store& store, std::string_view id)
{
    auto index = reload_task_family(store, id);
    if (!index)
        return refuse(unknown_task);
    std::vector<std::string> restored;
    auto& task = store.tasks[*index];
    if (!in_trash(task))
        return restored;

    auto deleted_at = *task.deleted_at;
    task.deleted_at.reset();
    restored.push_back(task.id);
    // An equal deleted_at marks sub-items trashed together with the task; one deleted at 100, when
    // the task went at 200, stays in the trash.
    for (auto child : child_indices(store, task.id)) {
        auto& sub_item = store.tasks[child];
        if (sub_item.deleted_at == deleted_at) {
            sub_item.deleted_at.reset();
            restored.push_back(sub_item.id);
        }
    }
    // A restored sub-item needs a live parent to sit under, so a trashed parent returns as well,
    // but not the parent's other sub-items.
    if (task.parent_id) {
        if (auto parent = task_index(store.tasks, *task.parent_id);
            parent && in_trash(store.tasks[*parent])) {
            store.tasks[*parent].deleted_at.reset();
            restored.push_back(store.tasks[*parent].id);
        }
    }
    save_state(store);
    return restored;
}

std::expected<void, std::string> nest_task(Store& store, std::string_view id, std::string_view parent_id)
{
    auto index = task_index(store.tasks, id);
    auto parent = task_index(store.tasks, parent_id);
    auto refused = [] { return refuse("A task with no sub-items goes under a top-level task"); };
    if (!index || !parent || *index == *parent)
        return refused();
    auto const& task = store.tasks[*index];
    auto const& target = store.tasks[*parent];
    // Trashed children count against the task too, because restoring one later would put it on a
    // third level.
    if (in_trash(task) || in_trash(target) || target.parent_id || !child_indices(store, task.id).empty())
        return refused();

    auto children = child_indices(store, target.id);
    // Skipping the task matters when it already sits under this parent: with others at 1 and 2 and
    // itself at 3, it gets 3 again, not 4.
    double position = 1 + max_sibling_position(store, children, *index);
    auto& nested = store.tasks[*index];
    nested.parent_id = target.id;
    nested.group = target.group;
    nested.position = position;
    save_state(store);
    return {};
}

// Puts the task before `before_id`, or last without one, and renumbers the whole list from 1.
// Moving C to the front of A, B, C gives C 1, A 2 and B 3. Renumbering also replaces equal or NaN
// positions.
std::expected<void, std::string> move_task(
    Store& store, std::string_view id, std::optional<std::string_view> before_id)
{
    auto index = live_task(store, id);
    if (!index)
        return refuse(unknown_task);
    auto const& task = store.tasks[*index];
    std::optional<std::string_view> parent;
    if (task.parent_id)
        parent = *task.parent_id;
    auto siblings = sibling_indices(store, task.group, parent);
    // With the task taken out first, naming it as its own `before_id` finds no place and is
    // refused.
    std::erase(siblings, *index);

    auto place = siblings.end();
    if (before_id) {
        place = std::ranges::find_if(siblings, [&](size_t i) { return store.tasks[i].id == *before_id; });
        if (place == siblings.end())
            return refuse("A task moves only among its own siblings");
    }
    siblings.insert(place, *index);
    for (size_t i = 0; i < siblings.size(); ++i)
        store.tasks[siblings[i]].position = static_cast<double>(i + 1);
    save_state(store);
    return {};
}

// Returns the group the task had before. A sub-item becomes top-level even when its group stays
// the same, so only a top-level task already in the group returns early, without a save.
std::expected<std::string, std::string> set_task_group(
    Store& store, std::string_view id, std::string_view group)
{
    auto index = live_task(store, id);
    if (!index)
        return refuse(unknown_task);
    if (!is_task_group(group))
        return refuse("Unknown group");
    auto previous = store.tasks[*index].group;
    if (!store.tasks[*index].parent_id && previous == group)
        return previous;

    auto position = end_of(store, unsorted_siblings(store.tasks, group, std::nullopt));
    auto& task = store.tasks[*index];
    task.parent_id.reset();
    task.group = std::string(group);
    task.position = position;
    // Siblings are matched by group as well as parent, so children, trashed ones included, must
    // follow or they would drop out of the parent's list.
    for (auto child : child_indices(store, task.id))
        store.tasks[child].group = std::string(group);
    save_state(store);
    return previous;
}

std::expected<void, std::string> set_task_reminder(
    Store& store, std::string_view id, std::optional<double> at, int64_t now)
{
    auto index = live_task(store, id);
    if (!index)
        return refuse(unknown_task);
    std::optional<int64_t> remind_at;
    if (at) {
        // In doubles, which hold these millisecond counts exactly and cannot overflow.
        double earliest = static_cast<double>(now) - reminder_past_ms;
        double latest = static_cast<double>(now) + reminder_future_ms;
        // NaN makes both comparisons false, so only the finite test refuses it. A time up to 60
        // seconds past is accepted.
        if (!std::isfinite(*at) || *at < earliest || *at > latest)
            return refuse("Pick a time within the next year");
        remind_at = static_cast<int64_t>(std::round(*at));
    }
    auto& task = store.tasks[*index];
    task.remind_at = remind_at;
    task.reminded_at.reset();
    save_state(store);
    return {};
}

// Returns whether the hint changed and leaves saving to the caller. Only "maybe-done" can be set,
// and only on a live task that is not done; another value, or none, clears the hint.
bool set_task_hint(std::vector<Task>& tasks, size_t index, std::optional<std::string_view> hint)
{
    if (index >= tasks.size())
        return false;
    auto& task = tasks[index];
    if (hint != "maybe-done") {
        if (!task.hint)
            return false;
        task.hint.reset();
        return true;
    }
    if (task.hint == "maybe-done" || task.done || in_trash(task))
        return false;
    task.hint = "maybe-done";
    return true;
}

// Cleans both arguments with the limits add_task uses, 40 and 200, so an over-long id still
// matches its shortened stored form. Done and trashed tasks are found too.
std::optional<size_t> find_source_task(
    Store const& store, std::string_view source, std::string_view source_id)
{
    auto cleaned_source = clean_line(source, 40);
    auto cleaned_id = clean_line(source_id, 200);
    if (cleaned_id.empty())
        return std::nullopt;
    for (size_t i = 0; i < store.tasks.size(); ++i) {
        auto const& task = store.tasks[i];
        if (task.source == cleaned_source && task.source_id == cleaned_id)
            return i;
    }
    return std::nullopt;
}

// Includes trashed children, so callers that need live ones must filter. Top-level tasks never
// match, since an empty optional equals no string.
std::vector<size_t> child_indices(Store const& store, std::string_view parent_id)
{
    std::vector<size_t> indices;
    for (size_t i = 0; i < store.tasks.size(); ++i) {
        if (store.tasks[i].parent_id == parent_id)
            indices.push_back(i);
    }
    return indices;
}

// Sorts by position, then by created_at where positions are equal or one is NaN. Positions 2, 1, 1
// created at 10, 30, 20 give the third, the second, then the first.
std::vector<size_t> sibling_indices(
    Store const& store, std::string_view group, std::optional<std::string_view> parent_id)
{
    auto indices = unsorted_siblings(store.tasks, group, parent_id);
    auto before = [&](size_t a, size_t b) {
        auto const& left = store.tasks[a];
        auto const& right = store.tasks[b];
        bool comparable = !std::isnan(left.position) && !std::isnan(right.position);
        if (comparable && left.position != right.position)
            return left.position < right.position;
        return left.created_at < right.created_at;
    };
    bool any_nan
        = std::ranges::any_of(indices, [&](size_t i) { return std::isnan(store.tasks[i].position); });
    if (!any_nan) {
        std::ranges::stable_sort(indices, before);
        return indices;
    }
    // With a NaN among them the order is no strict weak ordering, which the
    // library sorts do not allow; a plain insertion sort stays stable and safe.
    for (size_t i = 1; i < indices.size(); ++i) {
        for (size_t j = i; j > 0 && before(indices[j], indices[j - 1]); --j)
            std::swap(indices[j], indices[j - 1]);
    }
    return indices;
}

// Starts from 0, so an empty list, or one with only negative positions, gives 0 and the next task
// lands at 1. A null `skip` equals no index and leaves nothing out.
double max_sibling_position(Store const& store, std::span<size_t const> indices, std::optional<size_t> skip)
{
    double largest = 0;
    for (auto index : indices) {
        if (index == skip)
            continue;
        double position = store.tasks[index].position;
        if (!std::isnan(position))
            largest = std::max(largest, position);
    }
    return largest;
}

} // namespace zelvo
