#pragma once

// The bird window: built once at start, never closed.

#include "app/shared.hpp"
#include "shell/app.hpp"

#include <expected>
#include <string>

namespace zelvo {

// Builds the bird window hidden, sized for the bird, at its home position;
// the window lets clicks through until the page says the pointer is on the
// bird. The caller holds the shared lock.
[[nodiscard]] std::expected<void, std::string> create_bird_window(
    shell::App const& app, Shared const& shared);

// The bird window's listener: a close request is always cancelled.
void on_avatar_window_event(shell::WindowEvent& event);

} // namespace zelvo
