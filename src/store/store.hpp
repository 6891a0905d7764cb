#pragma once

// The persistent part of the shared state: settings, the working set of tasks,
// the meta values and the database connection. Tasks and settings change in
// memory and `save_state` writes what changed of them in one transaction. Every function
// here expects the caller to hold the `Shared` lock.

#include "store/settings.hpp"
#include "store/sqlite.hpp"
#include "store/task.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zelvo {

// What the saves wrote on one connection, as the database holds it, so that
// the next save writes only what differs. Kept by `save_state` alone.
struct SavedRows {
    uint64_t connection { 0 }; // the connection's serial; 0 before the first save
    int64_t data_version { 0 }; // SQLite's count of other connections' commits
    std::unordered_map<std::string, Task> tasks; // by id
    std::map<std::string, std::string, std::less<>> meta; // key, stored text
};

struct Store {
    Settings settings;
    std::optional<int64_t> last_sync;
    // The working set: every open task and every family touched in the last 30
    // days. It only grows while the program runs.
    std::vector<Task> tasks;
    nlohmann::json deliverables_preview;
    nlohmann::json deliverables_seen;
    nlohmann::json deliverables_seen_at;
    nlohmann::json jira_seen = nlohmann::json::object();
    nlohmann::json mail_since;
    int64_t unseen { 0 };
    bool deliverables_pending { false };
    Database connection;
    std::filesystem::path database_path;
    bool last_save_ok { true };
    SavedRows saved;
};

// How far back the working set reaches at start.
inline constexpr int64_t working_set_window_ms = 2'592'000'000;

// Every row of each family with an open member or a member whose latest time
// (deleted, else done, else created) is at or after the one parameter.
inline constexpr std::string_view working_set_query
    = "SELECT * FROM tasks WHERE coalesce(parent_id, id) IN (SELECT coalesce(parent_id, id) FROM tasks "
      "WHERE (done = 0 AND deleted_at IS NULL) OR coalesce(deleted_at, done_at, created_at) >= ?)";

// Writes every task of the working set and the ten meta values that differ
// from what the earlier saves wrote, in one transaction. Everything is written
// again when another connection (another program, a test) has changed the
// database since, or after a failure. A failure is printed, recorded in
// `last_save_ok` and rolls the transaction back; memory is never changed.
void save_state(Store& store);

// The first task with exactly this id.
std::optional<std::size_t> task_index(std::vector<Task> const& tasks, std::string_view id);

// The task's index after its family has been read back from the database when
// the working set lacks it; absent when no such task can be read.
std::optional<std::size_t> reload_task_family(Store& store, std::string_view id);

// Tasks selected by a history statement with exactly four parameters:
// before_at, before_at, before_id and the page size 100.
std::vector<Task> query_tasks(
    Store& store, std::string_view sql, int64_t before_at, std::string_view before_id);

// Reads the rows of a family, skipping ids already known and tasks that do not
// pass `sanitize_loaded_task`; stops at the first row SQLite fails to deliver.
std::vector<Task> skip_loaded_ids(Statement& statement, std::unordered_set<std::string> const& known_ids);

// The meta values by key, each parsed as JSON ("Zelvo: unreadable setting "
// for one that does not parse); the error text when the query cannot run.
[[nodiscard]] std::expected<std::map<std::string, nlohmann::json>, std::string> read_meta_values(
    Database& connection);

// The working set at `now`: the query above with the 30-day cut-off, each task
// sanitized, and sub-items without a valid top-level parent made top-level.
[[nodiscard]] std::expected<std::vector<Task>, std::string> load_working_set(
    Database& connection, int64_t now);

// Fills a store that holds its start values from the database: a new database
// (no "schema" key) is saved once with the defaults; otherwise the working set,
// the settings and the other meta values are read.
[[nodiscard]] std::expected<void, std::string> load_store(Store& store, int64_t now);

} // namespace zelvo
