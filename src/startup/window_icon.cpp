/*
 * Decodes an image file with gdk-pixbuf and repacks it as RGBA rows without padding, or returns a
 * text saying which step failed.
 */
#include "startup/window_icon.hpp"

#include "os/glib_handles.hpp"

#include <cstring>
#include <gdk-pixbuf/gdk-pixbuf.h>

namespace zelvo {

std::expected<shell::Image, std::string> load_window_icon(std::filesystem::path const& file)
{
    GError* raw_error = nullptr;
    GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_file(file.c_str(), &raw_error));
    GErrorPtr error(raw_error);
    if (!pixbuf)
        return std::unexpected(error ? std::string(error->message) : "the icon cannot be read");
    if (gdk_pixbuf_get_colorspace(pixbuf.get()) != GDK_COLORSPACE_RGB
        || gdk_pixbuf_get_bits_per_sample(pixbuf.get()) != 8)
        return std::unexpected(std::string("the icon is not 8-bit RGB"));
    // The copy below takes four bytes per pixel, so an image without alpha gets a channel first;
    // FALSE means no colour is turned transparent.
    if (!gdk_pixbuf_get_has_alpha(pixbuf.get())) {
        // The new pixbuf is made before reset lets go of the old one it is copied from.
        pixbuf.reset(gdk_pixbuf_add_alpha(pixbuf.get(), FALSE, 0, 0, 0));
        if (!pixbuf)
            return std::unexpected(std::string("the icon cannot be given an alpha channel"));
    }
    auto width = static_cast<uint32_t>(gdk_pixbuf_get_width(pixbuf.get()));
    auto height = static_cast<uint32_t>(gdk_pixbuf_get_height(pixbuf.get()));
    auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf.get()));
    guint8 const* pixels = gdk_pixbuf_read_pixels(pixbuf.get());
    // A row 3 pixels wide takes 12 bytes here, whatever the pixbuf's stride.
    shell::Image image { width, height, std::vector<uint8_t>(std::size_t { width } * height * 4) };
    // Rows are padded to the stride, except that the last one may stop at its pixels.
    for (uint32_t row = 0; row < height; ++row)
        std::memcpy(image.rgba.data() + std::size_t { row } * width * 4, pixels + row * stride,
            std::size_t { width } * 4);
    return image;
}

} // namespace zelvo
