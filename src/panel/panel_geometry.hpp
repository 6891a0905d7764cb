#pragma once

// The size the user gives the panel by dragging its edges, kept as the
// settings' `panelSize` (logical pixels) half a second after the last resize.

#include "shell/app.hpp"

#include <cstdint>

namespace zelvo {

inline constexpr int64_t panel_size_save_delay_ms = 500;

// Queued for every resize of the panel window: notes the resize and asks for
// a save once the resizes stop.
void panel_resized_job(shell::App const& app);

// The save timer's body: when no resize came since the one that started it
// (`token`), stores the size of the visible panel in the normal layout unless
// it is within 2 pixels of the size the program gave it itself.
void save_panel_geometry(shell::App const& app, uint64_t token);

} // namespace zelvo
