#pragma once

// At most one rule the panel proposes from what the user and Claude did with
// a sender's mail: ignore a sender whose mail tasks the user keeps deleting,
// route a sender whose suggestions the user keeps accepting, or skip Claude
// for a sender in whose mail it keeps finding no task.

#include "store/store.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>

namespace zelvo {

// {key, sender, count, text, yes}, or null when no candidate qualifies.
nlohmann::json sender_proposal_json(Store& store, int64_t now);

} // namespace zelvo
