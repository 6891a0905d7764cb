/*
 * Tells on a stream which monitors the windows of an X display cover, until a watched process
 * ends. The loop in watch_fullscreen empties the X event queue; when an event may matter, it scans
 * monitors and top-level windows afresh, has cover_line turn them into a line, and prints that
 * line if it differs from the last. With nothing queued it sleeps in poll on the X connection and,
 * where there is one, a process descriptor. A scan also starts listening to the application
 * windows it finds, so each scan prepares the wake-ups for the next.
 */
#include "system/x11/fullscreen_scan.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <optional>
#include <poll.h>
#include <set>
#include <sys/syscall.h>
#include <unistd.h>

namespace zelvo::x11 {

namespace {

// Windows come and go while they are looked at; a request about one that has
// gone fails, and that failure is an answer, not a reason to end.
int ignore_x_error(Display*, XErrorEvent*)
{
    // Xlib ignores this value; what counts is returning at all, since its default handler ends the
    // process.
    return 0;
}

struct XFreeDeleter {
    void operator()(void* data) const
    {
        if (data)
            XFree(data);
    }
};
template<typename T> using XPtr = std::unique_ptr<T, XFreeDeleter>;

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

} // namespace

struct DisplayWatch::State {
    std::unique_ptr<Display, DisplayCloser> display;
    Window root { 0 };
    pid_t ignored { 0 };
    // Stays -1 without RandR; monitors() and take_events() test for that before they use the
    // extension.
    int randr_event_base { -1 };
    // Windows whose property and structure changes this connection hears.
    std::set<Window> listened;
    Atom wm_state {}, net_wm_state {}, net_wm_state_fullscreen {}, net_wm_state_hidden {}, net_wm_pid {},
        net_wm_window_type {}, net_wm_window_type_desktop {}, net_client_list {}, net_current_desktop {};

    // The long property `name` of `window`, as 32-bit items (longs, as Xlib gives them).
    std::vector<unsigned long> property(Window window, Atom name, Atom type) const
    {
        Atom actual_type = 0;
        int actual_format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* raw = nullptr;
        // Offset and length count 32-bit units, so at most 1024 items are read. A property of
        // another type than the one asked for yields no items, hence an empty list.
        int status = XGetWindowProperty(display.get(), window, name, 0, 1024, False, type, &actual_type,
            &actual_format, &count, &after, &raw);
        XPtr<unsigned char> data(raw);
        if (status != Success || !data || actual_format != 32)
            return {};
        auto const* items = reinterpret_cast<unsigned long const*>(data.get());
        return { items, items + count };
    }

    bool has_property(Window window, Atom name) const
    {
        Atom actual_type = 0;
        int actual_format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* raw = nullptr;
        // A length of 0 fetches the type without the data; a missing property reports the type
        // None.
        int status = XGetWindowProperty(display.get(), window, name, 0, 0, False, AnyPropertyType,
            &actual_type, &actual_format, &count, &after, &raw);
        XPtr<unsigned char> data(raw);
        return status == Success && actual_type != None;
    }

    // The application window of a top-level one: itself when it carries
    // WM_STATE, else the first such window under it (the window manager's
    // frame holds it); none when there is none.
    std::optional<Window> client_of(Window window, int depth = 0) const
    {
        if (has_property(window, wm_state))
            return window;
        // The top-level window is depth 0, so windows up to three levels below it are tested
        // before the search gives up.
        if (depth >= 3)
            return std::nullopt;
        Window root_return = 0, parent = 0;
        Window* raw = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display.get(), window, &root_return, &parent, &raw, &count))
            return std::nullopt;
        XPtr<Window> children(raw);
        for (unsigned int i = 0; i < count; ++i)
            if (auto found = client_of(children.get()[i], depth + 1))
                return found;
        return std::nullopt;
    }

    void listen(Window window)
    {
        // Every scan comes through here; the set spares a repeated request for a window already
        // listened to.
        if (listened.insert(window).second)
            XSelectInput(display.get(), window, PropertyChangeMask | StructureNotifyMask);
    }

    // Gives the application window's rectangle in root coordinates, or nothing when the window
    // does not count. A request that fails because the window has just gone also gives nothing.
    std::optional<ShownWindow> shown(Window top) const
    {
        XWindowAttributes attributes {};
        // IsViewable means that the window and all its ancestors are mapped; an InputOnly window
        // draws nothing that could cover a monitor.
        if (!XGetWindowAttributes(display.get(), top, &attributes) || attributes.map_state != IsViewable
            || attributes.c_class == InputOnly)
            return std::nullopt;
        auto client = client_of(top);
        if (!client) {
            // Unmanaged windows count only when an application owns them (games
            // place theirs so); the compositor's overlay and the like name none.
            if (!attributes.override_redirect)
                return std::nullopt;
            XClassHint hint {};
            if (!XGetClassHint(display.get(), top, &hint))
                return std::nullopt;
            XFree(hint.res_name);
            XFree(hint.res_class);
            client = top;
        }
        // A window that names no process is kept, since it cannot be told to be the ignored one's.
        if (auto pid = property(*client, net_wm_pid, XA_CARDINAL);
            !pid.empty() && pid.front() == static_cast<unsigned long>(ignored))
            return std::nullopt;
        auto types = property(*client, net_wm_window_type, XA_ATOM);
        if (std::ranges::find(types, net_wm_window_type_desktop) != types.end())
            return std::nullopt;
        auto states = property(*client, net_wm_state, XA_ATOM);
        // A window manager may mark a window hidden while it is still mapped, so the map state
        // above does not settle it.
        if (std::ranges::find(states, net_wm_state_hidden) != states.end())
            return std::nullopt;

        ShownWindow window;
        window.fullscreen_state = std::ranges::find(states, net_wm_state_fullscreen) != states.end();
        // The attributes read first are the frame's when the client sits inside one; its size
        // would include the decorations.
        XWindowAttributes inner = attributes;
        if (*client != top && !XGetWindowAttributes(display.get(), *client, &inner))
            return std::nullopt;
        int x = 0, y = 0;
        Window child = 0;
        // A window's own x and y are relative to its parent, so its origin is translated to the
        // root: a client at 4,24 in a borderless frame at 100,50 gives 104,74.
        if (!XTranslateCoordinates(display.get(), *client, root, 0, 0, &x, &y, &child))
            return std::nullopt;
        window.rect = { x, y, inner.width, inner.height };
        return window;
    }
};

