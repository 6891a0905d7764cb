#include "store/store.hpp"

#include "os/log.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <utility>

namespace zelvo {

using nlohmann::json;

namespace {

constexpr std::string_view task_upsert
    = "INSERT INTO tasks (id, title, grp, source, source_id, url, done, created_at, done_at, deleted_at, "
      "parent_id, position, hint, reason, source_title, renamed, titled_by, notes, source_text, open_ref, "
      "sender, remind_at, reminded_at, priority) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
      "ON CONFLICT (id) DO UPDATE SET title = excluded.title, grp = excluded.grp, source = excluded.source, "
      "source_id = excluded.source_id, url = excluded.url, done = excluded.done, "
      "created_at = excluded.created_at, done_at = excluded.done_at, deleted_at = excluded.deleted_at, "
      "parent_id = excluded.parent_id, position = excluded.position, hint = excluded.hint, "
      "reason = excluded.reason, source_title = excluded.source_title, renamed = excluded.renamed, "
      "titled_by = excluded.titled_by, notes = excluded.notes, source_text = excluded.source_text, "
      "open_ref = excluded.open_ref, sender = excluded.sender, remind_at = excluded.remind_at, "
      "reminded_at = excluded.reminded_at, priority = excluded.priority"
      " WHERE title IS NOT excluded.title OR grp IS NOT excluded.grp OR "
      "source IS NOT excluded.source OR source_id IS NOT excluded.source_id OR "
      "url IS NOT excluded.url OR done IS NOT excluded.done OR "
      "created_at IS NOT excluded.created_at OR done_at IS NOT excluded.done_at OR "
      "deleted_at IS NOT excluded.deleted_at OR parent_id IS NOT excluded.parent_id OR "
      "position IS NOT excluded.position OR hint IS NOT excluded.hint OR "
      "reason IS NOT excluded.reason OR source_title IS NOT excluded.source_title OR "
      "renamed IS NOT excluded.renamed OR titled_by IS NOT excluded.titled_by OR "
      "notes IS NOT excluded.notes OR source_text IS NOT excluded.source_text OR "
      "open_ref IS NOT excluded.open_ref OR sender IS NOT excluded.sender OR "
      "remind_at IS NOT excluded.remind_at OR reminded_at IS NOT excluded.reminded_at OR "
      "priority IS NOT excluded.priority";

constexpr std::string_view meta_upsert = "INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)";

// Compact, keys sorted. A string that is not valid UTF-8 cannot be written as
// JSON at all; replacing its bad bytes keeps the save from failing for good.
std::string json_text(json const& value)
{
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

int64_t flag_value(bool flag)
{
    return flag ? 1 : 0;
}

// Whether nlohmann writes a text between its quotes byte for byte as it is.
bool is_plain_json_text(std::string_view text)
{
    return std::ranges::all_of(text, [](char c) {
        auto const byte = static_cast<unsigned char>(c);
        return byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\';
    });
}

// `json_text` of the value into `out`, reusing its storage. An object of
// plain texts and nulls, the shape of every reference to a task's item, is
// written here directly; any other value goes through nlohmann.
void write_json_text(std::string& out, json const& value)
{
    out.clear();
    if (value.is_object()) {
        bool plain = true;
        out += '{';
        for (auto const& [key, member] : value.get_ref<json::object_t const&>()) {
            bool const text = member.is_string() && is_plain_json_text(member.get_ref<std::string const&>());
            if (!is_plain_json_text(key) || !(text || member.is_null())) {
                plain = false;
                break;
            }
            if (out.size() > 1)
                out += ',';
            out.append(1, '"').append(key).append("\":");
            if (text)
                out.append(1, '"').append(member.get_ref<std::string const&>()).append(1, '"');
            else
                out += "null";
        }
        if (plain) {
            out += '}';
            return;
        }
    }
    out = json_text(value);
}

std::optional<BorrowedText> borrow(std::optional<std::string> const& text)
{
    if (!text)
        return std::nullopt;
    return BorrowedText { *text };
}

// Texts are bound where they lie: the working set does not change while the
// save runs, and `open_ref` holds the reference's text until the next task.
SqlResult<void> bind_task(Statement& statement, Task const& task, std::string& open_ref)
{
    std::optional<BorrowedText> open_ref_text;
    if (task.open_ref) {
        write_json_text(open_ref, *task.open_ref);
        open_ref_text = BorrowedText { open_ref };
    }
    // SQLite would store a NaN as NULL, which the column refuses, and one such
    // task would then fail every save; 0 is what a missing position reads as.
    double position = std::isnan(task.position) ? 0 : task.position;
    return statement.bind_all(BorrowedText { task.id }, BorrowedText { task.title },
        BorrowedText { task.group }, BorrowedText { task.source }, borrow(task.source_id), borrow(task.url),
        flag_value(task.done), task.created_at, task.done_at, task.deleted_at, borrow(task.parent_id),
        position, borrow(task.hint), borrow(task.reason), borrow(task.source_title), flag_value(task.renamed),
        borrow(task.titled_by), borrow(task.notes), borrow(task.source_text), open_ref_text,
        borrow(task.sender), task.remind_at, task.reminded_at, flag_value(task.priority));
}

// Runs the cached statement once per item, bound by `bind`; stops at the first
// failure. The statement goes back to the cache either way.
template<typename Items, typename Bind>
SqlResult<void> write_each(Database& connection, std::string_view sql, Items const& items, Bind const& bind)
{
    auto statement = connection.cached(sql);
    if (!statement)
        return std::unexpected(statement.error());
    for (auto const& item : items) {
        auto written = bind(**statement, item);
        if (written)
            written = (*statement)->run();
        if (!written)
            return written;
        (*statement)->reset();
    }
    return {};
}

std::vector<std::pair<std::string_view, json>> meta_values(Store const& store)
{
    return {
        { "schema", 2 },
        { "settings", settings_to_json(store.settings) },
        { "unseen", store.unseen },
        { "deliverablesPending", store.deliverables_pending },
        { "deliverablesPreview", store.deliverables_preview },
        { "deliverablesSeen", store.deliverables_seen },
        { "deliverablesSeenAt", store.deliverables_seen_at },
        { "jiraSeen", store.jira_seen },
        { "mailSince", store.mail_since },
        { "lastSync", store.last_sync ? json(*store.last_sync) : json(nullptr) },
    };
}

// Writes each task and meta value that differs from what the database holds
// as far as `saved` knows, and notes it there as written.
SqlResult<void> write_changed(Store& store, SavedRows& saved)
{
    std::string open_ref;
    std::vector<Task const*> changed;
    for (auto const& task : store.tasks) {
        auto found = saved.tasks.find(task.id);
        if (found == saved.tasks.end() || !(found->second == task))
            changed.push_back(&task);
    }
    auto written = write_each(store.connection, task_upsert, changed,
        [&](Statement& statement, Task const* task) { return bind_task(statement, *task, open_ref); });
    if (!written)
        return written;
    // In order, so that of two tasks with one id the later is what the database and the record hold.
    for (auto const* task : changed)
        saved.tasks.insert_or_assign(task->id, *task);
    std::vector<std::pair<std::string_view, std::string>> meta;
    for (auto& [key, value] : meta_values(store)) {
        auto text = json_text(value);
        auto found = saved.meta.find(key);
        if (found == saved.meta.end() || found->second != text)
            meta.emplace_back(key, std::move(text));
    }
    written = write_each(store.connection, meta_upsert, meta, [](Statement& statement, auto const& entry) {
        return statement.bind_all(entry.first, entry.second);
    });
    if (!written)
        return written;
    for (auto& [key, text] : meta)
        saved.meta.insert_or_assign(std::string(key), std::move(text));
    return {};
}

// SQLite's count that moves when another connection commits; none when it cannot be read.
std::optional<int64_t> data_version(Database& connection)
{
    auto statement = connection.cached("PRAGMA data_version");
    if (!statement)
        return std::nullopt;
    auto row = (*statement)->step();
    if (!row || !*row)
        return std::nullopt;
    return (*statement)->column_int64(0);
}

// Runs a statement without rows from the cache: the save begins and commits
// a transaction every time, and SQLite need not parse those texts anew.
SqlResult<void> run_cached(Database& connection, std::string_view sql)
{
    auto statement = connection.cached(sql);
    if (!statement)
        return std::unexpected(statement.error());
    return (*statement)->run();
}

// Reads tasks from the statement's rows until the last one or the first row
// SQLite fails to deliver.
template<typename Keep> std::vector<Task> read_tasks(Statement& statement, Keep const& keep)
{
    std::vector<Task> tasks;
    auto columns = task_columns(statement);
    for (;;) {
        auto row = statement.step();
        if (!row || !*row)
            break;
        Task task = task_from_row(statement, columns);
        if (keep(task))
            tasks.push_back(std::move(task));
    }
    return tasks;
}

// A sub-item keeps its parent only when the parent is a loaded top-level task
// other than itself, and then shows in the parent's group.
void repair_parents(std::vector<Task>& tasks)
{
    // Keys and groups point into `tasks`: no id changes below, and only
    // sub-items take a new group, never the top-level tasks that give it.
    struct Parent {
        bool top_level;
        std::string_view group;
    };
    std::unordered_map<std::string_view, Parent> by_id;
    by_id.reserve(tasks.size());
    for (auto const& task : tasks)
        by_id.emplace(task.id, Parent { !task.parent_id.has_value(), task.group });
    for (auto& task : tasks) {
        if (!task.parent_id)
            continue;
        auto parent = by_id.find(*task.parent_id);
        if (parent != by_id.end() && parent->second.top_level && *task.parent_id != task.id)
            task.group = parent->second.group;
        else
            task.parent_id.reset();
    }
}

json meta_or_null(std::map<std::string, json> const& meta, std::string const& key)
{
    auto it = meta.find(key);
    return it == meta.end() ? json(nullptr) : it->second;
}

int64_t read_unseen(json const& value)
{
    if (!value.is_number())
        return 0;
    if (value.is_number_integer())
        return value.is_number_unsigned() ? static_cast<int64_t>(
                   std::min<uint64_t>(value.get<uint64_t>(), std::numeric_limits<int64_t>::max()))
                                          : std::max<int64_t>(value.get<int64_t>(), 0);
    double number = value.get<double>();
    if (!(number > 0))
        return 0;
    constexpr double limit = 9223372036854775808.0;
    double whole = std::floor(number);
    return whole >= limit ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(whole);
}

} // namespace

void save_state(Store& store)
{
    auto& connection = store.connection;
    auto& saved = store.saved;
    SqlResult<void> outcome = run_cached(connection, "BEGIN IMMEDIATE");
    if (outcome) {
        // Under the write lock nobody else commits until this save ends.
        auto const version = data_version(connection);
        if (!version || saved.connection != connection.serial() || *version != saved.data_version) {
            saved = SavedRows {};
            saved.connection = connection.serial();
            saved.data_version = version.value_or(0);
        }
        if (!version)
            saved.connection = 0;
        outcome = write_changed(store, saved);
        if (outcome)
            outcome = run_cached(connection, "COMMIT");
        // After a failed statement or COMMIT the transaction may still be open;
        // when SQLite already rolled it back this fails harmlessly.
        if (!outcome)
            (void)connection.exec("ROLLBACK");
    }
    if (!outcome) {
        // What the record says was written may have been rolled back.
        saved = SavedRows {};
        diagnostic("Zelvo: save failed: {}", outcome.error().message);
        store.last_save_ok = false;
        return;
    }
    store.last_save_ok = true;
}

std::optional<std::size_t> task_index(std::vector<Task> const& tasks, std::string_view id)
{
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        if (tasks[i].id == id)
            return i;
    }
    return std::nullopt;
}

std::vector<Task> skip_loaded_ids(Statement& statement, std::unordered_set<std::string> const& known_ids)
{
    return read_tasks(
        statement, [&](Task& task) { return !known_ids.contains(task.id) && sanitize_loaded_task(task); });
}

std::optional<std::size_t> reload_task_family(Store& store, std::string_view id)
{
    if (auto index = task_index(store.tasks, id))
        return index;

    std::string family;
    {
        auto statement = store.connection.cached("SELECT coalesce(parent_id, id) FROM tasks WHERE id = ?");
        if (!statement || !(*statement)->bind(1, id))
            return std::nullopt;
        auto row = (*statement)->step();
        if (!row || !*row || (*statement)->column_type(0) != ColumnType::Text)
            return std::nullopt;
        family = std::string((*statement)->column_text(0));
    }

    std::unordered_set<std::string> known;
    known.reserve(store.tasks.size());
    for (auto const& task : store.tasks)
        known.insert(task.id);

    std::vector<Task> read;
    {
        auto statement = store.connection.cached(
            "SELECT * FROM tasks WHERE coalesce(parent_id, id) = ? ORDER BY parent_id IS NOT NULL, position");
        if (!statement || !(*statement)->bind(1, family))
            return std::nullopt;
        read = skip_loaded_ids(**statement, known);
    }

    // Sub-items stay one level deep: a read task keeps its parent only when
    // that parent is a top-level task, loaded or read.
    std::unordered_set<std::string_view> top_level;
    for (auto const* tasks : { &store.tasks, &read }) {
        for (auto const& task : *tasks) {
            if (!task.parent_id)
                top_level.insert(task.id);
        }
    }
    for (auto& task : read) {
        if (task.parent_id && !top_level.contains(*task.parent_id))
            task.parent_id.reset();
    }
    std::ranges::move(read, std::back_inserter(store.tasks));
    return task_index(store.tasks, id);
}

std::vector<Task> query_tasks(
    Store& store, std::string_view sql, int64_t before_at, std::string_view before_id)
{
    auto statement = store.connection.cached(sql);
    if (!statement)
        return {};
    auto& query = **statement;
    if (!query.bind_all(before_at, before_at, before_id, int64_t { 100 }))
        return {};
    // A fifth parameter binds only when the statement has more than four.
    if (query.bind(5, nullptr))
        return {};
    return read_tasks(query, [](Task const&) { return true; });
}

std::expected<std::map<std::string, json>, std::string> read_meta_values(Database& connection)
{
    auto statement = connection.prepare("SELECT key, value FROM meta");
    if (!statement)
        return std::unexpected(statement.error().message);
    std::map<std::string, json> values;
    for (;;) {
        auto row = statement->step();
        if (!row || !*row)
            break;
        if (statement->column_type(0) != ColumnType::Text || statement->column_type(1) != ColumnType::Text)
            continue;
        std::string key(statement->column_text(0));
        auto value = json::parse(statement->column_text(1), nullptr, false);
        if (value.is_discarded()) {
            diagnostic("Zelvo: unreadable setting {}", key);
            continue;
        }
        values[std::move(key)] = std::move(value);
    }
    return values;
}

std::expected<std::vector<Task>, std::string> load_working_set(Database& connection, int64_t now)
{
    auto statement = connection.prepare(working_set_query);
    if (!statement)
        return std::unexpected(statement.error().message);
    constexpr int64_t earliest = std::numeric_limits<int64_t>::min();
    int64_t cutoff = now < earliest + working_set_window_ms ? earliest : now - working_set_window_ms;
    if (auto bound = statement->bind(1, cutoff); !bound)
        return std::unexpected(bound.error().message);
    auto tasks = read_tasks(*statement, [](Task& task) { return sanitize_loaded_task(task); });
    repair_parents(tasks);
    return tasks;
}

std::expected<void, std::string> load_store(Store& store, int64_t now)
{
    auto meta = read_meta_values(store.connection);
    if (!meta)
        return std::unexpected(meta.error());
    if (!meta->contains("schema")) {
        save_state(store);
        return {};
    }
    auto tasks = load_working_set(store.connection, now);
    if (!tasks)
        return std::unexpected(tasks.error());
    store.tasks = std::move(*tasks);
    store.settings = read_settings(meta_or_null(*meta, "settings"));
    store.unseen = read_unseen(meta_or_null(*meta, "unseen"));
    auto pending = meta_or_null(*meta, "deliverablesPending");
    store.deliverables_pending = pending.is_boolean() && pending.get<bool>();
    store.deliverables_preview = meta_or_null(*meta, "deliverablesPreview");
    store.deliverables_seen = meta_or_null(*meta, "deliverablesSeen");
    store.deliverables_seen_at = meta_or_null(*meta, "deliverablesSeenAt");
    auto jira_seen = meta_or_null(*meta, "jiraSeen");
    store.jira_seen = jira_seen.is_object() ? std::move(jira_seen) : json::object();
    store.mail_since = meta_or_null(*meta, "mailSince");
    store.last_sync = json_whole_number(meta_or_null(*meta, "lastSync"));
    return {};
}

} // namespace zelvo
