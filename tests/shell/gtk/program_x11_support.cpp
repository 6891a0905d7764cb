// Kept apart: Xlib's macros (None, Status, ...) clash with GoogleTest.
#include "program_x11.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cstdlib>
#include <functional>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <string_view>

namespace zelvo::test {

namespace {

// Finds windows by title, asks them to close, grabs a shortcut, tells where the focus and the
// pointer are, and reads the screen as a digest or a PNG. Each public function makes its own
// Connection, which silences protocol errors for the whole process while it lives, so a vanished
// window becomes a failed call. Most close it on return; the shortcut grab hands it to the caller,
// because the grab lasts only as long as the connection. Focus is resolved by climbing from the
// focused window to the root, the pointer by descending from the root.
int ignore_error(Display*, XErrorEvent*)
{
    return 0;
}

// Xlib passes an error handler no user data, so the result of the grab has to travel through a
// variable at file scope. It is reset before each grab.
bool s_grab_failed = false;

int note_error(Display*, XErrorEvent*)
{
    s_grab_failed = true;
    return 0;
}

// A window of the program may be destroyed between the listing and the
// question about it; Xlib's default handler would then end the test process.
struct Connection {
    Display* display { XOpenDisplay(std::getenv("DISPLAY")) };
    XErrorHandler previous { XSetErrorHandler(ignore_error) };
    ~Connection()
    {
        // Syncing first brings in errors still on their way while the ignoring handler is
        // installed; after the restore they would reach the former handler. With no display there
        // is nothing to close, but the handler is still put back.
        if (display) {
            XSync(display, False);
            XCloseDisplay(display);
        }
        XSetErrorHandler(previous);
    }
};

// Searches depth first and stops at `depth` levels below the starting window. Started at the root
// with 3, it reaches root, frame, inner frame and client; the windows at depth 0 are still tested
// by title, but their children are not listed.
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
        if (same && XGetWindowAttributes(display, window, &attributes)
            && XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child))
            found.push_back(
                { window, x, y, attributes.width, attributes.height, attributes.map_state == IsViewable });
        // A match ends this branch even when its attributes could not be read, so windows inside a
        // matching one are never listed as well.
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

// Looks only at direct children of the root. A client that a window manager has put inside a frame
// is no longer one of them; client_windows_named searches deeper for that case.
std::vector<TopLevel> top_levels_named(std::string const& title)
{
    std::vector<TopLevel> found;
    Connection x;
    if (!x.display)
        return found;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x.display, DefaultRootWindow(x.display), &root, &parent, &children, &count))
        return found;
    for (unsigned i = 0; i < count; ++i) {
        char* name = nullptr;
        if (!XFetchName(x.display, children[i], &name) || !name)
            continue;
        bool same = title == name;
        XFree(name);
        XWindowAttributes attributes;
        if (!same || !XGetWindowAttributes(x.display, children[i], &attributes))
            continue;
        found.push_back(
            { children[i], attributes.width, attributes.height, attributes.map_state == IsViewable });
    }
    if (children)
        XFree(children);
    return found;
}

bool request_close(unsigned long window)
{
    Connection x;
    if (!x.display)
        return false;
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(x.display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x.display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window. A true result means that the request was sent, not that the window has closed.
    bool sent = XSendEvent(x.display, window, False, NoEventMask, &event) != 0;
    XFlush(x.display);
    return sent;
}

std::shared_ptr<void> hold_ctrl_alt_key(std::string const& key)
{
    // The returned handle owns this connection. When its last copy goes, the connection closes and
    // the server drops the grab; each early return of null closes it at once.
    auto x = std::make_shared<Connection>();
    if (!x->display)
        return nullptr;
    KeySym symbol = XStringToKeysym(key.c_str());
    KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(x->display, symbol);
    // An unknown key name gives NoSymbol, and a symbol missing from the keyboard map gives code 0;
    // neither can be grabbed.
    if (code == 0)
        return nullptr;
    s_grab_failed = false;
    XSetErrorHandler(note_error);
    XGrabKey(x->display, code, ControlMask | Mod1Mask, DefaultRootWindow(x->display), False, GrabModeAsync,
        GrabModeAsync);
    // XGrabKey returns before the server has answered. A refusal, such as another client already
    // holding the same combination, arrives as an error during this sync, so the flag is
    // meaningful only after it and note_error must stay installed until then.
    XSync(x->display, False);
    XSetErrorHandler(ignore_error);
    if (s_grab_failed)
        return nullptr;
    return x;
}

std::vector<ClientWindow> client_windows_named(std::string const& title)
{
    std::vector<ClientWindow> found;
    Connection x;
    if (x.display)
        collect(x.display, DefaultRootWindow(x.display), title, 3, found);
    return found;
}

bool holds_input_focus(unsigned long window)
{
    Connection x;
    if (!x.display)
        return false;
    Window at = 0;
    int revert = 0;
    XGetInputFocus(x.display, &at, &revert);
    // Climbs from the focused window through its parents, so focus on a nested child counts for
    // `window` too. None and PointerRoot name no real window, and the climb ends without a match
    // at the root.
    while (at != None && at != PointerRoot) {
        if (at == window)
            return true;
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(x.display, at, &root, &parent, &children, &count))
            return false;
        if (children)
            XFree(children);
        if (at == root)
            return false;
        at = parent;
    }
    return false;
}

