#pragma once

// The geometry of a desktop window that needs no display: GTK's logical pixels against
// the physical pixels the shell speaks, and the band along the edges of an undecorated
// window, which has no frame of the window manager's to resize it by.

#include <cstdint>
#include <gdk/gdk.h>
#include <optional>

namespace zelvo::shell::gtk {

// Width of the band along an undecorated window's edges that resizes it.
inline constexpr int resize_border = 6;

// Physical to logical, rounded down as GTK places a window.
int to_logical(double physical, int scale);

// Physical pixels saturate at the limits of their type; NaN and what is not positive in a
// size become 0.
int32_t clamp32(double value);
uint32_t clamp_u32(double value);

// The edge or corner a point of the window (in its own logical pixels, from its top left)
// resizes from; none inside the band.
std::optional<GdkWindowEdge> resize_edge_at(double x, double y, int width, int height);

// The cursor that shows that edge.
char const* resize_cursor_name(GdkWindowEdge edge);

} // namespace zelvo::shell::gtk
