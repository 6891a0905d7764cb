/*
 * Answers questions about monitors and the pointer by asking GDK anew on each call; nothing is
 * kept between calls. Each query first goes through display(), so a missing display comes back as
 * an error text. GDK's coordinates are then multiplied by the scale factor of the monitor
 * concerned.
 */
#include "shell/gtk/display.hpp"

#include <algorithm>
#include <gtk/gtk.h>

namespace zelvo::shell::gtk {

namespace {

// At scale 2 a rectangle at 1920,0 of 1280 by 720 becomes 3840,0 of 2560 by 1440. Negative sizes
// become 0, since the cast to unsigned would turn them into huge ones.
PhysicalRect physical(GdkRectangle const& rect, int scale)
{
    return { rect.x * scale, rect.y * scale, static_cast<uint32_t>(std::max(0, rect.width * scale)),
        static_cast<uint32_t>(std::max(0, rect.height * scale)) };
}

Monitor describe(GdkMonitor* monitor)
{
    int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
    GdkRectangle geometry {};
    GdkRectangle work_area {};
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work_area);
    char const* model = gdk_monitor_get_model(monitor);
    return Monitor { model ? model : "", physical(geometry, scale), physical(work_area, scale),
        static_cast<double>(scale) };
}

std::expected<GdkDisplay*, std::string> display()
{
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return std::unexpected(std::string("There is no display"));
    return display;
}

} // namespace

std::expected<std::vector<Monitor>, std::string> list_monitors()
{
    auto open = display();
    if (!open)
        return std::unexpected(open.error());
    std::vector<Monitor> monitors;
    int count = gdk_display_get_n_monitors(*open);
    for (int i = 0; i < count; ++i)
        if (GdkMonitor* monitor = gdk_display_get_monitor(*open, i))
            monitors.push_back(describe(monitor));
    return monitors;
}

std::expected<std::optional<Monitor>, std::string> primary_monitor()
{
    auto open = display();
    if (!open)
        return std::unexpected(open.error());
    // GDK may know no primary monitor; that is an empty optional and not an error.
    GdkMonitor* monitor = gdk_display_get_primary_monitor(*open);
    if (!monitor)
        return std::optional<Monitor>();
    return std::optional<Monitor>(describe(monitor));
}

std::expected<CursorPosition, std::string> cursor_position()
{
    auto open = display();
    if (!open)
        return std::unexpected(open.error());
    GdkSeat* seat = gdk_display_get_default_seat(*open);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer)
        return std::unexpected(std::string("There is no pointer"));
    double x = 0;
    double y = 0;
    gdk_device_get_position_double(pointer, nullptr, &x, &y);
    // The lookup takes GDK's own coordinates, so it has to come before the scaling. With scale 2,
    // x = 700.5 is looked up as 700 and returned as 1401.
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(*open, static_cast<int>(x), static_cast<int>(y));
    double scale = monitor ? std::max(1, gdk_monitor_get_scale_factor(monitor)) : 1;
    return CursorPosition { x * scale, y * scale };
}

} // namespace zelvo::shell::gtk
