/*
 * Supplies the tray's menu and its icon, a filled circle computed pixel by pixel in the chosen
 * colour, and answers clicks on it. A click only queues the panel's toggle on the blocking pool,
 * so the handler itself does not wait for it.
 */
#include "avatar/tray.hpp"

#include "app/jobs.hpp"
#include "panel/panel_window.hpp"

#include <cmath>

namespace zelvo {

namespace {

constexpr uint32_t icon_size = 64;

shell::Rgba colourway_colour(std::string_view colorway)
{
    if (colorway == "rose")
        return { 0xE0, 0x4F, 0x7A, 0xFF };
    if (colorway == "green")
        return { 0x2E, 0xA0, 0x5C, 0xFF };
    // Serves "blue" and every unknown name alike, so there is always a colour to draw with.
    return { 0x3A, 0x7B, 0xD5, 0xFF };
}

} // namespace

std::expected<shell::Menu, std::string> build_tray_menu(shell::App const&, Shared const&)
{
    return shell::Menu { shell::menu_item("open", "Open Zelvo"), shell::menu_separator(),
        shell::menu_item("quit", "Quit Zelvo") };
}

std::optional<shell::Image> tray_icon_for(std::string_view colorway)
{
    shell::Rgba const colour = colourway_colour(colorway);
    shell::Image image { icon_size, icon_size, std::vector<uint8_t>(icon_size * icon_size * 4) };
    double const centre = icon_size / 2.0;
    // Two pixels are left free at each side: with a size of 64 the centre is 32 and the radius 30.
    double const radius = icon_size / 2.0 - 2;
    for (uint32_t y = 0; y < icon_size; ++y) {
        for (uint32_t x = 0; x < icon_size; ++x) {
            // Measured from the middle of the pixel, hence the added half. At distance 30 the
            // cover is 0.5 and alpha 128; up to 29.5 it is full, from 30.5 on nothing.
            double const distance = std::hypot(x + 0.5 - centre, y + 0.5 - centre);
            // One pixel of soft edge keeps the circle from looking jagged.
            double const cover = std::clamp(radius + 0.5 - distance, 0.0, 1.0);
            uint8_t* pixel = &image.rgba[(y * icon_size + x) * 4];
            pixel[0] = colour.red;
            pixel[1] = colour.green;
            pixel[2] = colour.blue;
            pixel[3] = static_cast<uint8_t>(std::lround(cover * colour.alpha));
        }
    }
    return image;
}

void on_tray_click(shell::App const& app, shell::TrayEvent const& event)
{
    auto const* click = std::get_if<shell::TrayClick>(&event);
    // Acting on the release alone makes a press and its release toggle the panel once, not twice.
    if (!click || click->button != shell::MouseButton::left || click->state != shell::ButtonState::up)
        return;
    spawn_on_blocking_pool(app, toggle_panel_job);
}

} // namespace zelvo
