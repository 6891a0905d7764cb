#include "hub/ingest.hpp"

#include "app/mood.hpp"
#include "app/registered.hpp"
#include "app/window_refresh.hpp"
#include "os/clock.hpp"
#include "os/log.hpp"
#include "store/rules.hpp"
#include "store/tombstones.hpp"
#include "text/clean.hpp"
#include "text/https_url.hpp"

#include <cmath>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace zelvo {

namespace {

// A source id with this prefix stands for a conversation in which the user
// owes an answer.
constexpr std::string_view reply_prefix = "reply:";
// The panel's window; the panel sits above the hub, so its label is not ours to include.
constexpr std::string_view panel_window = "panel";

constexpr std::size_t title_limit = 500;
constexpr std::size_t line_limit = 200;
constexpr std::size_t text_limit = 2000;

struct AnnouncerSlot;

// An item's identity as `find_source_task` compares it: cleaned and cut.
struct SourceKey {
    std::string source;
    std::string id;
};

SourceKey source_key(SourceItem const& item)
{
    return { clean_line(item.source, 40), clean_line(item.source_id.value_or(""), 200) };
}

std::string index_key(std::string_view source, std::string_view id)
{
    std::string key;
    key.reserve(source.size() + 1 + id.size());
    key.append(source).push_back('\0'); // cleaned texts hold no control characters
    key.append(id);
    return key;
}

// The first task of each (source, source id) in the working set, done and
// trashed ones included, as `find_source_task` would find it, by hash.
class SourceIndex {
public:
    explicit SourceIndex(std::vector<Task> const& tasks) { add(tasks, 0); }

    // Tasks appended to the working set from `from` on.
    void add(std::vector<Task> const& tasks, std::size_t from)
    {
        for (std::size_t i = from; i < tasks.size(); ++i) {
            if (tasks[i].source_id)
                m_first.try_emplace(index_key(tasks[i].source, *tasks[i].source_id), i);
        }
    }

    std::optional<std::size_t> find(SourceKey const& key) const
    {
        if (key.id.empty())
            return std::nullopt;
        auto found = m_first.find(index_key(key.source, key.id));
        if (found == m_first.end())
            return std::nullopt;
        return found->second;
    }

private:
    std::unordered_map<std::string, std::size_t> m_first;
};

// Any failure counts as no row.
bool row_found(Database& database, std::string_view sql, SourceKey const& key)
{
    auto statement = database.cached(sql);
    if (!statement || !(*statement)->bind_all(key.source, key.id))
        return false;
    auto row = (*statement)->step();
    return row && *row;
}

// The id of a reply thread's task still in the database and not in the trash.
std::optional<std::string> stored_reply_task(Database& database, SourceKey const& key)
{
    auto statement = database.cached(
        "SELECT id FROM tasks WHERE source = ? AND source_id = ? AND deleted_at IS NULL LIMIT 1");
    if (!statement || !(*statement)->bind_all(key.source, key.id))
        return std::nullopt;
    auto row = (*statement)->step();
    if (!row || !*row || (*statement)->column_type(0) != ColumnType::Text)
        return std::nullopt;
    return std::string((*statement)->column_text(0));
}

enum class Match { fresh, known, skipped };

struct Matched {
    Match match;
    std::size_t index { 0 };
};

Matched match_item(Store& store, SourceIndex& index, SourceItem const& item)
{
    if (!item.source_id)
        return { Match::fresh };
    auto key = source_key(item);
    if (auto found = index.find(key))
        return { Match::known, *found };
    // A thread done more than 30 days ago has left the working set; a new
    // message in it brings it back rather than counting as known.
    if (item.source_id->starts_with(reply_prefix)) {
        if (auto id = stored_reply_task(store.connection, key); id && !task_index(store.tasks, *id)) {
            auto before = store.tasks.size();
            if (auto reloaded = reload_task_family(store, *id)) {
                index.add(store.tasks, before);
                return { Match::known, *reloaded };
            }
        }
    }
    if (row_found(store.connection, tombstone_check, key)
        || row_found(store.connection, duplicate_check, key))
        return { Match::skipped };
    return { Match::fresh };
}

// A line cleaned and cut; absent when nothing is left.
std::optional<std::string> cleaned_line(std::optional<std::string> const& text, std::size_t limit)
{
    if (!text)
        return std::nullopt;
    auto line = clean_line(*text, limit);
    if (line.empty())
        return std::nullopt;
    return line;
}

template<typename Value> bool replace_when_new(std::optional<Value>& field, std::optional<Value> const& value)
{
    if (!value || field == value)
        return false;
    field = value;
    return true;
}

// The top of the group: below the lowest top-level sibling not in the trash,
// and never above 0.
double top_position(Store const& store, std::size_t index)
{
    auto const& task = store.tasks[index];
    double lowest = 1.0;
    for (std::size_t i = 0; i < store.tasks.size(); ++i) {
        auto const& other = store.tasks[i];
        if (i == index || other.parent_id || other.deleted_at || other.group != task.group
            || std::isnan(other.position))
            continue;
        lowest = std::min(lowest, other.position);
    }
    return lowest - 1.0;
}

// Brings a known task up to date with its item; answers how many changes it
// counted.
int refresh_known_task(Store& store, std::size_t index, SourceItem const& item, bool priority)
{
    auto title = clean_line(item.title, title_limit);
    auto url = item.url ? parse_https_url(*item.url) : std::nullopt;
    auto reason = cleaned_line(item.reason, line_limit);
    std::optional<std::string> source_text;
    if (item.source_text) {
        if (auto text = clean_text(*item.source_text, text_limit); !text.empty())
            source_text = std::move(text);
    }
    auto open_ref = item.open_ref ? clean_open_ref(*item.open_ref) : std::nullopt;
    auto sender = cleaned_line(item.sender, line_limit);

    int updated = 0;
    auto& task = store.tasks[index];
    bool changed = replace_when_new(task.source_text, source_text);
    changed |= replace_when_new(task.open_ref, open_ref);
    changed |= replace_when_new(task.sender, sender);
    if (!title.empty()) {
        // A title the user or Claude wrote stays; the source's goes aside.
        if (task.renamed || task.titled_by == "ai") {
            if (task.source_title != title) {
                task.source_title = title;
                changed = true;
            }
        } else if (task.title != title) {
            task.title = title;
            changed = true;
        }
    }
    changed |= replace_when_new(task.url, url);
    changed |= replace_when_new(task.reason, reason);
    if (changed)
        ++updated;

    bool reply = task.source_id && task.source_id->starts_with(reply_prefix);
    if (reply && task.done && !task.deleted_at && item.arrived_at > task.done_at.value_or(0)) {
        task.done = false;
        task.done_at.reset();
        ++updated;
    }

    if (priority && !task.priority && !task.done) {
        task.priority = true;
        if (!task.parent_id)
            task.position = top_position(store, index);
        ++updated;
    }

    auto const& now_task = store.tasks[index];
    if (item.promote && !now_task.parent_id && now_task.group == "suggested" && !now_task.done
        && !now_task.deleted_at) {
        auto id = now_task.id;
        if (set_task_group(store, id, "tasks"))
            ++updated;
    }
    return updated;
}

bool any_active_priority_rule(Database& database)
{
    for (auto const& rule : list_rules(database)) {
        auto kind = rule.find("kind");
        auto paused = rule.find("paused");
        bool is_paused = paused != rule.end() && paused->is_boolean() && paused->get<bool>();
        if (kind != rule.end() && kind->is_string() && *kind == "priority" && !is_paused)
            return true;
    }
    return false;
}

bool panel_in_front(shell::App const& app)
{
    auto window = app.window(panel_window);
    if (!window)
        return false;
    auto visible = window->is_visible();
    auto focused = window->is_focused();
    return visible && *visible && focused && *focused;
}

void announce_priority_task(shell::App const& app, Shared& shared, std::string const& id)
{
    auto const& tasks = shared.store.tasks;
    auto index = task_index(tasks, id);
    if (!index)
        return;
    auto const& task = tasks[*index];
    if (task.done || task.deleted_at || task.parent_id || (task.group != "tasks" && task.group != "reply"))
        return;
    auto const& mood = shared.part<Mood>();
    if (!bird_shown(shared) || mood.locked || mood.asleep)
        return;
    if (auto announce = registered<AnnouncerSlot, PriorityAnnouncer>(app))
        announce(app, shared, id);
}

} // namespace

