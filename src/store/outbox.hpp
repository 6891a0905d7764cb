#pragma once

// Removal of a written-back outbox row. The flush applies a change without
// the shared lock, so the row goes only when the user has not queued the item
// again meanwhile (which replaces the action and resets the attempts).

#include "store/sqlite.hpp"

#include <cstdint>
#include <string_view>

namespace zelvo {

void remove_outbox_item(Database& database, int64_t id, std::string_view action, int64_t attempts);

} // namespace zelvo
