#pragma once

// The one place where items from the sources become tasks. Each item is new
// (added, cleaned and cut by `add_task`), known (its task refreshed from it),
// or skipped: deleted for good (a tombstone), or a task that has left the
// working set. Answered reply threads that got a new message reopen, items of
// priority senders go to the top of their list, a suggestion that a later
// item promotes moves into "tasks", the unseen count grows, the bird is told,
// and a new priority task is named at once.

#include "app/shared.hpp"
#include "app/source_item.hpp"
#include "shell/app.hpp"
#include "store/editing.hpp"

#include <functional>
#include <string>
#include <vector>

namespace zelvo {

// Runs under the caller's `Shared` lock, on the caller's thread. Saves (at
// most twice, plus once per promotion) and refreshes the mood only when
// something changed; an item `add_task` refuses is skipped with one line.
void ingest_fetched_items(shell::App const& app, Shared& shared, std::vector<SourceItem> items);

// The new-task request for an item, uncleaned: `add_task` cleans.
NewTask task_from_item(SourceItem const& item, bool priority);

// Names a new priority task in the bubble. The ingest has checked the task
// (open, top-level, in "tasks" or "reply") and that the bird is free (shown,
// screen unlocked, user awake); the announcer checks the reminder hours and
// the time since the last announcement, records the announcement and queues
// the reminder's job. Registered by the reminders' feature, which sits above
// the hub; until then nothing is named. Runs under the `Shared` lock.
using PriorityAnnouncer
    = std::function<void(shell::App const& app, Shared& shared, std::string const& task_id)>;
void register_priority_announcer(shell::App const& app, PriorityAnnouncer announce);

} // namespace zelvo
