#pragma once

// What the bird asks of the hub: whether a source is due, a sync round, the
// "Fetch now" cycle and the Deliverables import. The hub's sync and import
// are not built yet; until they are, no source is ever due, "Fetch now" has
// nothing to fetch and the import answers that its reader is missing. Each
// call takes the shared lock itself where it needs it: call without it.

#include "shell/app.hpp"

#include <nlohmann/json.hpp>

namespace zelvo {

bool any_source_due(shell::App const& app);
void queue_sync_round(shell::App const& app);
void fetch_now(shell::App const& app);
// {ok, message}: the message is for the user.
nlohmann::json import_deliverables(shell::App const& app);

} // namespace zelvo
