#pragma once

// Where the bird window stands on the desktop, in physical pixels.

#include "app/desktop_geometry.hpp"
#include "shell/app.hpp"
#include "store/settings.hpp"

#include <vector>

namespace zelvo {

// The bottom-right corner of the primary display's work area, the window's
// right and bottom edges 12 pixels (scaled) inside it; (100, 100) when there
// is no primary display.
Point default_avatar_position(shell::App const& app, Settings const& settings);

// Where the bird belongs when its window stands at `start`. Until the
// per-display memory of positions exists, the bird stays where it is.
Point avatar_home_position(Settings const& settings, std::vector<Monitor> const& monitors, Point start);

} // namespace zelvo
