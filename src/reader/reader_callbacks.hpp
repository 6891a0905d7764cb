#pragma once

// What the AI reader may ask of the rest of the program. The reader never
// touches the shared state itself: the hub hands it these calls when it
// installs, and each takes the `Shared` lock for its own work (except
// `mail_enabled_in`, which reads only its argument). The reader calls them
// holding no `Shared` lock; the function given to `with_store` runs under
// the lock and calls no other callback.

#include "app/source_item.hpp"
#include "store/settings.hpp"
#include "store/store.hpp"

#include <functional>
#include <string>
#include <vector>

namespace zelvo {

// A new title the reader wrote for a long Slack to-do.
struct RetitleEntry {
    std::string source_id; // the Slack to-do's id
    std::string title;
    std::string source_title; // the to-do's own text; may be empty
};

using StoreJob = std::function<void(Store& store)>;

struct ReaderCallbacks {
    std::function<void(StoreJob const& job)> with_store;
    std::function<bool(Settings const& settings)> mail_enabled_in;
    std::function<void(std::vector<SourceItem> items)> ingest_items;
    // Mail source ids whose tasks look done.
    std::function<void(std::vector<std::string> const& mail_ids)> propose_maybe_done;
    std::function<void(std::vector<RetitleEntry> const& entries)> retitle_slack_tasks;
    std::function<void()> refresh_panel;
};

} // namespace zelvo
