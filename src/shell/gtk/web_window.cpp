/*
 * Runs one native window with one web view in it, on GTK 3 and X11. WebWindow::create() checks the
 * options, has build() make the widgets and connect the signals, realizes the window and starts
 * the first load. After that, control comes in two ways: the owner sends commands and questions,
 * and GTK or WebKit signals reach static handlers that get the object back from their data pointer
 * and pass news on through the reports. Sizes and positions go in and out in physical pixels,
 * while GTK calls take logical units, so both directions go through scale(). Recent move and
 * resize requests are remembered as pending and answer for the real geometry for a while.
 */
#include "shell/gtk/web_window.hpp"

#include "os/glib_handles.hpp"
#include "shell/access.hpp"
#include "shell/gtk/page_bridge.hpp"
#include "shell/gtk/window_geometry.hpp"
#include "shell/overloaded.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/core.h>
#include <gdk/gdkx.h>
#include <string_view>

namespace zelvo::shell::gtk {

namespace {

// How long a requested move or resize answers questions before the window's
// real geometry does again (a window manager may have placed it elsewhere).
constexpr gint64 pending_limit_us = 1'000'000;

GdkRGBA to_gdk(Rgba colour)
{
    // GDK wants channels from 0 to 1, so 255 becomes 1.0 and 51 becomes 0.2. The divisor is a
    // double because an integer division would turn everything below 255 into 0.
    return GdkRGBA { colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, colour.alpha / 255.0 };
}

// Whether the X server gives the keyboard focus to this window or a window
// inside it. A keyboard grab (a global shortcut's key held down) makes GTK
// call the window inactive although the focus never left it.
bool holds_server_focus(GtkWidget* widget)
{
    // Without a GdkWindow of the X11 kind there is no X window id to compare, and the GDK_WINDOW_X
    // macros below must not be applied to another backend's window.
    GdkWindow* window = gtk_widget_get_window(widget);
    if (!window || !GDK_IS_X11_WINDOW(window) || !gtk_widget_get_mapped(widget))
        return false;
    GdkDisplay* gdk_display = gdk_window_get_display(window);
    Display* display = GDK_WINDOW_XDISPLAY(window);
    ::Window const own = GDK_WINDOW_XID(window);
    ::Window at = None;
    int revert = 0;
    bool found = false;
    // The focus may sit in a window being destroyed: its errors are answers too.
    gdk_x11_display_error_trap_push(gdk_display);
    XGetInputFocus(display, &at, &revert);
    // Climbs from the focused window through its parents until it meets our own window or the
    // root. If the focus sits two levels inside our window, the third round finds it. None and
    // PointerRoot are special answers rather than windows, so their tree cannot be queried.
    while (at != None && at != PointerRoot) {
        if (at == own) {
            found = true;
            break;
        }
        ::Window root = None;
        ::Window parent = None;
        ::Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, at, &root, &parent, &children, &count))
            break;
        // Xlib allocates the child list even though only the parent is wanted here, so each round
        // has to free it.
        if (children)
            XFree(children);
        // At the root without having met our window: the focus belongs to some other window.
        if (at == root)
            break;
        at = parent;
    }
    // Pairs with the push above. The loop is left by break and never by return, so that this line
    // is reached on every path.
    gdk_x11_display_error_trap_pop_ignored(gdk_display);
    return found;
}

} // namespace

// Answers dark if either GTK's dark preference is set or the theme's name contains "dark". Either
// one is enough, because a dark theme can be chosen by name with the preference left off.
Theme system_theme()
{
    // GTK has no default settings when it has no default screen; light is the answer then.
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings)
        return Theme::light;
    gboolean prefer_dark = FALSE;
    gchar* name = nullptr;
    // The string comes back as a copy that the caller must free, which is why it goes into a
    // GCharPtr right after. The flag has to be a gboolean, as the call writes an int through the
    // pointer.
    g_object_get(
        settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
    bool dark = prefer_dark;
    GCharPtr owned_name(name);
    if (owned_name) {
        // Lower-casing first makes "Adwaita-Dark" and "adwaita-dark" match alike.
        GCharPtr lower(g_ascii_strdown(owned_name.get(), -1));
        dark = dark || std::string_view(lower.get()).find("dark") != std::string_view::npos;
    }
    return dark ? Theme::dark : Theme::light;
}

// Only copies the options; no widget exists until build() has run. The system theme is read once
// here and afterwards changes only through system_theme_changed().
WebWindow::WebWindow(WindowOptions const& options, WindowReports reports)
    : m_label(options.label)
    , m_init_script(options.init_script)
    , m_navigation(options.navigation)
    , m_download(options.download)
    , m_reports(std::move(reports))
    , m_decorated(options.decorations)
    , m_resizable(options.resizable)
    , m_transparent(options.transparent)
    , m_content_protected(options.content_protected)
    , m_background(options.background_colour)
    , m_theme(options.theme)
    , m_system_theme(system_theme())
    , m_logical_size(options.inner_size)
{
}

