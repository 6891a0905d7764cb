// Kept apart: Xlib's macros (None, Status, ...) clash with GoogleTest.
#include "panel_x11.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cstdlib>
#include <gdk-pixbuf/gdk-pixbuf.h>

namespace zelvo::test {

namespace {

// Answers questions about the X screen, opening a fresh connection for each call and closing it on
// return. The connection swaps in a handler that discards protocol errors, so a window that
// vanishes midway shows up as a failed call and not as the end of the process. The search by title
// walks the window tree down from the root, while the other functions ask about the root window or
// the focus directly. Without a display the results are an empty list, false or 0.
int ignore_error(Display*, XErrorEvent*)
{
    return 0;
}

// Windows come and go while the tree is read; Xlib's default handler would end the test.
struct Connection {
    Display* display { XOpenDisplay(std::getenv("DISPLAY")) };
    XErrorHandler previous { XSetErrorHandler(ignore_error) };
    ~Connection()
    {
        // The sync makes the server answer everything outstanding, so late errors still meet the
        // ignoring handler; the handler is process-wide and the former one comes back only
        // afterwards.
        if (display) {
            XSync(display, False);
            XCloseDisplay(display);
        }
        XSetErrorHandler(previous);
    }
};

// Tests the window itself, then its children, adding matches to `found`. A window with no title or
// another title is still searched, since a frame may hold the client.
void collect(
    Display* display, Window window, std::string const& title, int depth, std::vector<ClientWindow>& found)
{
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name) {
        bool const same = title == name;
        XFree(name);
        XWindowAttributes attributes;
        int x = 0;
        int y = 0;
        Window child = 0;
        // The attributes give a position relative to the parent, so the window's own 0,0 is
        // translated to root coordinates instead.
        if (same && XGetWindowAttributes(display, window, &attributes)
            && XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child))
            found.push_back(
                { window, x, y, attributes.width, attributes.height, attributes.map_state == IsViewable });
        if (same)
            return;
    }
    if (depth == 0)
        return;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return;
    for (unsigned i = 0; i < count; ++i)
        collect(display, children[i], title, depth - 1, found);
    if (children)
        XFree(children);
}

} // namespace

std::vector<ClientWindow> client_windows_named(std::string const& title)
{
    std::vector<ClientWindow> found;
    Connection x;
    if (x.display)
        collect(x.display, DefaultRootWindow(x.display), title, 3, found);
    return found;
}

bool window_manager_running()
{
    Connection x;
    if (!x.display)
        return false;
    Atom check = XInternAtom(x.display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // A property that is not set also returns Success, but with no items, so the item count
    // decides.
    bool found = XGetWindowProperty(x.display, DefaultRootWindow(x.display), check, 0, 1, False, XA_WINDOW,
                     &type, &format, &items, &after, &data)
            == Success
        && items == 1;
    if (data)
        XFree(data);
    return found;
}

unsigned long focused_window()
{
    Connection x;
    if (!x.display)
        return 0;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(x.display, &focus, &revert);
    // PointerRoot is a focus mode and not a window, so it is reported as no focus.
    return focus == PointerRoot ? 0 : focus;
}

bool save_screenshot(std::filesystem::path const& file)
{
    Connection x;
    if (!x.display)
        return false;
    Window root = DefaultRootWindow(x.display);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(x.display, root, &attributes))
        return false;
    XImage* image = XGetImage(x.display, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image)
        return false;
    GdkPixbuf* picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, attributes.width, attributes.height);
    guchar* pixels = gdk_pixbuf_get_pixels(picture);
    int const stride = gdk_pixbuf_get_rowstride(picture);
    for (int y = 0; y < attributes.height; ++y)
        for (int x_ = 0; x_ < attributes.width; ++x_) {
            unsigned long pixel = XGetPixel(image, x_, y);
            // Rows may be padded, so the row start comes from the stride, not from width * 3. A
            // pixel 0x1d262c is stored as 0x1d, 0x26, 0x2c.
            guchar* out = pixels + y * stride + x_ * 3;
            out[0] = static_cast<guchar>((pixel >> 16) & 0xff);
            out[1] = static_cast<guchar>((pixel >> 8) & 0xff);
            out[2] = static_cast<guchar>(pixel & 0xff);
        }
    XDestroyImage(image);
    bool saved = gdk_pixbuf_save(picture, file.c_str(), "png", nullptr, nullptr);
    g_object_unref(picture);
    return saved;
}

} // namespace zelvo::test
