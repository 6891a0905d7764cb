#pragma once

// The user's answers to sender proposals ("ignore-sender:" or "route-sender:"
// and a sender); a "yes" also adds the rule the proposal offered.

#include "store/sqlite.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace zelvo {

// Errors: "Unknown proposal", or the text of `add_rule` when a "yes" could not
// add its rule (the answer stays stored).
[[nodiscard]] std::expected<void, std::string> answer_proposal(
    Database& database, std::string_view key, bool yes);

bool proposal_answered(Database& database, std::string_view key);

} // namespace zelvo
