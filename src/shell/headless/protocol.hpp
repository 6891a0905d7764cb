#pragma once

// The JSON forms of the shell's values, as the headless log and the
// zelvo-headless protocol write and read them (docs/headless.md).

#include "shell/headless/headless_backend.hpp"

#include <expected>
#include <nlohmann/json.hpp>
#include <string>

namespace zelvo::shell {

nlohmann::json menu_json(Menu const& menu);
nlohmann::json options_json(WindowOptions const& options);
nlohmann::json window_state_json(HeadlessWindow const& window);
nlohmann::json monitor_json(Monitor const& monitor);
// The log entry of a command: {"type": "window", "window", "op", ...} for most,
// "emit", "eval" and "popup-menu" entries for the rest.
nlohmann::json command_json(std::string const& label, WindowCommand const& command);
nlohmann::json tray_command_json(std::string const& id, TrayCommand const& command);

[[nodiscard]] std::expected<Monitor, std::string> monitor_from_json(nlohmann::json const& value);
[[nodiscard]] std::expected<WindowEvent, std::string> window_event_from_json(nlohmann::json const& value);
[[nodiscard]] std::expected<TrayEvent, std::string> tray_event_from_json(nlohmann::json const& value);

} // namespace zelvo::shell
