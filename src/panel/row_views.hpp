#pragma once

// The JSON views of the rows the panel shows: tasks, done tasks, trashed
// tasks, filtered mail, pending write-backs and notices. The views copy
// values; texts were cleaned when they were stored.

#include "store/history.hpp"
#include "store/sqlite.hpp"
#include "store/task.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelvo {

// Every key of the task's JSON form but `openRef`, and `opens`: where its
// item opens ("outlook", "slack", "jira", "link"), or null.
nlohmann::json task_view_json(Task const& task);
nlohmann::json task_opens(Task const& task);

// {id, title, group, source, parentId, doneAt, deletedAt}.
nlohmann::json history_row_json(Task const& task);
nlohmann::json history_rows_json(std::vector<Task> const& page);
// Each row with `subs`: the rows of the sub-items deleted with it.
nlohmann::json trash_rows_json(std::vector<TrashEntry> const& page);

// Row readers: each steps its query to the next row it can read whole,
// skipping rows with a value of the wrong type; none once the rows are used
// up or a step fails.
// "SELECT source_id, subject, sender, reason, rule_id, at FROM filtered ..."
std::optional<nlohmann::json> filtered_row_json(Statement& query);
// "SELECT source, count(*), max(last_error) FROM outbox GROUP BY source"
std::optional<nlohmann::json> outbox_row_json(Statement& query);
// "SELECT id, kind, title, body, link, sent_at, read_at FROM notices ..."
std::optional<nlohmann::json> notice_row_json(Statement& query);
// A query whose first two columns are a sender and a count.
std::optional<std::pair<std::string, int64_t>> sender_count_row(Statement& query);

// The host of a notice's link as a URL parser serialises it; none for a link
// that is not a URL or has no host.
std::optional<std::string> link_host(std::string_view link);

} // namespace zelvo
