#pragma once

// What the tray's and the bird's menu items do. Each choice runs as a job on
// the blocking pool; the menu-event registry finds it by the item's id.

#include "shell/app.hpp"

#include <string_view>

namespace zelvo {

// A hidden hour lasts this long; a restart ends it.
inline constexpr int64_t hidden_hour_ms = 3600000;

// The animation-test window.
inline constexpr std::string_view movements_label = "movements";

// Registers every item's action: fetch, import, hide-hour, show-now,
// settings, presentation, capture, reset-position, quit, movements, and the
// prefixes "colour:" and "size:". ("open" is the panel's own.)
void register_menu_actions(shell::App const& app);

} // namespace zelvo
