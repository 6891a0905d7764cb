/*
 * Works out the panel's rectangle from the bird's, without touching a window. The bird's centre
 * picks the display, the wanted size is fitted to that display, and a side is chosen: left, then
 * right, then above or below. The result is clamped to the work area, and the helpers turn doubles
 * into the shell's integers.
 */
#include "panel/panel_placement.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zelvo {

namespace {

// Between the bird's centre and the panel, and above or below it, logical pixels.
constexpr double side_gap = 40;
constexpr double vertical_gap = 50;

template<typename T> T held(double value)
{
    // NaN passes through std::clamp unchanged, and casting it to an integer is undefined.
    if (std::isnan(value))
        return 0;
    return static_cast<T>(std::clamp(value, static_cast<double>(std::numeric_limits<T>::min()),
        static_cast<double>(std::numeric_limits<T>::max())));
}

} // namespace

int32_t truncated_coordinate(double value)
{
    return held<int32_t>(std::trunc(value));
}

int32_t rounded_coordinate(double value)
{
    return held<int32_t>(std::round(value));
}

uint32_t truncated_length(double value)
{
    return held<uint32_t>(std::trunc(value));
}

std::optional<PanelPlacement> panel_placement(WindowRect const& bird, std::vector<Monitor> const& monitors,
    int64_t mascot_size, std::optional<PanelSize> const& panel_size, bool maximized)
{
    // The display under the window's corner gives the scale for finding the centre; the one under
    // the centre then rules the rest.
    auto const home = monitor_at(monitors, { bird.x, bird.y });
    double const s = home ? home->scale : 1.0;
    double const n = static_cast<double>(mascot_size);
    double const cx = bird.x + (40 + 0.5 * n) * s;
    double const cy = bird.y + (36 + 0.5 * n) * s;
    auto const found = monitor_at(monitors, { cx, cy });
    if (!found)
        return std::nullopt;
    Monitor const& m = *found;

    if (maximized)
        return PanelPlacement { .maximized = true,
            .x = m.x,
            .y = m.y,
            .size = { truncated_length(m.width), truncated_length(m.height) },
            .min_size = std::nullopt };

    double const k = m.scale;
    double const wanted_width
        = (panel_size ? static_cast<double>(panel_size->width) : panel_default_width) * k;
    double const wanted_height
        = (panel_size ? static_cast<double>(panel_size->height) : panel_default_height) * k;
    // The minimum is itself cut to the display: a wanted 300 at scale 1 becomes 340, but 320 on a
    // work area 320 wide.
    double const width = std::min(m.width, std::max(std::min(panel_min_width * k, m.width), wanted_width));
    double const height
        = std::min(m.height, std::max(std::min(panel_min_height * k, m.height), wanted_height));

    double const gap = side_gap * k;
    // At scale 1 with the centre at 1100 and a width of 380, the left edge lands at 680.
    double px = cx - gap - width; // left of the bird
    if (px < m.x)
        px = cx + gap; // right of it
    double py = 0;
    if (px + width > m.x + m.width) {
        // Room on neither side: centred on the bird, above it, else below it.
        px = cx - 0.5 * width;
        py = cy - vertical_gap * k - height;
        if (py < m.y)
            py = cy + vertical_gap * k;
    } else {
        py = cy + gap - height; // the lower edge that far below the bird's centre
    }
    // The size was already cut to the display, so the upper bound cannot fall below the display's
    // own edge.
    px = std::min(std::max(px, m.x), m.x + m.width - width);
    py = std::min(std::max(py, m.y), m.y + m.height - height);

    return PanelPlacement { .maximized = false,
        .x = px,
        .y = py,
        .size = { truncated_length(width), truncated_length(height) },
        .min_size = shell::PhysicalSize { truncated_length(std::min(panel_min_width * k, width)),
            truncated_length(std::min(panel_min_height * k, height)) } };
}

} // namespace zelvo