std::expected<std::unique_ptr<WebWindow>, std::string> WebWindow::create(
    WebContext& web, WebKitWebView* related, WindowOptions const& options, WindowReports reports)
{
    // The isfinite tests are needed beside the comparisons: NaN is not less than 1, so it would
    // pass them, and so would infinity. Refusing here means that no widget has been made yet.
    if (options.inner_size.width < 1 || options.inner_size.height < 1
        || !std::isfinite(options.inner_size.width) || !std::isfinite(options.inner_size.height))
        return std::unexpected(std::string("A window needs a size of at least one pixel"));
    std::unique_ptr<WebWindow> window(new WebWindow(options, std::move(reports)));
    // Set before build(), which already applies the size limits.
    if (options.min_inner_size)
        window->m_min_size = PhysicalSize { clamp_u32(options.min_inner_size->width),
            clamp_u32(options.min_inner_size->height) };
    window->build(web, related);
    GtkWindow* gtk_window = GTK_WINDOW(window->m_window.get());
    gtk_window_set_title(gtk_window, options.title.c_str());
    gtk_window_set_deletable(gtk_window, options.closable);
    gtk_window_set_keep_above(gtk_window, options.always_on_top);
    // When both are asked for, staying on top wins.
    gtk_window_set_keep_below(gtk_window, options.always_on_bottom && !options.always_on_top);
    gtk_window_set_skip_taskbar_hint(gtk_window, options.skip_taskbar);
    gtk_window_set_skip_pager_hint(gtk_window, options.skip_taskbar);
    gtk_window_set_accept_focus(gtk_window, options.focusable);
    gtk_window_set_focus_on_map(gtk_window, options.focused && options.focusable);
    // The window manager's functions: only what the options leave to the user.
    int functions = GDK_FUNC_MOVE;
    // Moving is always allowed. Maximizing also needs a resizable window: with minimizable,
    // maximizable and closable set but resizable not, the result is move, minimize and close.
    if (options.resizable)
        functions |= GDK_FUNC_RESIZE;
    if (options.minimizable)
        functions |= GDK_FUNC_MINIMIZE;
    if (options.maximizable && options.resizable)
        functions |= GDK_FUNC_MAXIMIZE;
    if (options.closable)
        functions |= GDK_FUNC_CLOSE;
    // Realizing creates the GdkWindow without showing it. The functions, the theme variant and the
    // input shape are all set on that GdkWindow, so none of them can come earlier.
    gtk_widget_realize(window->m_window.get());
    gdk_window_set_functions(
        gtk_widget_get_window(window->m_window.get()), static_cast<GdkWMFunction>(functions));
    window->apply_theme_variant();
    window->apply_input_shape();

    // The load starts whether or not the window is shown, so a hidden window has its page under
    // way before a later Show. on_decide_policy() lets this first navigation through without
    // asking the navigation check.
    webkit_web_view_load_uri(window->m_view.get(), app_url(options.page).c_str());
    if (options.visible) {
        gtk_widget_show(window->m_window.get());
        if (options.focused && options.focusable)
            gtk_window_present(gtk_window);
    }
    return window;
}

// The order matters: the content manager gets its handlers and script before the view is created
// with it, and the size limits and signals come last because they use the view.
void WebWindow::build(WebContext& web, WebKitWebView* related)
{
    // GTK owns a new toplevel; this reference keeps it until destroy_widget().
    m_window.reset(GTK_WIDGET(g_object_ref(gtk_window_new(GTK_WINDOW_TOPLEVEL))));
    if (m_transparent) {
        GdkScreen* screen = gtk_widget_get_screen(m_window.get());
        // The visual has to be chosen before the window is realized. A screen without an alpha
        // visual gives null, and the window then keeps its default one.
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen))
            gtk_widget_set_visual(m_window.get(), visual);
    }
    gtk_widget_set_app_paintable(m_window.get(), m_transparent || m_background.has_value());
    gtk_window_set_decorated(GTK_WINDOW(m_window.get()), m_decorated);
    gtk_window_set_resizable(GTK_WINDOW(m_window.get()), m_resizable);
    // Rounds to whole logical units, so 800.4 becomes 800, and keeps at least 1.
    gtk_window_set_default_size(GTK_WINDOW(m_window.get()),
        std::max(1, static_cast<int>(std::lround(m_logical_size.width))),
        std::max(1, static_cast<int>(std::lround(m_logical_size.height))));

    m_content.reset(webkit_user_content_manager_new());
    // The null world name registers the handler in the page's own script world. The variant with a
    // reply gives the page a promise, which on_page_call() and on_drag() have to see answered.
    webkit_user_content_manager_register_script_message_handler_with_reply(
        m_content.get(), call_handler_name, nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        m_content.get(), drag_handler_name, nullptr);
    // The script is limited to pages of the application's own scheme and host, and below to the
    // top frame, so a page from elsewhere or an embedded frame does not get it. It runs at
    // document start, ahead of the page's own scripts.
    std::string pages = fmt::format("{}://{}/*", app_scheme, app_host);
    char const* allow[] = { pages.c_str(), nullptr };
    std::string script = page_init_script(m_init_script);
    WebKitUserScript* user_script = webkit_user_script_new(script.c_str(),
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(m_content.get(), user_script);
    // The content manager holds its own reference by now; this drops the one from the constructor.
    webkit_user_script_unref(user_script);

    // Sinking turns the floating reference into one that m_view owns. The container takes another
    // when the view is added, so the view outlives neither holder by accident.
    m_view.reset(WEBKIT_WEB_VIEW(g_object_ref_sink(web.new_view(m_content.get(), related))));
    // The view paints its own background over the window's, so it has to be given the same colour.
    // A background colour counts before transparency when both are set.
    if (m_transparent || m_background) {
        GdkRGBA colour = m_background ? to_gdk(*m_background) : GdkRGBA { 0, 0, 0, 0 };
        webkit_web_view_set_background_color(m_view.get(), &colour);
    }
    gtk_container_add(GTK_CONTAINER(m_window.get()), GTK_WIDGET(m_view.get()));
    gtk_widget_show(GTK_WIDGET(m_view.get()));
    apply_size_limits();
    connect_signals();
}

