#pragma once

// The task panel installs itself: its part of the shared state, its page
// command, the shortcut that toggles it, a second start and the tray's "open".

#include "app/feature_setup.hpp"

namespace zelvo {

// Ctrl+Alt+K, which toggles the panel. Not configurable.
inline shell::Shortcut const panel_shortcut { .control = true, .alt = true, .key = "K" };

[[nodiscard]] std::expected<void, std::string> install_panel(
    shell::App const& app, FeatureSetup const& setup);

} // namespace zelvo
