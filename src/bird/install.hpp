#pragma once

// The bird installs itself: its part of the shared state, its page commands
// `avatar` and `bubble`, its menu items, the bird window, the tray icon and
// its threads.

#include "app/feature_setup.hpp"

namespace zelvo {

// The tray falls back on the setup's window icon when its own picture cannot
// be drawn. A window or tray that cannot be made is the error that ends the start.
[[nodiscard]] std::expected<void, std::string> install_bird(shell::App const& app, FeatureSetup const& setup);

} // namespace zelvo