// The handlers get a plain pointer to this object and do not keep it alive. That is why
// destroy_widget() disconnects everything registered with this pointer before it lets the widgets
// go.
void WebWindow::connect_signals()
{
    g_signal_connect(m_window.get(), "delete-event", G_CALLBACK(&WebWindow::on_delete), this);
    g_signal_connect(m_window.get(), "destroy", G_CALLBACK(&WebWindow::on_destroy), this);
    g_signal_connect(m_window.get(), "configure-event", G_CALLBACK(&WebWindow::on_configure), this);
    g_signal_connect(m_window.get(), "realize", G_CALLBACK(&WebWindow::on_realize), this);
    g_signal_connect(m_window.get(), "notify::is-active", G_CALLBACK(&WebWindow::on_active), this);
    g_signal_connect(m_window.get(), "notify::scale-factor", G_CALLBACK(&WebWindow::on_scale), this);
    g_signal_connect(m_window.get(), "draw", G_CALLBACK(&WebWindow::on_draw), this);
    g_signal_connect(m_view.get(), "button-press-event", G_CALLBACK(&WebWindow::on_button_press), this);
    // Connected after the default handler, so on_motion() runs once the view has dealt with the
    // movement, and only if the view did not stop the event.
    g_signal_connect_after(m_view.get(), "motion-notify-event", G_CALLBACK(&WebWindow::on_motion), this);
    g_signal_connect(m_view.get(), "decide-policy", G_CALLBACK(&WebWindow::on_decide_policy), this);
    // No page of the application has a use for WebKit's own context menu.
    g_signal_connect(m_view.get(), "context-menu",
        G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                        gpointer) -> gboolean { return TRUE; }),
        nullptr);
    // The part after "::" is the signal's detail and must equal the registered handler name. It is
    // what keeps page calls and drag requests apart.
    std::string call_signal = fmt::format("script-message-with-reply-received::{}", call_handler_name);
    std::string drag_signal = fmt::format("script-message-with-reply-received::{}", drag_handler_name);
    g_signal_connect(m_content.get(), call_signal.c_str(), G_CALLBACK(&WebWindow::on_page_call), this);
    g_signal_connect(m_content.get(), drag_signal.c_str(), G_CALLBACK(&WebWindow::on_drag), this);
}

WebWindow::~WebWindow()
{
    destroy_widget();
}

// May be called more than once: each member is tested and then emptied, so a second call finds
// nothing to do.
void WebWindow::destroy_widget()
{
    // The view is let go before the window that holds it.
    if (m_content) {
        g_signal_handlers_disconnect_by_data(m_content.get(), this);
        m_content.reset();
    }
    if (m_view) {
        g_signal_handlers_disconnect_by_data(m_view.get(), this);
        m_view.reset();
    }
    if (m_window) {
        // Empty before the destroy signal runs, so alive() already says no.
        GObjectPtr<GtkWidget> window = std::move(m_window);
        // With the handlers disconnected first, the destruction below does not reach on_destroy(),
        // and the owner gets no gone report for a window it took down itself. If GTK had already
        // destroyed the widget, only the reference is dropped.
        g_signal_handlers_disconnect_by_data(window.get(), this);
        if (!m_widget_gone)
            gtk_widget_destroy(window.get());
    }
}

bool WebWindow::allows_download(std::string_view url) const
{
    // Without a download check the answer is no.
    return m_download && m_download(url);
}

int WebWindow::scale() const
{
    // Never below 1, since other methods divide by the result.
    return std::max(1, gtk_widget_get_scale_factor(m_window.get()));
}

