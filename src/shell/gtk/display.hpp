#pragma once

// The displays and the pointer as GDK reports them, in physical pixels (GDK's
// application pixels times the display's scale factor).

#include "shell/geometry.hpp"

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace zelvo::shell::gtk {

// In GDK's order. A display's name is its output's ("HDMI-1") as X11 reports it.
[[nodiscard]] std::expected<std::vector<Monitor>, std::string> list_monitors();
[[nodiscard]] std::expected<std::optional<Monitor>, std::string> primary_monitor();
[[nodiscard]] std::expected<CursorPosition, std::string> cursor_position();

} // namespace zelvo::shell::gtk
