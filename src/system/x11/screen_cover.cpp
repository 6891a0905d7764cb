/*
 * Reduces monitors and windows to one line by pure geometry, with no X calls. Each window adds the
 * monitors it covers to a set, and the size of that set picks the form of the line.
 */
#include "system/x11/screen_cover.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <set>
#include <string>

namespace zelvo::x11 {

namespace {

bool inside(ScreenRect const& inner, ScreenRect const& outer)
{
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width
        && inner.y + inner.height <= outer.y + outer.height;
}

std::optional<std::size_t> monitor_at_centre(std::vector<ScreenRect> const& monitors, ScreenRect const& rect)
{
    int64_t cx = rect.x + rect.width / 2;
    int64_t cy = rect.y + rect.height / 2;
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        auto const& m = monitors[i];
        // The far edges are excluded, so a centre on the border of two adjoining monitors belongs
        // to one of them.
        if (cx >= m.x && cx < m.x + m.width && cy >= m.y && cy < m.y + m.height)
            return i;
    }
    return std::nullopt;
}

} // namespace

std::string cover_line(std::vector<ScreenRect> const& monitors, std::vector<ShownWindow> const& windows)
{
    // Holds indices, so a monitor covered by two windows counts once.
    std::set<std::size_t> covered;
    for (auto const& window : windows) {
        bool covers_one = false;
        for (std::size_t i = 0; i < monitors.size(); ++i) {
            // A monitor without area could lie inside almost any window.
            if (monitors[i].width > 0 && monitors[i].height > 0 && inside(monitors[i], window.rect)) {
                covered.insert(i);
                covers_one = true;
            }
        }
        if (!covers_one && window.fullscreen_state)
            if (auto at = monitor_at_centre(monitors, window.rect))
                covered.insert(*at);
    }
    if (covered.empty())
        return "none";
    if (covered.size() > 1)
        return "fullscreen all";
    // A 1920x1080 monitor at 1920,0 gives "fullscreen 1920 0 3840 1080".
    auto const& m = monitors[*covered.begin()];
    return "fullscreen " + std::to_string(m.x) + " " + std::to_string(m.y) + " "
        + std::to_string(m.x + m.width) + " " + std::to_string(m.y + m.height);
}

} // namespace zelvo::x11
