#pragma once

// Mail kept out of the task list, listed in the panel so the user can put it
// back.

#include "store/sqlite.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace zelvo {

// Replaces an earlier row of the same mail; a blank subject is stored as
// "(no subject)".
void store_filtered_mail(Database& database, std::string_view source_id, std::string_view subject,
    std::string_view sender, std::string_view reason, std::optional<int64_t> rule_id);

} // namespace zelvo