bool WebWindow::mapped() const
{
    return gtk_widget_get_mapped(m_window.get());
}

// Gives the top left corner of the window manager's frame in physical pixels: at scale 2 a frame
// at x 100 answers 200.
PhysicalPosition WebWindow::outer_position() const
{
    // A mapped window asked 0.4 seconds after move_to() still gets the requested position, and
    // after 1.2 seconds the real one. An unmapped window has no real place yet, so the request
    // answers however old it is. Moves and resizes share one time stamp, so either renews it for
    // both.
    bool recent = g_get_monotonic_time() - m_pending_since < pending_limit_us;
    if (m_pending_position && (!mapped() || recent))
        return *m_pending_position;
    int s = scale();
    GdkWindow* window = gtk_widget_get_window(m_window.get());
    if (mapped() && window) {
        GdkRectangle frame {};
        gdk_window_get_frame_extents(window, &frame);
        return { clamp32(double(frame.x) * s), clamp32(double(frame.y) * s) };
    }
    // Not mapped and no request pending: GTK's own idea of the position is all there is.
    int x = 0;
    int y = 0;
    gtk_window_get_position(GTK_WINDOW(m_window.get()), &x, &y);
    return { clamp32(double(x) * s), clamp32(double(y) * s) };
}

// Adds the thickness of the frame's left and top sides to outer_position() instead of using the
// origin directly, so that a pending move counts here too. At scale 2, with the frame at (100, 50)
// and the content at (101, 80), an outer position of (200, 100) gives (202, 160); a pending one of
// (600, 400) gives (602, 460).
PhysicalPosition WebWindow::inner_position() const
{
    GdkWindow* window = gtk_widget_get_window(m_window.get());
    if (!mapped() || !window)
        return outer_position();
    int s = scale();
    GdkRectangle frame {};
    gdk_window_get_frame_extents(window, &frame);
    int x = 0;
    int y = 0;
    gdk_window_get_origin(window, &x, &y);
    PhysicalPosition outer = outer_position();
    return { clamp32(outer.x + double(x - frame.x) * s), clamp32(outer.y + double(y - frame.y) * s) };
}

PhysicalSize WebWindow::inner_size() const
{
    bool recent = g_get_monotonic_time() - m_pending_since < pending_limit_us;
    if (m_pending_size && (!mapped() || recent))
        return *m_pending_size;
    int s = scale();
    int width = 0;
    int height = 0;
    // GTK's size leaves out the window manager's frame, and it is available before the window is
    // mapped.
    gtk_window_get_size(GTK_WINDOW(m_window.get()), &width, &height);
    return { clamp_u32(double(width) * s), clamp_u32(double(height) * s) };
}

// Adds what the frame has over the window to inner_size(), so a pending resize is included. At
// scale 2, an inner size of 1600 by 1200 with a frame of 802 by 630 around a window of 800 by 600
// gives 1604 by 1260. An unmapped window has no frame to measure, so both sizes are the same.
PhysicalSize WebWindow::outer_size() const
{
    PhysicalSize inner = inner_size();
    GdkWindow* window = gtk_widget_get_window(m_window.get());
    if (!mapped() || !window)
        return inner;
    int s = scale();
    GdkRectangle frame {};
    gdk_window_get_frame_extents(window, &frame);
    int width = gdk_window_get_width(window);
    int height = gdk_window_get_height(window);
    return { clamp_u32(inner.width + double(frame.width - width) * s),
        clamp_u32(inner.height + double(frame.height - height) * s) };
}

Theme WebWindow::theme() const
{
    return m_theme.value_or(m_system_theme);
}

void WebWindow::move_to(PhysicalPosition position)
{
    int s = scale();
    // Recorded before the window manager has acted, so that a question asked right after the
    // command gets the new position. emit_geometry_changes() drops it once the window has arrived
    // there.
    m_pending_position = position;
    m_pending_since = g_get_monotonic_time();
    gtk_window_move(GTK_WINDOW(m_window.get()), to_logical(position.x, s), to_logical(position.y, s));
}

void WebWindow::resize_to(PhysicalSize size)
{
    int s = scale();
    // Zero is raised to 1 in both units: 1600 by 0 at scale 2 becomes 800 by 1 logical and a
    // pending size of 1600 by 1.
    m_logical_size = { std::max(1.0, double(size.width) / s), std::max(1.0, double(size.height) / s) };
    m_pending_size = PhysicalSize { std::max<uint32_t>(size.width, 1), std::max<uint32_t>(size.height, 1) };
    m_pending_since = g_get_monotonic_time();
    // Has to follow the new m_logical_size, because for a window that cannot be resized the limits
    // are what set its size.
    apply_size_limits();
    // A window that cannot be resized is never smaller than its default size: it goes with it.
    gtk_window_set_default_size(GTK_WINDOW(m_window.get()), static_cast<int>(m_logical_size.width),
        static_cast<int>(m_logical_size.height));
    gtk_window_resize(GTK_WINDOW(m_window.get()), static_cast<int>(m_logical_size.width),
        static_cast<int>(m_logical_size.height));
}

