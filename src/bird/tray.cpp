/*
 * Builds the tray's menu and picture from the settings and the mood. Menu items carry only an id,
 * such as "size:112", so the ids here must match those that register_menu_actions registers.
 * Nothing is edited in place: after a change, refresh_tray builds the menu and the picture anew
 * and hands them to the tray.
 */
#include "bird/tray.hpp"

#include "app/jobs.hpp"
#include "app/mood.hpp"
#include "os/clock.hpp"
#include "os/glib_handles.hpp"
#include "panel/panel_window.hpp"

#include <algorithm>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <span>
#include <string>

namespace zelvo {

namespace {

#include "bird/tray_art.inc"

// An unknown colorway gets the blue picture, though colour_menu_items then checks no item.
std::span<unsigned char const> tray_art(std::string_view colorway)
{
    if (colorway == "rose")
        return tray_rose_png;
    if (colorway == "green")
        return tray_green_png;
    return tray_blue_png;
}

} // namespace

std::vector<shell::MenuEntry> colour_menu_items(std::string_view colorway)
{
    std::vector<shell::MenuEntry> items;
    for (std::string name : { "blue", "green", "rose" }) {
        std::string label = name;
        // Works because the names above are lower-case ASCII: 'b' - 'a' + 'A' is 'B'. The id keeps
        // the lower-case name, which set_colorway receives.
        label[0] = static_cast<char>(label[0] - 'a' + 'A');
        items.push_back(shell::check_item("colour:" + name, label, name == colorway));
    }
    return items;
}

std::vector<shell::MenuEntry> size_menu_items(int64_t mascot_size)
{
    std::vector<shell::MenuEntry> items;
    // A size outside this list, such as 150, leaves every item unchecked.
    for (int64_t size : { 84, 112, 168, 300, 420 })
        items.push_back(shell::check_item(
            "size:" + std::to_string(size), std::to_string(size) + " px", size == mascot_size));
    return items;
}

std::expected<shell::Menu, std::string> build_tray_menu(shell::App const&, Shared const& shared)
{
    auto const& settings = shared.store.settings;
    // Compared with the clock, not with zero, so a deadline that has passed offers hiding again
    // even before the delayed job has cleared it.
    bool const hidden_for_a_time = shared.part<Mood>().hidden_until > now_ms();
    return shell::Menu {
        shell::menu_item("open", "Open Zelvo"),
        shell::menu_item("movements", "Animation test"),
        shell::menu_item("fetch", "Fetch now"),
        shell::menu_item("import", "Import deliverables"),
        hidden_for_a_time ? shell::menu_item("show-now", "Show Zelvo now")
                          : shell::menu_item("hide-hour", "Hide for 1 hour"),
        shell::menu_separator(),
        shell::submenu("Colour", colour_menu_items(settings.colorway)),
        shell::submenu("Bird size", size_menu_items(settings.mascot_size)),
        shell::check_item("presentation", "Presentation mode (hide Zelvo)", settings.presentation),
        shell::check_item("capture", "Allow screenshots of Zelvo", settings.allow_capture),
        shell::menu_item("reset-position", "Reset avatar position"),
        shell::menu_separator(),
        shell::menu_item("quit", "Quit Zelvo"),
    };
}

std::optional<shell::Image> tray_icon_for(std::string_view colorway)
{
    auto const png = tray_art(colorway);
    GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
    // The close must come before the picture is fetched: it ends the stream and reports PNG data
    // that is cut short.
    if (!loader || !gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), nullptr)
        || !gdk_pixbuf_loader_close(loader.get(), nullptr))
        return std::nullopt;
    // Borrowed from the loader, so it is not released here, and its pixels must be copied out
    // before the loader goes.
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    // The copy below relies on exactly this layout: four channels of 8 bits, 4 bytes a pixel.
    if (!pixbuf || !gdk_pixbuf_get_has_alpha(pixbuf) || gdk_pixbuf_get_n_channels(pixbuf) != 4
        || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8)
        return std::nullopt;
    auto const width = static_cast<uint32_t>(gdk_pixbuf_get_width(pixbuf));
    auto const height = static_cast<uint32_t>(gdk_pixbuf_get_height(pixbuf));
    auto const stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
    guint8 const* pixels = gdk_pixbuf_read_pixels(pixbuf);
    shell::Image image { width, height, std::vector<uint8_t>(std::size_t(width) * height * 4) };
    // Rows in the pixbuf may be padded up to stride, while the image is packed. At a width of 64,
    // each row copies 256 bytes and row 2 lands at offset 512.
    for (uint32_t y = 0; y < height; ++y)
        std::copy_n(
            pixels + y * stride, std::size_t(width) * 4, image.rgba.begin() + std::ptrdiff_t(y) * width * 4);
    return image;
}

void refresh_tray(shell::App const& app, Shared const& shared)
{
    // Without a tray there is nothing to refresh, so callers need not check.
    auto tray = app.tray(tray_id);
    if (!tray)
        return;
    // A tray that refuses keeps what it shows; the next change tries again.
    if (auto menu = build_tray_menu(app, shared))
        (void)tray->set_menu(std::move(*menu));
    if (auto icon = tray_icon_for(shared.store.settings.colorway))
        (void)tray->set_icon(std::move(*icon));
}

void on_tray_click(shell::App const& app, shell::TrayEvent const& event)
{
    // get_if gives null for events that are not clicks. Press and release are told apart by state,
    // so taking only the release toggles the panel once per click.
    auto const* click = std::get_if<shell::TrayClick>(&event);
    if (!click || click->button != shell::MouseButton::left || click->state != shell::ButtonState::up)
        return;
    // Handed to the pool so that the event handler returns without waiting for the panel.
    spawn_on_blocking_pool(app, toggle_panel_job);
}

} // namespace zelvo
