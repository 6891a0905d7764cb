#pragma once

// The bird window: built once at start, never closed.

#include "app/shared.hpp"
#include "shell/app.hpp"
#include "store/settings.hpp"

#include <expected>
#include <string>

namespace zelvo {

// A window that floats over the desktop beside the bird (the bird's own, the
// bubble): transparent, without a frame, above the others, never focused, not
// in the task bar, hidden until shown, kept on the application's own pages.
shell::WindowOptions floating_window(std::string label, std::string page, std::string title,
    shell::LogicalSize size, Settings const& settings);

// Builds the bird window hidden, sized for the bird, at its home position;
// the window lets clicks through until the page says the pointer is on the
// bird. The caller holds the shared lock.
[[nodiscard]] std::expected<void, std::string> create_bird_window(
    shell::App const& app, Shared const& shared);

// The bird window's listener: a close request is always cancelled.
void on_avatar_window_event(shell::WindowEvent& event);

} // namespace zelvo
