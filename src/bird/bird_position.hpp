#pragma once

// Where the bird window stands on the desktop: its place per display, kept on
// the work area, snapped to its edges after a drag, and its default corner.
// Physical pixels throughout; a position is the window's outer top-left.

#include "app/desktop_geometry.hpp"
#include "app/shared.hpp"
#include "shell/app.hpp"
#include "store/settings.hpp"
#include "store/store.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace zelvo {

// A window coordinate for the shell: truncated toward zero, saturating at the
// 32-bit limits, a value that is not a number taken as 0.
int32_t window_coordinate(double value);
shell::PhysicalPosition window_position(Point p);
// A window length for the shell: truncated toward zero, negative giving 0,
// saturating at the unsigned 32-bit limit.
uint32_t window_length(double value);

// The bird window's outer size for a bird size and a scale factor.
shell::PhysicalSize avatar_window_size(int64_t mascot_size, double scale);

// The first display whose work area holds `p` (half-open); unlike
// monitor_at, none when `p` lies outside every display.
std::optional<Monitor> display_containing(std::vector<Monitor> const& monitors, Point p);

// The painted bird's centre when the window stands at `window`, at the scale
// of the display under that corner (1 when there is none).
Point bird_centre(Settings const& settings, std::vector<Monitor> const& monitors, Point window);

// The window's corner that puts the painted bird's centre at `centre`, at the
// scale of the display under that centre.
Point window_for_centre(Settings const& settings, std::vector<Monitor> const& monitors, Point centre);

// The display under the painted bird's centre; none only for an empty list.
std::optional<Monitor> bird_display(
    Settings const& settings, std::vector<Monitor> const& monitors, Point window);

// Keeps the painted bird (not the transparent margin) inside its display's
// work area; rounded to whole pixels. Unchanged for an empty list.
Point clamp_to_work_area(Settings const& settings, std::vector<Monitor> const& monitors, Point window);

// Within 64 scaled pixels of a work-area edge, the bird goes onto it; rounded
// to whole pixels. Unchanged for an empty list.
Point snap_to_edges(Settings const& settings, std::vector<Monitor> const& monitors, Point window);

// The bottom-right corner of the primary display's work area, the window's
// right and bottom edges 12 scaled pixels inside it; (100, 100) when there is
// no primary display. Waits for the UI thread.
Point default_avatar_position(shell::App const& app, Settings const& settings);

// Where the bird belongs when its window stands at `window`: its remembered
// place on the display it was put on last, when the bird is elsewhere; else
// where it is. Always on a work area (unless the list is empty).
Point avatar_home_position(Settings const& settings, std::vector<Monitor> const& monitors, Point window);

// Where the bird starts: its remembered place, or the default corner when
// none is kept, brought home on these displays.
Point avatar_start_position(
    shell::App const& app, Settings const& settings, std::vector<Monitor> const& monitors);

// Remembers the position for the bird's display and as the last one, and saves.
void remember_avatar_position(Store& store, std::vector<Monitor> const& monitors, Point window);

// Forgets every remembered place, saves, and moves the bird to the default
// corner. The caller holds the shared lock.
void reset_avatar_position(shell::App const& app, Shared& shared);

} // namespace zelvo
