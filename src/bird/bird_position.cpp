/*
 * Works out where the bird window may stand and carries its place between the settings, the
 * displays and the window itself. A position is the window's corner, but the display it belongs to
 * is mostly chosen by the centre of the painted bird, so bird_centre and bird_display feed nearly
 * every rule and window_limits turns the chosen display into bounds. At start
 * avatar_start_position picks a stored or default corner and passes it to avatar_home_position,
 * which may swap it for a place remembered per display and ends in clamp_to_work_area.
 * remember_avatar_position writes the settings these functions read, and reset_avatar_position
 * clears them.
 */
#include "bird/bird_position.hpp"

#include "bird/bird_update.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace zelvo {

namespace {

// The painted bird stands this far inside the window's top-left corner, in
// logical pixels; the window is this much wider and higher than the bird.
constexpr double bird_left = 40;
constexpr double bird_top = 36;
// The left and top offsets are part of these margins: 88 - 40 leaves 48 logical pixels to the
// right of the bird, and 58 - 36 leaves 22 below it.
constexpr double margin_width = 88;
constexpr double margin_height = 58;
constexpr double snap_distance = 64;

struct Limits {
    double left;
    double right;
    double top;
    double bottom;
};

// The limits apply to the window's corner, not to the bird, so the transparent margin may hang
// over the edge. With a work area from 0 to 1920, scale 1 and size 100, left is -40 and right is
// 1780, where the bird itself spans 1820 to 1920.
Limits window_limits(Monitor const& m, double size)
{
    double const s = m.scale;
    return { m.x - bird_left * s, m.x + m.width - (size + bird_left) * s, m.y - bird_top * s,
        m.y + m.height - (size + bird_top) * s };
}

// Halves away from zero, as std::round does.
Point rounded(Point p)
{
    return { std::round(p.x), std::round(p.y) };
}

// A stored position a window can never take (beyond the 32-bit range of
// window coordinates) is damaged; the bird then starts in its corner.
bool usable(Point p)
{
    auto fits = [](double v) {
        return std::isfinite(v) && v >= std::numeric_limits<int32_t>::min()
            && v <= std::numeric_limits<int32_t>::max();
    };
    return fits(p.x) && fits(p.y);
}

// The key is the display id as decimal text, the same form remember_avatar_position writes. A
// damaged entry counts as a missing one, so the caller falls back to the place it already has.
std::optional<Point> remembered_on(Settings const& settings, Monitor const& monitor)
{
    auto found = settings.avatar_positions.find(std::to_string(monitor.id));
    if (found == settings.avatar_positions.end() || !usable(found->second))
        return std::nullopt;
    return found->second;
}

} // namespace

std::optional<Monitor> display_containing(std::vector<Monitor> const& monitors, Point p)
{
    for (auto const& m : monitors)
        if (m.x <= p.x && p.x < m.x + m.width && m.y <= p.y && p.y < m.y + m.height)
            return m;
    return std::nullopt;
}

int32_t window_coordinate(double value)
{
    // Converting a NaN to an integer is undefined and clamping would not remove it, so it is
    // caught first.
    if (std::isnan(value))
        return 0;
    // Clamping happens while the value is still a double, because a cast of an out-of-range value
    // is undefined. -3.7 becomes -3.
    return static_cast<int32_t>(
        std::clamp(std::trunc(value), static_cast<double>(std::numeric_limits<int32_t>::min()),
            static_cast<double>(std::numeric_limits<int32_t>::max())));
}

shell::PhysicalPosition window_position(Point p)
{
    return { window_coordinate(p.x), window_coordinate(p.y) };
}

uint32_t window_length(double value)
{
    if (std::isnan(value) || value <= 0)
        return 0;
    return static_cast<uint32_t>(
        std::min(std::trunc(value), static_cast<double>(std::numeric_limits<uint32_t>::max())));
}

shell::PhysicalSize avatar_window_size(int64_t mascot_size, double scale)
{
    double const n = static_cast<double>(mascot_size);
    return { window_length((margin_width + n) * scale), window_length((margin_height + n) * scale) };
}

// With size 100 and scale 2 the centre lies (40 + 50) * 2 = 180 to the right of the corner and (36
// + 50) * 2 = 172 below it.
Point bird_centre(Settings const& settings, std::vector<Monitor> const& monitors, Point window)
{
    auto under = monitor_at(monitors, window);
    double const s = under ? under->scale : 1.0;
    double const half = static_cast<double>(settings.mascot_size) / 2;
    return { window.x + (bird_left + half) * s, window.y + (bird_top + half) * s };
}

// Undoes bird_centre only when both use the same scale: this one asks the display under the
// centre, the other the display under the corner, and these differ when the window straddles
// displays of unequal scale.
Point window_for_centre(Settings const& settings, std::vector<Monitor> const& monitors, Point centre)
{
    auto under = monitor_at(monitors, centre);
    double const s = under ? under->scale : 1.0;
    double const half = static_cast<double>(settings.mascot_size) / 2;
    return { centre.x - (bird_left + half) * s, centre.y - (bird_top + half) * s };
}

