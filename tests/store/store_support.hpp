#pragma once

#include "store/store.hpp"
#include "support/temp_folder.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::testing {

// A bare connection, for tables of unusual shape and for a second program on
// the same file.
Database open_memory();
Database open_plain(std::filesystem::path const& path);

// A store with its start values on a newly created database at `path`.
Store open_store(std::filesystem::path const& path);

// A top-level open task of "tasks" with just the fields most tests care about.
Task make_task(std::string id, std::string group = "tasks", double position = 1, int64_t created_at = 0);

// Every row of a query as text, for comparing database contents.
std::vector<std::string> rows_as_text(Database& connection, std::string_view sql);

// A case's description as a GoogleTest name: letters and digits, "_" for the rest.
std::string test_name(std::string_view description);

// The ids of the working set, in order.
std::vector<std::string> ids_of(std::vector<Task> const& tasks);

} // namespace zelvo::testing
