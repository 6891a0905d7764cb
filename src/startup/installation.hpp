#pragma once

// The organisation's values, fixed for one installation and kept apart from
// the user's settings: a system-wide JSON file, each of whose keys a per-user
// file in the data folder may override. docs/installation.md describes both.

#include "app/installation_settings.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace zelvo {

inline constexpr char const* kSystemInstallationFile = "/etc/zelvo/installation.json";

// "installation.json" in the per-user data folder.
std::filesystem::path user_installation_file(std::filesystem::path const& data_folder);

// The system file's values with the user file's keys laid over them. A missing
// file adds nothing; one that cannot be read or holds no valid settings adds
// nothing either and writes one "Zelvo: " line.
InstallationSettings read_installation_settings(
    std::filesystem::path const& system_file, std::filesystem::path const& user_file);

} // namespace zelvo
