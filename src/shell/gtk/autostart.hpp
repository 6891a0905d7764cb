#pragma once

// Start at login on a Linux desktop: an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/com.zelvo.desktop.desktop (else under
// ~/.config), that starts this program file.

#include "os/environment.hpp"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace zelvo::shell::gtk {

[[nodiscard]] std::expected<std::filesystem::path, std::string> autostart_entry_path(
    EnvLookup const& env = process_env);

// The whole entry for the program file.
std::string autostart_entry(std::filesystem::path const& program);

// Writes the entry (through a side file) or removes it.
[[nodiscard]] std::expected<void, std::string> set_autostart(
    std::filesystem::path const& entry, std::filesystem::path const& program, bool on);

// On when the entry exists and neither hides nor disables itself.
[[nodiscard]] std::expected<bool, std::string> autostart_enabled(std::filesystem::path const& entry);

} // namespace zelvo::shell::gtk
