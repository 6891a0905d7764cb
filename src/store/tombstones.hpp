#pragma once

// Whether a fetched item may become a task: ingest skips it when a tombstone
// or a task already names its (source, source id).

#include "store/sqlite.hpp"

#include <string_view>

namespace zelvo {

inline constexpr std::string_view tombstone_check
    = "SELECT 1 FROM tombstones WHERE source = ? AND source_id = ?";
inline constexpr std::string_view duplicate_check
    = "SELECT 1 FROM tasks WHERE source = ? AND source_id = ? LIMIT 1";

// Runs `sql` (one of the checks above) with the two texts; any failure is no.
bool row_exists(
    Database& database, std::string_view sql, std::string_view source, std::string_view source_id);

} // namespace zelvo
