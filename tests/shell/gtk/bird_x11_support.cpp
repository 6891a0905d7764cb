/*
 * Gives the desktop tests their own view of an X display, apart from the toolkit under test. The
 * pixel, picture and pointer helpers open a connection for one call and drop it on return, while a
 * click catcher keeps one for as long as its window lives. Starting the fast server is a chain:
 * the server must report its display number before the compositor can be pointed at it, and the
 * result is handed out once the compositor has claimed the screen. Failures come back as empty
 * results or false, not as exceptions.
 */
#include "bird_x11.hpp"
#include "os/unique_fd.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zelvo::test {

namespace {

// Closes the connection on every return path. unique_ptr skips the deleter for null, so a display
// that failed to open needs no special case.
struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

DisplayPtr open_display(std::string const& name)
{
    return DisplayPtr(XOpenDisplay(name.c_str()));
}

} // namespace

std::optional<uint32_t> pixel_on(std::string const& display, int x, int y)
{
    auto connection = open_display(display);
    if (!connection)
        return std::nullopt;
    XImage* image
        = XGetImage(connection.get(), DefaultRootWindow(connection.get()), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return std::nullopt;
    // XGetPixel returns an unsigned long; the mask keeps the low 24 bits, which are the 0xRRGGBB
    // that callers compare with.
    auto const pixel = static_cast<uint32_t>(XGetPixel(image, 0, 0) & 0xffffff);
    XDestroyImage(image);
    return pixel;
}

bool save_screen_png(
    std::string const& display, int x, int y, int width, int height, std::filesystem::path const& file)
{
    auto connection = open_display(display);
    if (!connection)
        return false;
    // Only what lies on the screen: a window may hang over its edges.
    int const screen_width = DisplayWidth(connection.get(), DefaultScreen(connection.get()));
    int const screen_height = DisplayHeight(connection.get(), DefaultScreen(connection.get()));
    // The far edges are taken before x and y are clamped, or the clipped part would be added
    // again. With x = -20 and width = 100, right is 80, x becomes 0 and width 80. XGetImage raises
    // an X error for an area that leaves the root window.
    int const right = std::min(x + width, screen_width);
    int const bottom = std::min(y + height, screen_height);
    x = std::max(x, 0);
    y = std::max(y, 0);
    width = right - x;
    height = bottom - y;
    if (width <= 0 || height <= 0)
        return false;
    XImage* image = XGetImage(connection.get(), DefaultRootWindow(connection.get()), x, y,
        static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image)
        return false;
    std::vector<guchar> rgb(static_cast<std::size_t>(width) * height * 3);
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            auto const pixel = XGetPixel(image, column, row);
            // Rows are packed without padding, three bytes a pixel, which is the row length of
            // width * 3 given to the pixbuf below.
            auto* out = &rgb[(static_cast<std::size_t>(row) * width + column) * 3];
            out[0] = static_cast<guchar>((pixel >> 16) & 0xff);
            out[1] = static_cast<guchar>((pixel >> 8) & 0xff);
            out[2] = static_cast<guchar>(pixel & 0xff);
        }
    XDestroyImage(image);
    std::filesystem::create_directories(file.parent_path());
    // The pixbuf borrows the bytes and has no function to free them, so rgb must live until the
    // picture is released.
    GdkPixbuf* picture = gdk_pixbuf_new_from_data(
        rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, width, height, width * 3, nullptr, nullptr);
    bool const saved = gdk_pixbuf_save(picture, file.c_str(), "png", nullptr, nullptr);
    g_object_unref(picture);
    return saved;
}

std::filesystem::path desktop_artefacts()
{
    return std::filesystem::path(ZELVO_BIN_DIR).parent_path() / "desktop-artefacts";
}

// The window is only an id that belongs to this connection. It stays 0 when the display did not
// open, and the destructor relies on that.
struct ClickCatcher::Parts {
    DisplayPtr display;
    Window window { 0 };
};

