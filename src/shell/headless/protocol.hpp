#pragma once

// The JSON forms of the shell's values, as the headless log and the
// zelvo-headless protocol write and read them (docs/headless.md).

#include "shell/headless/headless_backend.hpp"

#include <cstdint>
#include <expected>
#include <fmt/core.h>
#include <limits>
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

// The values of a request's keys, refused in the protocol's own words when
// they are missing (a fallback aside), of another type or out of range.
template<typename T> std::expected<T, std::string> integer(nlohmann::json const& value, char const* key)
{
    auto found = value.find(key);
    if (found == value.end() || !found->is_number_integer())
        return std::unexpected(fmt::format("\"{}\" must be a whole number", key));
    if (found->is_number_unsigned()) {
        auto number = found->get<uint64_t>();
        if (number > static_cast<uint64_t>(std::numeric_limits<T>::max()))
            return std::unexpected(fmt::format("\"{}\" is out of range", key));
        return static_cast<T>(number);
    }
    auto number = found->get<int64_t>();
    if (number < static_cast<int64_t>(std::numeric_limits<T>::min())
        || number > static_cast<int64_t>(std::numeric_limits<T>::max()))
        return std::unexpected(fmt::format("\"{}\" is out of range", key));
    return static_cast<T>(number);
}
[[nodiscard]] std::expected<double, std::string> number(nlohmann::json const& value, char const* key);
[[nodiscard]] std::expected<std::string, std::string> text(
    nlohmann::json const& value, char const* key, std::string fallback);
[[nodiscard]] std::expected<bool, std::string> boolean(
    nlohmann::json const& value, char const* key, bool fallback);

} // namespace zelvo::shell