bool under_pointer(unsigned long window)
{
    Connection x;
    if (!x.display)
        return false;
    Window at = DefaultRootWindow(x.display);
    // Each round asks which child of `at` holds the pointer and steps into it. For a client inside
    // a frame, the first round yields the frame and the second the client. Eight rounds bound the
    // descent, and a window without such a child ends it early.
    for (int depth = 0; depth < 8; ++depth) {
        Window root = 0;
        Window child = 0;
        int root_x = 0;
        int root_y = 0;
        int x_ = 0;
        int y = 0;
        unsigned mask = 0;
        if (!XQueryPointer(x.display, at, &root, &child, &root_x, &root_y, &x_, &y, &mask) || child == None)
            return false;
        if (child == window)
            return true;
        at = child;
    }
    return false;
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
    // Only one item of type WINDOW counts: a property that is absent or of another type still
    // returns Success, but with zero items.
    bool found = XGetWindowProperty(x.display, DefaultRootWindow(x.display), check, 0, 1, False, XA_WINDOW,
                     &type, &format, &items, &after, &data)
            == Success
        && items == 1;
    if (data)
        XFree(data);
    return found;
}

std::optional<std::size_t> screen_digest(ClientWindow const& area)
{
    Connection x;
    if (!x.display || area.width <= 0 || area.height <= 0)
        return std::nullopt;
    // The area must lie wholly on the screen, or the server refuses the request and the result is
    // null. Reading from the root gives what is displayed there, including other windows that
    // cover the area.
    XImage* image = XGetImage(x.display, DefaultRootWindow(x.display), area.x, area.y,
        static_cast<unsigned>(area.width), static_cast<unsigned>(area.height), AllPlanes, ZPixmap);
    if (!image)
        return std::nullopt;
    // Hashes the raw rows, including any padding at their ends, and has to run before the image
    // that owns the bytes is destroyed.
    std::size_t const digest = std::hash<std::string_view> {}(
        std::string_view(image->data, static_cast<std::size_t>(image->bytes_per_line) * image->height));
    XDestroyImage(image);
    return digest;
}

bool save_screenshot(std::filesystem::path const& file, std::vector<ClientWindow> const& outlines)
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
            guchar* out = pixels + y * stride + x_ * 3;
            out[0] = static_cast<guchar>((pixel >> 16) & 0xff);
            out[1] = static_cast<guchar>((pixel >> 8) & 0xff);
            out[2] = static_cast<guchar>(pixel & 0xff);
        }
    XDestroyImage(image);
    // Paints one red pixel into the picture, not onto the screen. Points outside are dropped, so
    // an outline may hang over the edge of the screen.
    auto const mark = [&](int x_, int y) {
        if (x_ < 0 || y < 0 || x_ >= attributes.width || y >= attributes.height)
            return;
        guchar* out = pixels + y * stride + x_ * 3;
        out[0] = 0xff;
        out[1] = 0;
        out[2] = 0;
    };
    for (auto const& box : outlines)
        for (int edge = 0; edge < 2; ++edge) {
            // Two passes make the outline two pixels thick, growing inwards. A box at x 10 with
            // width 100 gets columns 10 and 109 first, then 11 and 108.
            for (int x_ = box.x; x_ < box.x + box.width; ++x_) {
                mark(x_, box.y + edge);
                mark(x_, box.y + box.height - 1 - edge);
            }
            for (int y = box.y; y < box.y + box.height; ++y) {
                mark(box.x + edge, y);
                mark(box.x + box.width - 1 - edge, y);
            }
        }
    bool saved = gdk_pixbuf_save(picture, file.c_str(), "png", nullptr, nullptr);
    g_object_unref(picture);
    return saved;
}

} // namespace zelvo::test