ClickCatcher::ClickCatcher(std::string const& display, int x, int y, int width, int height)
    : m_parts(std::make_unique<Parts>())
{
    m_parts->display = open_display(display);
    if (!m_parts->display)
        return;
    Display* d = m_parts->display.get();
    XSetWindowAttributes attributes {};
    // Keeps a window manager from placing, framing or restacking the window, so it stays at the
    // requested spot.
    attributes.override_redirect = True;
    attributes.background_pixel = 0x335577;
    attributes.event_mask = ButtonPressMask;
    m_parts->window = XCreateWindow(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(width),
        static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
        CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
    XMapWindow(d, m_parts->window);
    XLowerWindow(d, m_parts->window);
    // Waits until the server has handled the create, map and lower requests, so a click sent right
    // after the constructor finds the window.
    XSync(d, False);
}

ClickCatcher::~ClickCatcher()
{
    // The body runs before m_parts is released, so the connection is still open here.
    if (m_parts->display && m_parts->window)
        XDestroyWindow(m_parts->display.get(), m_parts->window);
}

bool ClickCatcher::clicked(std::chrono::milliseconds limit)
{
    if (!m_parts->display)
        return false;
    Display* d = m_parts->display.get();
    auto const end = std::chrono::steady_clock::now() + limit;
    // Looks at least once, even with a limit of zero. The check takes the event off the queue, so
    // one press answers one call.
    do {
        XEvent event;
        while (XCheckTypedWindowEvent(d, m_parts->window, ButtonPress, &event))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

std::optional<unsigned long> window_under_pointer(std::string const& display)
{
    auto opened = open_display(display);
    if (!opened)
        return std::nullopt;
    Display* d = opened.get();
    Window root = 0;
    Window child = 0;
    int root_x = 0;
    int root_y = 0;
    int x = 0;
    int y = 0;
    unsigned mask = 0;
    // False means that the pointer is on another screen, where no child can be named.
    if (!XQueryPointer(d, DefaultRootWindow(d), &root, &child, &root_x, &root_y, &x, &y, &mask))
        return std::nullopt;
    return static_cast<unsigned long>(child);
}

std::optional<FastXServer> start_fast_x_server(int speed, std::string& error)
{
    auto faketime = find_program("faketime");
    auto xvfb = find_program("Xvfb");
    auto xcompmgr = find_program("xcompmgr");
    if (!faketime || !xvfb || !xcompmgr) {
        error = "faketime, Xvfb or xcompmgr is missing";
        return std::nullopt;
    }
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) {
        error = "no pipe";
        return std::nullopt;
    }
    UniqueFd read_end(pipe_ends[0]);
    UniqueFd write_end(pipe_ends[1]);
    // The server's descriptor for -displayfd: the spawned child keeps only its standard
    // streams, so the display number comes on its standard output instead.
    ChildSpec spec;
    spec.program = *faketime;
    // The rate is part of the faketime argument: speed 60 gives "+0 x60", ten minutes in ten
    // seconds. With -noreset the server survives the moment its last client leaves, which the
    // short connections below can bring about; -s 0 and -dpms keep the fast clock from blanking
    // the screen.
    spec.args = { "-f", "+0 x" + std::to_string(speed), xvfb->string(), "-displayfd", "1", "-screen", "0",
        "1280x800x24", "-nolisten", "tcp", "-noreset", "-s", "0", "-dpms" };
    auto started = spawn_child(spec);
    if (!started) {
        error = started.error();
        return std::nullopt;
    }
    FastXServer fast;
    fast.server = std::move(started->child);
    std::string number;
    // Only polls that bring nothing count towards the limit, so it is about 120 seconds of
    // silence. Reading byte by byte stops exactly at the newline.
    for (int waited = 0; waited < 120'000 && number.find('\n') == std::string::npos;) {
        pollfd ready { started->output.get(), POLLIN, 0 };
        if (::poll(&ready, 1, 100) <= 0) {
            waited += 100;
            continue;
        }
        char c = 0;
        if (::read(started->output.get(), &c, 1) != 1)
            break;
        number += c;
    }
    // Without the newline the number may be cut short, as when the server ends early. A full line
    // "99\n" becomes ":99".
    if (number.empty() || number.back() != '\n') {
        error = "the fast X server reported no display";
        return std::nullopt;
    }
    number.pop_back();
    fast.display = ":" + number;
    ChildSpec compositor;
    compositor.program = *xcompmgr;
    compositor.args = { "-d", fast.display };
    compositor.capture_stdout = false;
    auto composited = spawn_child(compositor);
    if (!composited) {
        error = composited.error();
        return std::nullopt;
    }
    fast.compositor = std::move(composited->child);
    // A running compositor owns the selection _NET_WM_CM_S0 for screen 0. Returning before that
    // would let tests look at an uncomposited screen. The sleeps add up to three seconds.
    for (int i = 0; i < 150; ++i) {
        auto connection = open_display(fast.display);
        if (connection) {
            Atom selection = XInternAtom(connection.get(), "_NET_WM_CM_S0", False);
            if (XGetSelectionOwner(connection.get(), selection) != None)
                return fast;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    error = "xcompmgr did not take the fast display";
    return std::nullopt;
}

std::optional<nlohmann::json> JsonLines::next(
    std::function<bool(nlohmann::json const&)> const& match, std::chrono::milliseconds limit)
{
    auto const end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Lines already buffered are tried before the time limit is looked at. Lines that do not
        // match are dropped for good; those after a match, and an unfinished last line, wait for
        // the next call.
        for (auto newline = m_buffer.find('\n'); newline != std::string::npos;
             newline = m_buffer.find('\n')) {
            // With exceptions off, a line that is not JSON comes back as discarded and is skipped.
            auto line = nlohmann::json::parse(m_buffer.substr(0, newline), nullptr, false);
            m_buffer.erase(0, newline + 1);
            if (!line.is_discarded() && match(line))
                return line;
        }
        auto const left
            = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd ready { m_output.get(), POLLIN, 0 };
        if (::poll(&ready, 1, static_cast<int>(std::min<int64_t>(left.count(), 100))) <= 0)
            continue;
        char chunk[4096];
        auto const got = ::read(m_output.get(), chunk, sizeof chunk);
        // Zero is the end of the helper's output, so waiting longer is pointless; an error is
        // tried again until the limit.
        if (got <= 0) {
            if (got == 0)
                return std::nullopt;
            continue;
        }
        m_buffer.append(chunk, static_cast<std::size_t>(got));
    }
}

} // namespace zelvo::test