// Works in two modes. A fixed window gets its size as a request on the view; a resizable one gets
// only a minimum as a geometry hint. Has to run again when the size, the minimum, the scale or the
// resizable flag changes.
void WebWindow::apply_size_limits()
{
    int width = std::max(1, static_cast<int>(std::lround(m_logical_size.width)));
    int height = std::max(1, static_cast<int>(std::lround(m_logical_size.height)));
    if (!m_resizable) {
        // GTK sizes a window that cannot be resized to what its content asks for.
        gtk_widget_set_size_request(GTK_WIDGET(m_view.get()), width, height);
        return;
    }
    // Takes back a request left from a time when the window was fixed; it would otherwise act as a
    // minimum size.
    gtk_widget_set_size_request(GTK_WIDGET(m_view.get()), -1, -1);
    GdkGeometry geometry {};
    // Without a minimum of its own the window gets 1 by 1, which also replaces an earlier, larger
    // hint.
    geometry.min_width = 1;
    geometry.min_height = 1;
    if (m_min_size) {
        int s = scale();
        // Rounds up so that the window cannot end below the minimum in physical pixels: 301 at
        // scale 2 is 150.5, becomes 151 and so allows no less than 302.
        geometry.min_width = std::max(1, static_cast<int>(std::ceil(double(m_min_size->width) / s)));
        geometry.min_height = std::max(1, static_cast<int>(std::ceil(double(m_min_size->height) / s)));
    }
    gtk_window_set_geometry_hints(GTK_WINDOW(m_window.get()), nullptr, &geometry, GDK_HINT_MIN_SIZE);
}

void WebWindow::apply_input_shape()
{
    // Before the window is realized there is nothing to shape. The flag is kept, and on_realize()
    // applies it later.
    GdkWindow* window = gtk_widget_get_window(m_window.get());
    if (!window)
        return;
    if (m_ignore_cursor) {
        // An empty input shape: the X server hands every click to the window below.
        cairo_region_t* empty = cairo_region_create();
        gdk_window_input_shape_combine_region(window, empty, 0, 0);
        cairo_region_destroy(empty);
    } else {
        // A null region removes the shape, and the whole window takes the pointer again.
        gdk_window_input_shape_combine_region(window, nullptr, 0, 0);
    }
}

void WebWindow::apply_theme_variant()
{
    GdkWindow* window = gtk_widget_get_window(m_window.get());
    if (!window || !GDK_IS_X11_WINDOW(window))
        return;
    // Null stands for no theme of the window's own and removes the hint, leaving the choice to the
    // window manager. The hint concerns the frame, not the page.
    char const* variant = nullptr;
    if (m_theme)
        variant = *m_theme == Theme::dark ? "dark" : "light";
    gdk_x11_window_set_theme_variant(window, const_cast<char*>(variant));
}

// Asks the listener first and closes only if it does not object. The listener may have destroyed
// the window meanwhile, hence the alive() test. The close report may end this object's widgets, so
// nothing follows it.
void WebWindow::request_close()
{
    bool prevented = m_reports.event(CloseRequested {});
    if (!prevented && alive() && m_reports.close)
        m_reports.close();
}

void WebWindow::system_theme_changed(Theme theme)
{
    if (theme == m_system_theme)
        return;
    // Remembered even while the window has a theme of its own, so that theme() is right once that
    // is taken away. Only a window that follows the system reports the change.
    m_system_theme = theme;
    if (!m_theme)
        m_reports.event(ThemeChanged { theme });
}

void WebWindow::emit_geometry_changes()
{
    int s = scale();
    PhysicalPosition position;
    GdkWindow* window = gtk_widget_get_window(m_window.get());
    if (!window)
        return;
    GdkRectangle frame {};
    gdk_window_get_frame_extents(window, &frame);
    // Measured directly instead of through outer_position() and inner_size(), which could answer
    // with the pending request and so hide where the window really is.
    position = { clamp32(double(frame.x) * s), clamp32(double(frame.y) * s) };
    int width = 0;
    int height = 0;
    gtk_window_get_size(GTK_WINDOW(m_window.get()), &width, &height);
    PhysicalSize size { clamp_u32(double(width) * s), clamp_u32(double(height) * s) };
    // The request has been met, so real geometry answers from now on. At scale 2 the measured
    // values are even, so a request for x 101 never matches; while mapped, it stops counting
    // through the time limit instead.
    if (m_pending_position && *m_pending_position == position)
        m_pending_position.reset();
    if (m_pending_size && *m_pending_size == size)
        m_pending_size.reset();
    // Configure events also come when nothing has changed, so only differences from the last
    // report go out. The new values are stored before any listener runs, which keeps a nested call
    // from reporting them twice. The reports use local copies, not the widgets.
    bool moved = m_reported_position != position;
    bool resized = m_reported_size != size;
    m_reported_position = position;
    m_reported_size = size;
    // A listener may destroy the window; the reports stay valid until idle.
    if (moved)
        m_reports.event(Moved { position });
    if (resized)
        m_reports.event(Resized { size });
}