std::optional<Monitor> bird_display(
    Settings const& settings, std::vector<Monitor> const& monitors, Point window)
{
    return monitor_at(monitors, bird_centre(settings, monitors, window));
}

Point clamp_to_work_area(Settings const& settings, std::vector<Monitor> const& monitors, Point window)
{
    // The display follows the bird's centre, so a corner that reaches onto a neighbouring display
    // does not pull the bird over to it.
    auto display = bird_display(settings, monitors, window);
    if (!display)
        return window;
    auto const limits = window_limits(*display, static_cast<double>(settings.mascot_size));
    // min after max: a work area smaller than the bird gives the right or bottom limit.
    return rounded({ std::min(std::max(window.x, limits.left), limits.right),
        std::min(std::max(window.y, limits.top), limits.bottom) });
}

Point snap_to_edges(Settings const& settings, std::vector<Monitor> const& monitors, Point window)
{
    auto display = bird_display(settings, monitors, window);
    if (!display)
        return window;
    auto const limits = window_limits(*display, static_cast<double>(settings.mascot_size));
    // The reach grows with the scale: 64 * 1.5 = 96 physical pixels. The comparisons are strict,
    // so a window exactly that far away stays put.
    double const reach = snap_distance * display->scale;
    Point p = window;
    // A window already beyond an edge gives a negative distance and is brought back too, so
    // snapping also keeps the bird on the work area. When both edges are in reach, the left one
    // wins, and likewise the top one below.
    if (p.x - limits.left < reach)
        p.x = limits.left;
    else if (limits.right - p.x < reach)
        p.x = limits.right;
    if (p.y - limits.top < reach)
        p.y = limits.top;
    else if (limits.bottom - p.y < reach)
        p.y = limits.bottom;
    return rounded(p);
}

Point default_avatar_position(shell::App const& app, Settings const& settings)
{
    auto primary = app.primary_monitor();
    // A failed query and a missing primary display are treated alike.
    if (!primary || !*primary)
        return { 100, 100 };
    auto const& area = (*primary)->work_area;
    double const scale = usable_scale((*primary)->scale);
    double const size = static_cast<double>(settings.mascot_size);
    // On a 1920 by 1040 area at the origin, with scale 1 and size 100, the corner is (1720, 870);
    // the 188 by 158 window then ends at (1908, 1028), 12 short of each edge.
    return { area.x + static_cast<double>(area.width) - (size + 100) * scale,
        area.y + static_cast<double>(area.height) - (size + 70) * scale };
}

Point avatar_home_position(Settings const& settings, std::vector<Monitor> const& monitors, Point window)
{
    if (monitors.empty())
        return window;
    std::optional<Monitor> placed_on;
    // If the display used last is not attached, placed_on stays empty and a bird standing on
    // another display is left there. Once it is attached again, the bird returns to the place
    // remembered for it.
    if (settings.avatar_display)
        for (auto const& m : monitors)
            if (static_cast<int64_t>(m.id) == *settings.avatar_display) {
                placed_on = m;
                break;
            }
    Point chosen = window;
    Point const centre = bird_centre(settings, monitors, window);
    if (auto inside = display_containing(monitors, centre)) {
        if (placed_on && inside->id != placed_on->id)
            chosen = remembered_on(settings, *placed_on).value_or(window);
    } else if (auto nearest = monitor_at(monitors, centre)) {
        // The centre is on no display, for example after one was unplugged, so the place
        // remembered for the display monitor_at settles on is taken, or else the current one,
        // which the clamp below pulls in.
        chosen = remembered_on(settings, *nearest).value_or(window);
    }
    return clamp_to_work_area(settings, monitors, chosen);
}

Point avatar_start_position(
    shell::App const& app, Settings const& settings, std::vector<Monitor> const& monitors)
{
    Point const start = settings.avatar_pos && usable(*settings.avatar_pos)
        ? *settings.avatar_pos
        : default_avatar_position(app, settings);
    return avatar_home_position(settings, monitors, start);
}

void remember_avatar_position(Store& store, std::vector<Monitor> const& monitors, Point window)
{
    auto& settings = store.settings;
    if (auto display = bird_display(settings, monitors, window)) {
        settings.avatar_positions[std::to_string(display->id)] = window;
        settings.avatar_display = static_cast<int64_t>(display->id);
    }
    // Kept even when no display was found, since avatar_start_position begins from this value.
    settings.avatar_pos = window;
    save_state(store);
}

void reset_avatar_position(shell::App const& app, Shared& shared)
{
    auto& settings = shared.store.settings;
    settings.avatar_positions.clear();
    settings.avatar_display.reset();
    settings.avatar_pos.reset();
    // The emptied settings are saved before the move, so the places stay forgotten even if the
    // window is absent or refuses to move.
    save_state(shared.store);
    Point const home
        = clamp_to_work_area(settings, list_monitors(app), default_avatar_position(app, settings));
    if (auto window = app.window(avatar_label))
        (void)window->set_position(window_position(home)); // a refused move leaves the bird where it is
    // The bird may have changed displays, so whether a full-screen window covers it must be
    // decided again.
    update_fullscreen_cover(app, shared);
}

} // namespace zelvo
