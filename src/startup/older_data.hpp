#pragma once

// The import of the older desktop app's database into a data folder that has
// none yet. The older file is only read, never changed.

#include <chrono>
#include <filesystem>
#include <optional>

namespace zelvo {

// Copies the older database to "zelvo.db" in the data folder, through
// "zelvo.import.db", when "zelvo.db" is missing (not found: any other failure
// to look at it leaves it alone) and the older file exists. Reports the
// outcome in one "Zelvo: " line; a failure leaves no partial file behind.
// The copy gives up once its busy or locked steps add up to `busy_limit`.
void import_older_data(std::filesystem::path const& data_folder,
    std::optional<std::filesystem::path> const& older_database,
    std::chrono::milliseconds busy_limit = std::chrono::seconds(30));

} // namespace zelvo
