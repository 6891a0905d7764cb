/*
 * Turns the shell's displays and the bird's window into plain rectangles of doubles and picks the
 * display for a point. list_monitors fills in each display's id and usable scale, and monitor_at
 * works on such a list without asking the shell. A failed shell query gives an empty list or no
 * rectangle, not an error.
 */
#include "app/desktop_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zelvo {

double usable_scale(double scale)
{
    // A scale no display has (none, negative, absurdly large) would put windows
    // far off the desktop or make them vanish.
    if (!std::isfinite(scale))
        return 1.0;
    // 0 becomes 0.5 and 20 becomes 8. NaN had to be caught above, because clamp would hand it back
    // unchanged.
    return std::clamp(scale, 0.5, 8.0);
}

uint64_t display_id(std::string_view name)
{
    uint32_t hash = 2166136261u;
    // Unsigned bytes keep characters above 127 from being sign-extended into the hash; the
    // multiplication wraps at 32 bits.
    for (unsigned char byte : name) {
        hash ^= byte;
        hash *= 16777619u;
    }
    return hash;
}

std::vector<Monitor> list_monitors(shell::App const& app)
{
    std::vector<Monitor> monitors;
    auto listed = app.monitors();
    if (!listed)
        return monitors;
    for (auto const& monitor : *listed) {
        auto const& area = monitor.work_area;
        monitors.push_back(
            { static_cast<double>(area.x), static_cast<double>(area.y), static_cast<double>(area.width),
                static_cast<double>(area.height), display_id(monitor.name), usable_scale(monitor.scale) });
    }
    return monitors;
}

std::optional<Monitor> monitor_at(std::vector<Monitor> const& monitors, Point p)
{
    if (monitors.empty())
        return std::nullopt;
    // The open right and bottom edges give a shared border to one display: with two 1920 wide side
    // by side, x = 1920 belongs to the second.
    for (auto const& m : monitors)
        if (m.x <= p.x && p.x < m.x + m.width && m.y <= p.y && p.y < m.y + m.height)
            return m;
    if (monitors.size() == 1)
        return monitors.front();
    std::optional<Monitor> nearest;
    double best = std::numeric_limits<double>::infinity();
    for (auto const& m : monitors) {
        // Zero while the point is within the display's span, else the gap to the nearer edge: for
        // a span of 0 to 1920, x = 2000 gives 80 and x = -30 gives 30.
        double const dx = std::max({ m.x - p.x, 0.0, p.x - (m.x + m.width) });
        double const dy = std::max({ m.y - p.y, 0.0, p.y - (m.y + m.height) });
        double const distance = dx * dx + dy * dy;
        // Squared distances order the same way as real ones. The test for an empty result takes
        // the first display even if its distance is not below infinity, so a non-empty list always
        // yields one.
        if (!nearest || distance < best) {
            nearest = m;
            best = distance;
        }
    }
    return nearest;
}

std::optional<WindowRect> avatar_window_rect(shell::App const& app)
{
    auto window = app.window(avatar_label);
    if (!window)
        return std::nullopt;
    auto position = window->outer_position();
    auto size = window->outer_size();
    if (!position || !size)
        return std::nullopt;
    return WindowRect { static_cast<double>(position->x), static_cast<double>(position->y),
        static_cast<double>(size->width), static_cast<double>(size->height) };
}

} // namespace zelvo