DisplayWatch::DisplayWatch(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}
DisplayWatch::DisplayWatch(DisplayWatch&&) noexcept = default;
DisplayWatch& DisplayWatch::operator=(DisplayWatch&&) noexcept = default;
DisplayWatch::~DisplayWatch() = default;

std::expected<DisplayWatch, std::string> DisplayWatch::open(pid_t ignored)
{
    // The handler is global to the process, so it is in place before the first request that could
    // fail.
    XSetErrorHandler(ignore_x_error);
    auto state = std::make_unique<State>();
    state->display.reset(XOpenDisplay(nullptr));
    if (!state->display)
        return std::unexpected(std::string("cannot open the X display"));
    Display* display = state->display.get();
    state->root = DefaultRootWindow(display);
    state->ignored = ignored;
    // False creates an atom that does not exist yet, so it will match when another program later
    // uses the name.
    auto atom = [&](char const* name) { return XInternAtom(display, name, False); };
    state->wm_state = atom("WM_STATE");
    state->net_wm_state = atom("_NET_WM_STATE");
    state->net_wm_state_fullscreen = atom("_NET_WM_STATE_FULLSCREEN");
    state->net_wm_state_hidden = atom("_NET_WM_STATE_HIDDEN");
    state->net_wm_pid = atom("_NET_WM_PID");
    state->net_wm_window_type = atom("_NET_WM_WINDOW_TYPE");
    state->net_wm_window_type_desktop = atom("_NET_WM_WINDOW_TYPE_DESKTOP");
    state->net_client_list = atom("_NET_CLIENT_LIST");
    state->net_current_desktop = atom("_NET_CURRENT_DESKTOP");

    // The substructure mask brings the coming, going, moving and restacking of top-level windows;
    // the property mask brings the client list and the current desktop. Both are asked for before
    // the first scan.
    XSelectInput(display, state->root, SubstructureNotifyMask | PropertyChangeMask);
    int error_base = 0;
    if (XRRQueryExtension(display, &state->randr_event_base, &error_base))
        XRRSelectInput(display, state->root,
            RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    else
        state->randr_event_base = -1;
    return DisplayWatch(std::move(state));
}

int DisplayWatch::connection_fd() const
{
    // Xlib may already have read events from this descriptor into its own queue, so take_events()
    // has to come before a wait on it.
    return ConnectionNumber(m_state->display.get());
}

bool DisplayWatch::take_events()
{
    auto& s = *m_state;
    bool changed = false;
    // With an empty queue XPending sends the buffered requests, those of listen() included, and
    // reads what has arrived.
    while (XPending(s.display.get()) > 0) {
        XEvent event;
        XNextEvent(s.display.get(), &event);
        switch (event.type) {
        case PropertyNotify: {
            Atom name = event.xproperty.atom;
            // Titles and user times change all the time and never matter here.
            changed |= name == s.net_wm_state || name == s.wm_state || name == s.net_client_list
                || name == s.net_wm_window_type || name == s.net_current_desktop;
            break;
        }
        case DestroyNotify:
            // The server may give the same id to a new window; left in the set, it would keep
            // listen() from selecting that window's events.
            s.listened.erase(event.xdestroywindow.window);
            changed = true;
            break;
        case CreateNotify:
        case MapNotify:
        case UnmapNotify:
        case ConfigureNotify:
        case ReparentNotify:
        case GravityNotify:
            changed = true;
            break;
        default:
            // RandR's event numbers are known only at run time, so they cannot be case labels. The
            // range holds the screen change at the base and RRNotify, which carries both CRTC and
            // output changes.
            if (s.randr_event_base >= 0 && event.type >= s.randr_event_base
                && event.type <= s.randr_event_base + RRNotify) {
                // Xlib keeps the screen size from the time of connecting until this call updates
                // it; the fallback in monitors() reads that size.
                XRRUpdateConfiguration(&event);
                changed = true;
            }
        }
    }
    return changed;
}

std::vector<ScreenRect> DisplayWatch::monitors() const
{
    auto& s = *m_state;
    std::vector<ScreenRect> monitors;
    if (s.randr_event_base >= 0) {
        int count = 0;
        // True asks for active monitors only.
        XRRMonitorInfo* raw = XRRGetMonitors(s.display.get(), s.root, True, &count);
        for (int i = 0; raw && i < count; ++i)
            monitors.push_back({ raw[i].x, raw[i].y, raw[i].width, raw[i].height });
        if (raw)
            XRRFreeMonitors(raw);
    }
    if (monitors.empty()) {
        Screen* screen = DefaultScreenOfDisplay(s.display.get());
        monitors.push_back({ 0, 0, WidthOfScreen(screen), HeightOfScreen(screen) });
    }
    return monitors;
}

std::vector<ShownWindow> DisplayWatch::shown_windows()
{
    auto& s = *m_state;
    Window root_return = 0, parent = 0;
    Window* raw = nullptr;
    unsigned int count = 0;
    std::vector<ShownWindow> windows;
    if (!XQueryTree(s.display.get(), s.root, &root_return, &parent, &raw, &count))
        return windows;
    XPtr<Window> children(raw);
    // The tree lists children from the bottom of the stack to the top. A window that shown() turns
    // down is still listened to, so that a later change of its state causes a new scan.
    for (unsigned int i = 0; i < count; ++i) {
        Window top = children.get()[i];
        if (auto window = s.shown(top))
            windows.push_back(*window);
        // Its state and size changes come to the application window, not to the frame.
        if (auto client = s.client_of(top))
            s.listen(*client);
    }
    return windows;
}

std::string DisplayWatch::current_line()
{
    return cover_line(monitors(), shown_windows());
}

namespace {

// A descriptor that becomes readable when the process ends; empty where the
// kernel has none (the caller then looks now and then).
int open_process_fd(pid_t pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    // Sets the error an old kernel would give, so the caller takes the same fallback and does not
    // read it as an ended process.
    errno = ENOSYS;
    return -1;
#endif
}

bool print_line(std::FILE* out, std::string const& line)
{
    // The flush hands the line to a waiting reader at once, and makes a closed pipe show as a
    // failure here.
    return std::fputs(line.c_str(), out) >= 0 && std::fputc('\n', out) != EOF && std::fflush(out) == 0;
}

} // namespace

int watch_fullscreen(pid_t watched, std::chrono::milliseconds fallback_check, std::FILE* out)
{
    // A closed output must end the helper through a failed write, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    int process_fd = open_process_fd(watched);
    // Only ESRCH means the process has already ended; any other failure leaves the periodic check
    // below to find out.
    if (process_fd < 0 && errno == ESRCH)
        return 0;
    auto watch = DisplayWatch::open(watched);
    if (!watch)
        return 1;
    // The first line is printed even when it is "none", so the reader starts from a known state.
    std::string last = watch->current_line();
    if (!print_line(out, last))
        return 1;
    while (true) {
        if (watch->take_events()) {
            auto line = watch->current_line();
            if (line != last) {
                if (!print_line(out, line))
                    return 1;
                last = std::move(line);
            }
            // The scan's own requests may have moved new events from the socket into Xlib's queue,
            // where poll would not see them. The loop therefore goes back until take_events()
            // finds nothing to act on.
            continue;
        }
        std::vector<pollfd> waits { pollfd { watch->connection_fd(), POLLIN, 0 } };
        if (process_fd >= 0)
            waits.push_back(pollfd { process_fd, POLLIN, 0 });
        // With a process descriptor the wait has no limit, as either descriptor ends it; without
        // one it ends after the fallback time.
        int timeout = process_fd >= 0 ? -1 : static_cast<int>(fallback_check.count());
        int ready = ::poll(waits.data(), waits.size(), timeout);
        // An interrupted wait passes on: revents started at 0, so the tests below see no event and
        // the loop goes round.
        if (ready < 0 && errno != EINTR)
            return 1;
        if (process_fd >= 0 && waits[1].revents != 0)
            return 0;
        // Signal 0 sends nothing and only tests for the process. A refusal for lack of rights
        // still means that it exists, so ESRCH alone counts.
        if (process_fd < 0 && ::kill(watched, 0) != 0 && errno == ESRCH)
            return 0;
        if (ready > 0 && (waits[0].revents & (POLLERR | POLLHUP | POLLNVAL)))
            return 1;
    }
}

} // namespace zelvo::x11
