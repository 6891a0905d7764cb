#pragma once

// Marks on the notices that arrived with older data. A time once set never
// changes.

#include "store/sqlite.hpp"

#include <string_view>

namespace zelvo {

// `mark` is "said" (the reminder loop said it) or "clicked" (the user opened
// it, which also reads it); any other mark does nothing.
void mark_notice(Database& database, std::string_view id, std::string_view mark);

// Gives every notice without a read time the time of now.
void mark_all_notices_read(Database& database);

} // namespace zelvo
