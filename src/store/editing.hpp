#pragma once

// The changes the panel, the ingest of fetched items and the AI reader make to
// the task list. Each works on the working set under the `Shared` lock; every
// refusal happens before any change, and a changing operation saves at most once.

#include "store/store.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo {

struct NewTask {
    std::string title;
    std::optional<std::string> group;
    std::optional<std::string> source;
    std::optional<std::string> source_id;
    std::optional<std::string> url;
    std::optional<std::string> parent_id;
    std::optional<std::string> reason;
    std::optional<std::string> source_text;
    std::optional<std::string> sender;
    // Checked with `clean_open_ref`; an invalid value is dropped.
    std::optional<nlohmann::json> open_ref;
    bool priority { false };
};

// A random UUID version 4 in its 36-character lower-case form.
std::string new_task_id();

// Where each list (a group's top-level tasks, or one task's sub-items) begins
// and ends, kept across many adds in a row so that each finds its place
// without a pass over the working set. It holds while only `add_task` with it
// changes the working set; clear `known` after any other change of a
// position, group, parent or trash mark, or a task read back.
struct ListEnds {
    struct Ends {
        double largest; // the largest position, never below 0
        double smallest; // the smallest position, never above 1
    };
    std::map<std::pair<std::string, std::optional<std::string>>, Ends> known;
};

// Adds the task at the end of the working set and answers its index; saves only
// when `save` is set.
[[nodiscard]] std::expected<std::size_t, std::string> add_task(
    Store& store, NewTask const& request, bool save, int64_t now, ListEnds* ends = nullptr);
[[nodiscard]] std::expected<void, std::string> rename_task(
    Store& store, std::string_view id, std::string_view title);
[[nodiscard]] std::expected<std::size_t, std::string> toggle_task_done(
    Store& store, std::string_view id, int64_t now);
[[nodiscard]] std::expected<std::size_t, std::string> reopen_task(Store& store, std::string_view id);
[[nodiscard]] std::expected<std::size_t, std::string> delete_task(
    Store& store, std::string_view id, int64_t now);
// The ids taken out of the trash: the task, its sub-items deleted with it, and a
// deleted parent.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> restore_task(
    Store& store, std::string_view id);
[[nodiscard]] std::expected<void, std::string> nest_task(
    Store& store, std::string_view id, std::string_view parent_id);
// Places the task before the sibling `before_id`, or last, and numbers the
// siblings 1 to n.
[[nodiscard]] std::expected<void, std::string> move_task(
    Store& store, std::string_view id, std::optional<std::string_view> before_id);
// Answers the group the task had before.
[[nodiscard]] std::expected<std::string, std::string> set_task_group(
    Store& store, std::string_view id, std::string_view group);
// `at` in Unix milliseconds, within [now - 60 s, now + 366 days]; absent clears it.
[[nodiscard]] std::expected<void, std::string> set_task_reminder(
    Store& store, std::string_view id, std::optional<double> at, int64_t now);
// Only "maybe-done" is a hint; answers whether the task changed. Never saves.
bool set_task_hint(std::vector<Task>& tasks, std::size_t index, std::optional<std::string_view> hint);

std::optional<std::size_t> find_source_task(
    Store const& store, std::string_view source, std::string_view source_id);
std::vector<std::size_t> child_indices(Store const& store, std::string_view parent_id);
// Tasks not in the trash with this group and parent (top-level when absent), in
// sibling order.
std::vector<std::size_t> sibling_indices(
    Store const& store, std::string_view group, std::optional<std::string_view> parent_id);
// The largest position among `indices` other than `skip`, starting from 0 and
// skipping positions that are not numbers.
double max_sibling_position(
    Store const& store, std::span<std::size_t const> indices, std::optional<std::size_t> skip);

} // namespace zelvo