NewTask task_from_item(SourceItem const& item, bool priority)
{
    NewTask request;
    request.title = item.title;
    request.group = item.group;
    request.source = item.source;
    request.source_id = item.source_id;
    request.parent_id = item.parent_id;
    request.url = item.url;
    request.source_text = item.source_text;
    request.reason = item.reason;
    request.sender = item.sender;
    request.open_ref = item.open_ref;
    request.priority = priority;
    return request;
}

void ingest_fetched_items(shell::App const& app, Shared& shared, std::vector<SourceItem> items)
{
    auto& store = shared.store;
    int64_t const now = now_ms();
    SourceIndex index(store.tasks);
    // Read once: without an active priority rule no sender can be a priority sender.
    bool const priority_rules = any_active_priority_rule(store.connection);
    int64_t added = 0;
    int64_t updated = 0;
    std::optional<std::string> priority_task;

    // New items go to the ends of their lists, found once per list for the batch.
    ListEnds ends;
    for (auto const& item : items) {
        auto const count_before = store.tasks.size();
        auto matched = match_item(store, index, item);
        if (store.tasks.size() != count_before)
            ends.known.clear(); // a family read back joins its lists
        if (matched.match == Match::skipped)
            continue;
        bool const fresh = matched.match == Match::fresh;
        bool const by_sender
            = priority_rules && item.sender && is_priority_sender(store.connection, *item.sender, fresh);
        bool const priority = by_sender || item.priority;
        if (!fresh) {
            auto const& known = store.tasks[matched.index];
            auto const group = known.group;
            auto const position = known.position;
            updated += refresh_known_task(store, matched.index, item, priority);
            auto const& now_known = store.tasks[matched.index];
            if (now_known.group != group || !(now_known.position == position))
                ends.known.clear(); // it moved, within its list or to another, sub-items and all
            continue;
        }
        auto created = add_task(store, task_from_item(item, priority), false, now, &ends);
        if (!created) {
            diagnostic("Zelvo: skipped an item: {}", created.error());
            continue;
        }
        index.add(store.tasks, *created);
        ++added;
        if (priority)
            priority_task = store.tasks[*created].id;
    }

    if (added == 0 && updated == 0)
        return;
    save_state(store);
    refresh_mood(app, shared);
    if (added == 0)
        return;
    if (!panel_in_front(app)) {
        store.unseen += added;
        save_state(store);
        push_avatar_update(app, shared, { { "notify", true } });
    }
    if (priority_task)
        announce_priority_task(app, shared, *priority_task);
}

void register_priority_announcer(shell::App const& app, PriorityAnnouncer announce)
{
    set_registered<AnnouncerSlot>(app, std::move(announce));
}

} // namespace zelvo