// Fails only when the window is gone. Success means that the request was handed on, not that the
// window manager has carried it out. Each branch spells out its return type because std::visit
// needs the same one from all of them.
std::expected<void, std::string> WebWindow::command(WindowCommand const& command)
{
    if (!alive())
        return std::unexpected(std::string("The window is gone"));
    GtkWindow* window = GTK_WINDOW(m_window.get());
    return std::visit(
        Overloaded {
            [&](cmd::Show const&) -> std::expected<void, std::string> {
                gtk_widget_show(m_window.get());
                // The map goes to the X server now rather than when the loop runs
                // next: what the UI thread does after a show would hold it back.
                gdk_display_flush(gtk_widget_get_display(m_window.get()));
                return {};
            },
            [&](cmd::Hide const&) -> std::expected<void, std::string> {
                gtk_widget_hide(m_window.get());
                return {};
            },
            [&](cmd::Focus const&) -> std::expected<void, std::string> {
                GdkWindow* gdk_window = gtk_widget_get_window(m_window.get());
                // Window managers compare time stamps and may ignore a focus request that looks
                // old, so a fresh server time is fetched for X11.
                guint32 time = gdk_window && GDK_IS_X11_WINDOW(gdk_window)
                    ? gdk_x11_get_server_time(gdk_window)
                    : GDK_CURRENT_TIME;
                gtk_window_present_with_time(window, time);
                return {};
            },
            [&](cmd::Unminimize const&) -> std::expected<void, std::string> {
                gtk_window_deiconify(window);
                return {};
            },
            [&](cmd::Close const&) -> std::expected<void, std::string> {
                // Goes through the listener, which can prevent it; Destroy below goes straight to
                // the owner's close report.
                request_close();
                return {};
            },
            [&](cmd::Destroy const&) -> std::expected<void, std::string> {
                if (m_reports.close)
                    m_reports.close();
                return {};
            },
            [&](cmd::SetPosition const& c) -> std::expected<void, std::string> {
                move_to(c.position);
                return {};
            },
            [&](cmd::SetSize const& c) -> std::expected<void, std::string> {
                resize_to(c.size);
                return {};
            },
            [&](cmd::SetMinSize const& c) -> std::expected<void, std::string> {
                m_min_size = c.size;
                // While the window is fixed this changes nothing visible; the stored minimum takes
                // effect when SetResizable turns resizing on.
                apply_size_limits();
                return {};
            },
            [&](cmd::SetAlwaysOnTop const& c) -> std::expected<void, std::string> {
                gtk_window_set_keep_above(window, c.on);
                return {};
            },
            [&](cmd::SetSkipTaskbar const& c) -> std::expected<void, std::string> {
                gtk_window_set_skip_taskbar_hint(window, c.skip);
                gtk_window_set_skip_pager_hint(window, c.skip);
                return {};
            },
            [&](cmd::SetResizable const& c) -> std::expected<void, std::string> {
                // Stored first, because apply_size_limits() picks its mode from it.
                m_resizable = c.on;
                gtk_window_set_resizable(window, c.on);
                apply_size_limits();
                return {};
            },
            [&](cmd::SetIgnoreCursorEvents const& c) -> std::expected<void, std::string> {
                m_ignore_cursor = c.ignore;
                apply_input_shape();
                return {};
            },
            [&](cmd::SetContentProtected const& c) -> std::expected<void, std::string> {
                // X11 has no capture protection: the setting is kept and does nothing.
                m_content_protected = c.on;
                return {};
            },
            [&](cmd::SetTheme const& c) -> std::expected<void, std::string> {
                m_theme = c.theme;
                apply_theme_variant();
                return {};
            },
            [&](cmd::SetBackgroundColour const& c) -> std::expected<void, std::string> {
                m_background = c.colour;
                // The flag decides whether on_draw() paints at all, so it is renewed with the
                // colour. This is the window's colour behind the view; the view's own is set by
                // the next command.
                gtk_widget_set_app_paintable(m_window.get(), m_transparent || m_background.has_value());
                gtk_widget_queue_draw(m_window.get());
                return {};
            },
            [&](cmd::SetWebviewBackgroundColour const& c) -> std::expected<void, std::string> {
                // Without a colour the view goes back to see-through in a transparent window and
                // to opaque white in any other.
                GdkRGBA colour = c.colour ? to_gdk(*c.colour)
                    : m_transparent       ? GdkRGBA { 0, 0, 0, 0 }
                                          : GdkRGBA { 1, 1, 1, 1 };
                webkit_web_view_set_background_color(m_view.get(), &colour);
                return {};
            },
            [&](cmd::EvalScript const& c) -> std::expected<void, std::string> {
                // The length is passed, so the text needs no terminating zero. With no callback,
                // neither the result nor a script error comes back to the sender.
                webkit_web_view_evaluate_javascript(m_view.get(), c.script.data(),
                    static_cast<gssize>(c.script.size()), nullptr, nullptr, nullptr, nullptr, nullptr);
                return {};
            },
            [&](cmd::Emit const& c) -> std::expected<void, std::string> {
                std::string script = event_script(c.event, c.payload);
                webkit_web_view_evaluate_javascript(m_view.get(), script.data(),
                    static_cast<gssize>(script.size()), nullptr, nullptr, nullptr, nullptr, nullptr);
                return {};
            },
            [&](cmd::PopupMenu const& c) -> std::expected<void, std::string> {
                popup_at_pointer(build_native_menu(c.menu, m_reports.menu_choice), m_window.get());
                return {};
            },
        },
        command);
}

