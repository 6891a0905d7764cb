#pragma once

#include "os/unique_fd.hpp"

#include <expected>
#include <filesystem>
#include <string>

namespace zelvo {

// Creates the folder and every missing parent, each new one readable by this user only
// (0700). A folder that already exists keeps its mode. The error is the system's text.
[[nodiscard]] std::expected<void, std::string> create_private_folder(std::filesystem::path const& folder);

// Opens the file for writing, created or truncated, readable by this user only (0600, also
// when it existed with a wider mode). The error is the system's text.
[[nodiscard]] std::expected<UniqueFd, std::string> create_private_file(std::filesystem::path const& file);

// Creates the file only when nothing is at that name (not even a link), readable by this
// user only (0600). The error is the system's text.
[[nodiscard]] std::expected<UniqueFd, std::string> create_new_private_file(std::filesystem::path const& file);

} // namespace zelvo
