/*
 * Builds an X desktop for tests in a fixed order: an X server, a client connection to it, two
 * monitors laid over its one screen, then a window manager. start() hands out the finished
 * desktop, or the error text of the first step that failed. The window methods share the
 * connection in m_display and follow their requests with XSync, so the server has handled them
 * before the test goes on. Only client_window also waits for the window manager, which reacts in
 * its own time.
 */
#include "x_desktop_support.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <chrono>
#include <thread>
#include <tuple>

namespace zelvo::testing {

namespace {

using namespace std::chrono_literals;

Display* as_display(void* display)
{
    return static_cast<Display*>(display);
}

// False lets the server create an atom that nobody has used yet, so WM_STATE has an id even before
// a window manager sets it; True could give None.
Atom atom(Display* display, char const* name)
{
    return XInternAtom(display, name, False);
}

} // namespace

std::expected<std::unique_ptr<XDesktop>, std::string> XDesktop::start()
{
    // The constructor is private, out of reach of std::make_unique. Each early return below
    // destroys the half-built desktop, connection included if it was opened.
    std::unique_ptr<XDesktop> desktop(new XDesktop);
    // The width must hold both monitors of set_two_monitors: 2 x 1280 = 2560.
    auto server = XServer::start("2560x800x24");
    if (!server)
        return std::unexpected(server.error());
    desktop->m_server = std::move(*server);
    desktop->m_display = XOpenDisplay(desktop->m_server.display().c_str());
    if (!desktop->m_display)
        return std::unexpected("cannot open " + desktop->m_server.display());
    // The window manager reads the monitors as it starts.
    if (auto set = desktop->set_two_monitors(); !set)
        return std::unexpected(set.error());
    auto manager = WindowManager::start(desktop->m_server.display());
    if (!manager)
        return std::unexpected(manager.error());
    desktop->m_manager = std::move(*manager);
    return desktop;
}

XDesktop::~XDesktop()
{
    // Null when start() failed before the connection opened. This body runs before the members are
    // destroyed, so the connection closes first, then m_manager goes, then m_server.
    if (m_display)
        XCloseDisplay(as_display(m_display));
}

std::expected<void, std::string> XDesktop::set_two_monitors()
{
    Display* display = as_display(m_display);
    Window root = DefaultRootWindow(display);
    XRRScreenResources* resources = XRRGetScreenResources(display, root);
    if (!resources || resources->noutput < 1)
        return std::unexpected(std::string("the X server has no RandR output"));
    RROutput output = resources->outputs[0];
    // The output is a plain id, copied above, so it outlives the list it came from.
    XRRFreeScreenResources(resources);
    // "right" takes the screen's one output, so that the whole screen is no monitor of its own.
    for (auto [name, left, outputs] : { std::tuple { "left", 0, 0 }, std::tuple { "right", 1280, 1 } }) {
        // The count sizes the outputs array: 0 for "left", 1 for "right", so outputs[0] may be
        // written only for "right".
        XRRMonitorInfo* monitor = XRRAllocateMonitor(display, outputs);
        monitor->name = atom(display, name);
        monitor->x = left;
        monitor->y = 0;
        monitor->width = 1280;
        monitor->height = 800;
        monitor->mwidth = 340;
        monitor->mheight = 210;
        if (outputs)
            monitor->outputs[0] = output;
        XRRSetMonitor(display, root, monitor);
        XRRFreeMonitors(monitor);
    }
    XSync(display, False);
    // XRRSetMonitor returns no status, so the layout is read back. Starting at 0 makes a failed
    // query fail the check too.
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count);
    if (monitors)
        XRRFreeMonitors(monitors);
    if (count != 2)
        return std::unexpected("the X server shows " + std::to_string(count) + " monitors, not 2");
    return {};
}

XWindow XDesktop::client_window(int x, int y, int width, int height)
{
    Display* display = as_display(m_display);
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), x, y, width, height, 0, 0, 0);
    XSizeHints hints {};
    // Marks place and size as chosen by the user, which window managers respect more readily than
    // a program's own wish.
    hints.flags = USPosition | USSize;
    hints.x = x;
    hints.y = y;
    hints.width = width;
    hints.height = height;
    XSetWMNormalHints(display, window, &hints);
    XMapWindow(display, window);
    XSync(display, False);
    // Managed once the window manager has given it WM_STATE.
    for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // A missing property is no error: the call succeeds and leaves type at None, which keeps
        // the loop polling.
        XGetWindowProperty(display, window, atom(display, "WM_STATE"), 0, 2, False, AnyPropertyType, &type,
            &format, &count, &after, &data);
        if (data)
            XFree(data);
        if (type != None)
            break;
        std::this_thread::sleep_for(10ms);
    }
    return window;
}

XWindow XDesktop::unmanaged_window(int x, int y, int width, int height, std::optional<pid_t> pid)
{
    Display* display = as_display(m_display);
    XSetWindowAttributes attributes {};
    // The server maps such a window without asking the window manager, so there is no WM_STATE to
    // wait for.
    attributes.override_redirect = True;
    Window window = XCreateWindow(display, DefaultRootWindow(display), x, y, width, height, 0, CopyFromParent,
        InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    char name[] = "game";
    char kind[] = "Game";
    XClassHint hint { name, kind };
    XSetClassHint(display, window, &hint);
    if (pid) {
        // With format 32 Xlib reads an array of longs, even where a long has 64 bits, so the pid
        // is widened before its address is passed.
        unsigned long value = static_cast<unsigned long>(*pid);
        XChangeProperty(display, window, atom(display, "_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
            reinterpret_cast<unsigned char*>(&value), 1);
    }
    XMapWindow(display, window);
    XSync(display, False);
    return window;
}

void XDesktop::ask_fullscreen(XWindow window, bool on)
{
    Display* display = as_display(m_display);
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom(display, "_NET_WM_STATE");
    event.xclient.format = 32;
    event.xclient.data.l[0] = on ? 1 : 0; // add or remove
    event.xclient.data.l[1] = static_cast<long>(atom(display, "_NET_WM_STATE_FULLSCREEN"));
    event.xclient.data.l[3] = 1; // asked by an application
    // Window managers listen on the root window with these masks; a client changes the state of a
    // mapped window by this message, not by writing the property itself.
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
        &event);
    XSync(display, False);
}

void XDesktop::unmap(XWindow window)
{
    XUnmapWindow(as_display(m_display), window);
    // Waits for the server only; the window manager may still be handling the event when this
    // returns.
    XSync(as_display(m_display), False);
}

void XDesktop::destroy(XWindow window)
{
    XDestroyWindow(as_display(m_display), window);
    XSync(as_display(m_display), False);
}

} // namespace zelvo::testing