std::expected<WindowAnswer, std::string> WebWindow::question(WindowQuestion question)
{
    if (!alive())
        return std::unexpected(std::string("The window is gone"));
    // There is no default label, so the compiler can warn when a new question lacks a case; the
    // return at the end covers values outside the enumeration.
    switch (question) {
    case WindowQuestion::is_visible:
        // Tells whether the window was shown or hidden by the program, so a minimized window still
        // counts as visible.
        return WindowAnswer(static_cast<bool>(gtk_widget_get_visible(m_window.get())));
    case WindowQuestion::is_focused:
        return WindowAnswer(static_cast<bool>(
            gtk_window_is_active(GTK_WINDOW(m_window.get())) || holds_server_focus(m_window.get())));
    case WindowQuestion::is_minimized: {
        GdkWindow* window = gtk_widget_get_window(m_window.get());
        bool iconified = window && (gdk_window_get_state(window) & GDK_WINDOW_STATE_ICONIFIED);
        return WindowAnswer(iconified);
    }
    case WindowQuestion::outer_position:
        return WindowAnswer(outer_position());
    case WindowQuestion::inner_position:
        return WindowAnswer(inner_position());
    case WindowQuestion::outer_size:
        return WindowAnswer(outer_size());
    case WindowQuestion::inner_size:
        return WindowAnswer(inner_size());
    case WindowQuestion::scale_factor:
        return WindowAnswer(static_cast<double>(scale()));
    case WindowQuestion::url: {
        // The view has no address before its first load; the answer is then an empty string.
        char const* uri = webkit_web_view_get_uri(m_view.get());
        return WindowAnswer(std::string(uri ? uri : ""));
    }
    case WindowQuestion::theme:
        return WindowAnswer(theme());
    }
    return std::unexpected(std::string("Unknown window question"));
}

gboolean WebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data)
{
    static_cast<WebWindow*>(data)->request_close();
    // Either kept, or already destroyed by its owner.
    return TRUE;
}

// Runs only when something other than destroy_widget() destroys the window. The flag is set before
// the report, so that an owner who reacts by deleting this object does not destroy the widget a
// second time.
void WebWindow::on_destroy(GtkWidget*, gpointer data)
{
    auto* self = static_cast<WebWindow*>(data);
    self->m_widget_gone = true;
    if (self->m_reports.gone)
        self->m_reports.gone();
}

gboolean WebWindow::on_configure(GtkWidget*, GdkEventConfigure*, gpointer data)
{
    static_cast<WebWindow*>(data)->emit_geometry_changes();
    // FALSE lets GTK handle the event as well, which it needs for its own layout.
    return FALSE;
}

void WebWindow::on_realize(GtkWidget*, gpointer data)
{
    auto* self = static_cast<WebWindow*>(data);
    // A newly created GdkWindow has neither the input shape nor the theme hint, so both are set
    // again from the stored values.
    self->apply_input_shape();
    self->apply_theme_variant();
}

void WebWindow::on_active(GObject*, GParamSpec*, gpointer data)
{
    auto* self = static_cast<WebWindow*>(data);
    self->m_reports.event(
        FocusChanged { static_cast<bool>(gtk_window_is_active(GTK_WINDOW(self->m_window.get()))) });
}

void WebWindow::on_scale(GObject*, GParamSpec*, gpointer data)
{
    auto* self = static_cast<WebWindow*>(data);
    // The minimum is kept in physical pixels, so its logical value depends on the scale: 300 is
    // 300 units at scale 1 and 150 at scale 2.
    self->apply_size_limits();
    self->m_reports.event(ScaleChanged { static_cast<double>(self->scale()), self->inner_size() });
}

