#pragma once

// The first half of the setup step: the database in the data folder opened
// (waiting while another program holds it, moving a damaged file aside), the
// store loaded from it, and the rows past their keeping time deleted.

#include "store/database.hpp"
#include "store/store.hpp"

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace zelvo {

using Sleep = std::function<void(std::chrono::milliseconds)>;

// Opens "zelvo.db" in the data folder, at most six times while it is busy
// (sleeping 0.3 s more before each new try); a damaged file and its side files
// are moved aside and a new database is opened. The error ends the start.
[[nodiscard]] std::expected<Database, std::string> open_with_retries(
    std::filesystem::path const& data_folder, Sleep const& sleep, DatabaseOptions const& database = {});

// Deletes ledger, signal and AI-run rows older than 90 days, filtered mail
// older than 7 days and expired notices. Failures are ignored.
void apply_retention(Database& connection, int64_t now);

struct DataOptions {
    // The older desktop app's database; none when there is no place to look.
    std::optional<std::filesystem::path> older_database;
    Sleep sleep;
    std::chrono::milliseconds import_busy_limit { std::chrono::seconds(30) };
    DatabaseOptions database;
};

// Everything done with an existing data folder before the shared state is
// built: the import, the open, the load, the retention deletes and the expiry
// of stale suggestions.
[[nodiscard]] std::expected<Store, std::string> open_data(
    std::filesystem::path const& data_folder, DataOptions const& options);

} // namespace zelvo
