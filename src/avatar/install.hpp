#pragma once

// The bird installs itself: its part of the shared state, its page commands
// `avatar` and `bubble`, the bird window, the tray icon and its threads.

#include "shell/app.hpp"

#include <expected>
#include <optional>
#include <string>

namespace zelvo {

// Once, by the setup step, after the shared state and the hub. The tray falls
// back on `fallback_icon` when its own picture cannot be drawn. A window or
// tray that cannot be made is the error that ends the start.
[[nodiscard]] std::expected<void, std::string> install_bird(
    shell::App const& app, std::optional<shell::Image> fallback_icon);

} // namespace zelvo
