// Kept apart: Xlib's macros (None, Status, ...) clash with GoogleTest.
#include "program_x11.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cstdlib>

namespace zelvo::test {

namespace {

int ignore_error(Display*, XErrorEvent*)
{
    return 0;
}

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
        if (display) {
            XSync(display, False);
            XCloseDisplay(display);
        }
        XSetErrorHandler(previous);
    }
};

} // namespace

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
    bool sent = XSendEvent(x.display, window, False, NoEventMask, &event) != 0;
    XFlush(x.display);
    return sent;
}

std::shared_ptr<void> hold_ctrl_alt_key(std::string const& key)
{
    auto x = std::make_shared<Connection>();
    if (!x->display)
        return nullptr;
    KeySym symbol = XStringToKeysym(key.c_str());
    KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(x->display, symbol);
    if (code == 0)
        return nullptr;
    s_grab_failed = false;
    XSetErrorHandler(note_error);
    XGrabKey(x->display, code, ControlMask | Mod1Mask, DefaultRootWindow(x->display), False, GrabModeAsync,
        GrabModeAsync);
    XSync(x->display, False);
    XSetErrorHandler(ignore_error);
    if (s_grab_failed)
        return nullptr;
    return x;
}

} // namespace zelvo::test
