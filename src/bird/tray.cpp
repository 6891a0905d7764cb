#include "bird/tray.hpp"

#include "app/jobs.hpp"
#include "os/glib_handles.hpp"
#include "panel/panel_window.hpp"

#include <algorithm>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <span>

namespace zelvo {

namespace {

#include "bird/tray_art.inc"

std::span<unsigned char const> tray_art(std::string_view colorway)
{
    if (colorway == "rose")
        return tray_rose_png;
    if (colorway == "green")
        return tray_green_png;
    return tray_blue_png;
}

} // namespace

std::expected<shell::Menu, std::string> build_tray_menu(shell::App const&, Shared const&)
{
    return shell::Menu { shell::menu_item("open", "Open Zelvo"), shell::menu_separator(),
        shell::menu_item("quit", "Quit Zelvo") };
}

std::optional<shell::Image> tray_icon_for(std::string_view colorway)
{
    auto const png = tray_art(colorway);
    GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (!loader || !gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), nullptr)
        || !gdk_pixbuf_loader_close(loader.get(), nullptr))
        return std::nullopt;
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (!pixbuf || !gdk_pixbuf_get_has_alpha(pixbuf) || gdk_pixbuf_get_n_channels(pixbuf) != 4
        || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8)
        return std::nullopt;
    auto const width = static_cast<uint32_t>(gdk_pixbuf_get_width(pixbuf));
    auto const height = static_cast<uint32_t>(gdk_pixbuf_get_height(pixbuf));
    auto const stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
    guint8 const* pixels = gdk_pixbuf_read_pixels(pixbuf);
    shell::Image image { width, height, std::vector<uint8_t>(std::size_t(width) * height * 4) };
    for (uint32_t y = 0; y < height; ++y)
        std::copy_n(
            pixels + y * stride, std::size_t(width) * 4, image.rgba.begin() + std::ptrdiff_t(y) * width * 4);
    return image;
}

void on_tray_click(shell::App const& app, shell::TrayEvent const& event)
{
    auto const* click = std::get_if<shell::TrayClick>(&event);
    if (!click || click->button != shell::MouseButton::left || click->state != shell::ButtonState::up)
        return;
    spawn_on_blocking_pool(app, toggle_panel_job);
}

} // namespace zelvo
