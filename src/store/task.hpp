#pragma once

// The task record in its three forms: the record in memory, the row of table
// `tasks` and the JSON object, plus the references that open a task's item on
// this computer.

#include "store/sqlite.hpp"

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo {

// How the desktop opens the item a task came from: a JSON object, either
// {"kind":"outlook","entryId":text|null,"messageId":text|null} with at least one
// id, or {"kind":"slack","permalink":text}. Only `clean_open_ref` and the two
// builders below make one.
using OpenRef = nlohmann::json;

struct Task {
    std::string id;
    std::string title;
    std::string group;
    std::string source { "manual" };
    std::optional<std::string> source_id;
    std::optional<std::string> url;
    bool done { false };
    int64_t created_at { 0 };
    std::optional<int64_t> done_at;
    std::optional<int64_t> deleted_at;
    std::optional<std::string> parent_id;
    double position { 0 };
    std::optional<std::string> hint;
    std::optional<std::string> reason;
    std::optional<std::string> source_title;
    bool renamed { false };
    std::optional<std::string> titled_by;
    std::optional<std::string> notes;
    std::optional<std::string> source_text;
    std::optional<OpenRef> open_ref;
    std::optional<std::string> sender;
    std::optional<int64_t> remind_at;
    std::optional<int64_t> reminded_at;
    bool priority { false };

    bool operator==(Task const&) const = default;
};

// The four lists a task can be in, compared byte for byte.
bool is_task_group(std::string_view group);

// Reads the current row of a statement over table `tasks`, finding each column by
// name. Never fails: a missing or oddly typed column gives the field's default.
Task task_from_row(Statement const& row);

// Where each column of `tasks` sits in a statement's result (-1 when missing),
// found once for reading many rows.
struct TaskColumns {
    std::array<int, 24> index {};
};
TaskColumns task_columns(Statement const& statement);
Task task_from_row(Statement const& row, TaskColumns const& columns);

// Tidies a task read from the database; false when it does not belong in the
// working set (no id, or a group outside the four).
bool sanitize_loaded_task(Task& task);

// The task as a JSON object with all 24 keys; absent values are null.
nlohmann::json task_to_json(Task const& task);

// A valid reference built from any JSON value, or absent.
std::optional<OpenRef> clean_open_ref(nlohmann::json const& value);
OpenRef outlook_open_ref(std::optional<std::string> entry_id, std::optional<std::string> message_id);
OpenRef slack_open_ref(std::string permalink);
// Sets the member "openRef" of a task's JSON object: a copy of the reference, or null.
void serialize_open_ref(nlohmann::json& task_object, std::optional<OpenRef> const& open_ref);

// The id tests of an "outlook" reference: 2 to 1000 hexadecimal digits, and
// "<" + 1 to 995 characters other than white space and angle brackets + ">".
bool is_entry_id(std::string_view text);
bool is_message_id(std::string_view text);

} // namespace zelvo