gboolean WebWindow::on_draw(GtkWidget* widget, cairo_t* cr, gpointer data)
{
    auto* self = static_cast<WebWindow*>(data);
    if (!gtk_widget_get_app_paintable(widget))
        return FALSE;
    GdkRGBA colour = self->m_background ? to_gdk(*self->m_background) : GdkRGBA { 0, 0, 0, 0 };
    cairo_save(cr);
    // SOURCE replaces the pixels together with their alpha; with the default operator a fully
    // transparent colour would change nothing. The save and restore keep this operator away from
    // the view, which is drawn next because the handler returns FALSE.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, colour.red, colour.green, colour.blue, colour.alpha);
    cairo_paint(cr);
    cairo_restore(cr);
    return FALSE;
}

gboolean WebWindow::on_button_press(GtkWidget* view, GdkEventButton* event, gpointer data)
{
    auto* self = static_cast<WebWindow*>(data);
    // Double and triple clicks arrive as further events of other types; they are left out along
    // with other buttons.
    if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY)
        return FALSE;
    // Kept for on_drag(): the page's request arrives later as a script message without a GDK
    // event, yet the move needs the time and the screen position of the press.
    self->m_press_time = event->time;
    self->m_press_x = event->x_root;
    self->m_press_y = event->y_root;
    // No window manager frame to grab: the window's own edges resize it.
    if (self->m_decorated || !self->m_resizable)
        return FALSE;
    auto edge = resize_edge_at(
        event->x, event->y, gtk_widget_get_allocated_width(view), gtk_widget_get_allocated_height(view));
    if (!edge)
        return FALSE;
    gtk_window_begin_resize_drag(GTK_WINDOW(self->m_window.get()), *edge, static_cast<gint>(event->button),
        static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time);
    // TRUE keeps the press from the page once it has begun a resize.
    return TRUE;
}

gboolean WebWindow::on_motion(GtkWidget* view, GdkEventMotion* event, gpointer data)
{
    auto* self = static_cast<WebWindow*>(data);
    if (self->m_decorated || !self->m_resizable)
        return FALSE;
    auto edge = resize_edge_at(
        event->x, event->y, gtk_widget_get_allocated_width(view), gtk_widget_get_allocated_height(view));
    // Away from the edges the cursor is left to the view.
    if (!edge)
        return FALSE;
    GdkWindow* window = gtk_widget_get_window(view);
    if (!window)
        return FALSE;
    GObjectPtr<GdkCursor> cursor(
        gdk_cursor_new_from_name(gdk_window_get_display(window), resize_cursor_name(*edge)));
    // The GdkWindow keeps its own reference, so the local one may go at the end of the function.
    gdk_window_set_cursor(window, cursor.get());
    return FALSE;
}

// TRUE tells WebKit that the decision was taken here, FALSE leaves it to WebKit's default.
gboolean WebWindow::on_decide_policy(
    WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
{
    auto* self = static_cast<WebWindow*>(data);
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        char const* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
        // Reading the flag also clears it, so the exemption is spent on the first navigation even
        // if that has no address. Later ones go to the navigation check if there is one, which
        // then decides alone; otherwise only the application's own origin is allowed.
        bool first = std::exchange(self->m_first_load_pending, false);
        bool allowed = uri && (first || (self->m_navigation ? self->m_navigation(uri) : is_app_origin(uri)));
        if (allowed)
            webkit_policy_decision_use(decision);
        else
            webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        // Pages never open windows of their own.
        webkit_policy_decision_ignore(decision);
        return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
        // A response the view cannot show would become a download.
        if (!webkit_response_policy_decision_is_mime_type_supported(
                WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

gboolean WebWindow::on_page_call(
    WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data)
{
    auto* self = static_cast<WebWindow*>(data);
    char const* uri = webkit_web_view_get_uri(self->m_view.get());
    std::string message;
    // Anything but a string is passed on as an empty message instead of being dropped, so that the
    // page's promise still has someone to answer it.
    if (jsc_value_is_string(value)) {
        GCharPtr text(jsc_value_to_string(value));
        message = text ? text.get() : "";
    }
    // Shared ownership lets the receiver answer after this handler has returned; TRUE tells WebKit
    // that the reply is taken care of.
    auto answer = std::make_shared<ScriptReply>(reply, jsc_value_get_context(value));
    self->m_reports.page_message(uri ? uri : "", std::move(message), std::move(answer));
    return TRUE;
}

gboolean WebWindow::on_drag(
    WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data)
{
    auto* self = static_cast<WebWindow*>(data);
    // Zero means that no primary press has been seen yet, so there is nothing to drag from. The
    // page is answered with null either way, which settles its promise.
    if (self->m_press_time != 0)
        gtk_window_begin_move_drag(GTK_WINDOW(self->m_window.get()), GDK_BUTTON_PRIMARY,
            static_cast<gint>(self->m_press_x), static_cast<gint>(self->m_press_y), self->m_press_time);
    GObjectPtr<JSCValue> nothing(jsc_value_new_null(jsc_value_get_context(value)));
    webkit_script_message_reply_return_value(reply, nothing.get());
    return TRUE;
}

} // namespace zelvo::shell::gtk
