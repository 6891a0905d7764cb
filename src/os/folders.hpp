#pragma once

#include "os/environment.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace zelvo {

inline constexpr char const* kAppIdentifier = "com.zelvo.desktop";

// $HOME when it is an absolute path, else the home folder of this user's password entry.
[[nodiscard]] std::expected<std::filesystem::path, std::string> home_folder(
    EnvLookup const& env = process_env);

// $XDG_DATA_HOME/com.zelvo.desktop when that value is absolute (the XDG rule: relative values
// are ignored), else ~/.local/share/com.zelvo.desktop. Nothing is created.
[[nodiscard]] std::expected<std::filesystem::path, std::string> data_folder_path(
    EnvLookup const& env = process_env);

// data_folder_path, created with its missing parents, each new one 0700. The error is the
// system's text.
[[nodiscard]] std::expected<std::filesystem::path, std::string> data_folder(
    EnvLookup const& env = process_env);

// The older desktop app's database: $XDG_CONFIG_HOME/zelvo/zelvo.db when that value is
// absolute, else ~/.config/zelvo/zelvo.db; none when there is no home folder to build it on.
std::optional<std::filesystem::path> older_database_path(EnvLookup const& env = process_env);

} // namespace zelvo
