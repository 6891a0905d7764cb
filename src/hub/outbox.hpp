#pragma once

// The outbox carries the user's changes to a source's items (Slack's to-dos)
// back to the source. A change is one row of table `outbox` per item, holding the latest wish
// ("complete" or "reopen"); it survives restarts and outages. A flush hands
// each due row to the source's `apply_change` outside every lock, deletes it
// on success or on a refusal for good, and otherwise tries again later:
// after 1 minute, 5 minutes, 30 minutes, 2 hours, then every 6 hours. One
// flush runs at a time; a request during a flush makes it take one more pass.

#include "hub/hub.hpp"
#include "shell/app.hpp"
#include "store/sqlite.hpp"
#include "store/store.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo {

enum class OutboxAction { complete, reopen };

// One row as the flush reads it.
struct OutboxItem {
    int64_t id { 0 };
    std::string source;
    std::string source_id;
    std::string action;
    int64_t attempts { 0 };

    bool operator==(OutboxItem const&) const = default;
};

// How long a row waits after a failure, by the attempts it had before.
int64_t outbox_backoff_ms(int64_t attempts);

// Records the wish for the task, when its source takes changes of it (a
// Slack to-do, not a reply thread), as the item's one row, due now with the
// back-off reset, and asks for a flush. Runs under the caller's `Shared` lock; database failures are
// silent and the flush is asked for all the same.
void enqueue_outbox_action(
    shell::App const& app, Store& store, std::string_view task_id, OutboxAction action);

// A change to the item waits in the outbox. The caller holds the `Shared` lock.
bool has_outbox_row(Database& database, std::string_view source, std::string_view source_id);

// Takes the `Shared` lock itself, in short steps; never hold it when calling.
void flush_outbox(shell::App const& app);

// The current row of the flush's query; none when a column does not read as
// its type.
std::optional<OutboxItem> read_outbox_row(Statement const& row);

} // namespace zelvo
