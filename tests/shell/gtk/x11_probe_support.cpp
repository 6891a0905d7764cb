// Kept apart: Xlib's macros (None, Status, ...) clash with GoogleTest.
#include "desktop_support.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cstdlib>

namespace zelvo::test {

bool compositor_running(std::string const& display)
{
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection)
        return false;
    // A compositing manager owns this selection for screen 0, so an owner means one is running.
    // False lets the server create the atom if it does not exist yet.
    Atom selection = XInternAtom(connection, "_NET_WM_CM_S0", False);
    bool owned = XGetSelectionOwner(connection, selection) != None;
    XCloseDisplay(connection);
    return owned;
}

} // namespace zelvo::test

namespace zelvo::test {

std::optional<uint32_t> screen_pixel(int x, int y)
{
    char const* display = std::getenv("DISPLAY");
    Display* connection = XOpenDisplay(display);
    if (!connection)
        return std::nullopt;
    // The point must lie on the screen: otherwise the server reports an error, and Xlib's default
    // handler ends the process.
    XImage* image = XGetImage(connection, DefaultRootWindow(connection), x, y, 1, 1, AllPlanes, ZPixmap);
    std::optional<uint32_t> pixel;
    if (image) {
        // The mask keeps the low 24 bits, so unused high bits cannot upset a comparison.
        pixel = static_cast<uint32_t>(XGetPixel(image, 0, 0) & 0xffffff);
        XDestroyImage(image);
    }
    XCloseDisplay(connection);
    return pixel;
}

} // namespace zelvo::test
