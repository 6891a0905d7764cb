/*
 * Stateless arithmetic that turns coordinates into pixel integers, and a point near a window's
 * border first into a GDK edge and then into a cursor name.
 */
#include "shell/gtk/window_geometry.hpp"

#include <algorithm>
#include <cmath>

namespace zelvo::shell::gtk {

int to_logical(double physical, int scale)
{
    // Floor and not a plain cast, so that negative positions round down too: -3 at scale 2 gives
    // -2, where a cast would give -1.
    return static_cast<int>(std::floor(physical / scale));
}

int32_t clamp32(double value)
{
    // std::clamp would hand NaN back, and casting that to an integer is undefined.
    if (std::isnan(value))
        return 0;
    return static_cast<int32_t>(std::clamp(value, -2147483648.0, 2147483647.0));
}

uint32_t clamp_u32(double value)
{
    // Written as a negation so that NaN, which fails the comparison, ends up here as well.
    if (!(value > 0))
        return 0;
    return static_cast<uint32_t>(std::min(value, 4294967295.0));
}

std::optional<GdkWindowEdge> resize_edge_at(double x, double y, int width, int height)
{
    bool left = x < resize_border;
    bool right = x >= width - resize_border;
    bool top = y < resize_border;
    bool bottom = y >= height - resize_border;
    // Corners come before sides: at x 3, y 2 both top and left hold, and the answer must be the
    // corner.
    if (top && left)
        return GDK_WINDOW_EDGE_NORTH_WEST;
    if (top && right)
        return GDK_WINDOW_EDGE_NORTH_EAST;
    if (bottom && left)
        return GDK_WINDOW_EDGE_SOUTH_WEST;
    if (bottom && right)
        return GDK_WINDOW_EDGE_SOUTH_EAST;
    if (top)
        return GDK_WINDOW_EDGE_NORTH;
    if (bottom)
        return GDK_WINDOW_EDGE_SOUTH;
    if (left)
        return GDK_WINDOW_EDGE_WEST;
    if (right)
        return GDK_WINDOW_EDGE_EAST;
    return std::nullopt;
}

char const* resize_cursor_name(GdkWindowEdge edge)
{
    switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST:
        return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH:
        return "n-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST:
        return "ne-resize";
    case GDK_WINDOW_EDGE_WEST:
        return "w-resize";
    case GDK_WINDOW_EDGE_EAST:
        return "e-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST:
        return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH:
        return "s-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST:
        return "se-resize";
    }
    return "default";
}

} // namespace zelvo::shell::gtk
