#pragma once

// Tidying the task list: suggestions left alone for a week go to the trash,
// and priority marks whose sender no rule names any more are taken off.

#include "store/store.hpp"

#include <cstddef>
#include <cstdint>

namespace zelvo {

inline constexpr int64_t suggestion_lifetime_ms = 604'800'000;

// Open top-level suggestions from a source created more than a week before
// `now` go to the trash with their sub-items; answers how many (sub-items not
// counted) and saves when any went.
std::size_t expire_suggestions(Store& store, int64_t now);

// Clears the priority mark of open, untrashed tasks whose sender (or lack of
// one) no active priority rule covers; answers how many and saves when any.
std::size_t drop_stale_priorities(Store& store);

} // namespace zelvo
