/*
 * Implements the shell's backend on GTK and X11, with windows, tray icons and shortcuts kept on
 * the thread that built it. Calls from the core go down to the window or tray found by its label
 * or id; signals come back through closures that pass them to the deliver_ functions. m_attached
 * gates those reports, so nothing reaches the App before attach() or after detach(). Other threads
 * get in through wake(), which queues an idle callback that drains the core's UI queue.
 */
#include "shell/gtk/desktop_backend.hpp"

#include "shell/app_core.hpp"
#include "shell/gtk/display.hpp"
#include "shell/gtk/global_shortcut.hpp"
#include "shell/gtk/session_bus.hpp"
#include "shell/gtk/tray_icon.hpp"
#include "shell/gtk/web_context.hpp"
#include "shell/gtk/web_window.hpp"

#include <atomic>
#include <fmt/core.h>
#include <gtk/gtk.h>
#include <map>
#include <mutex>

namespace zelvo::shell::gtk {

namespace {

class DesktopBackend;

// Shared with the idle callbacks that wake() queues, which may outlive the backend.
struct Waker {
    std::mutex mutex;
    // Set to null under the mutex when the backend dies; a callback that runs later finds null and
    // does nothing.
    DesktopBackend* backend { nullptr };
    // True while a callback is queued and has not yet started draining, so many wake() calls share
    // one callback.
    std::atomic<bool> pending { false };
};

class DesktopBackend final : public Backend {
public:
    DesktopBackend(std::optional<InstanceListener> instance, SessionBus bus);
    ~DesktopBackend() override;

    void attach(App app) override;
    void detach() override;
    void wake() override;
    std::thread::id ui_thread() const override { return m_thread; }
    void run() override;
    void stop() override;

    std::expected<void, std::string> create_window(WindowOptions const& options) override;
    std::expected<void, std::string> window_command(
        std::string const& label, WindowCommand const& command) override;
    std::expected<WindowAnswer, std::string> window_question(
        std::string const& label, WindowQuestion question) override;

    std::expected<std::vector<Monitor>, std::string> monitors() override { return list_monitors(); }
    std::expected<std::optional<Monitor>, std::string> primary_monitor() override
    {
        return gtk::primary_monitor();
    }
    std::expected<CursorPosition, std::string> cursor_position() override { return gtk::cursor_position(); }

    std::expected<void, std::string> create_tray(TrayOptions const& options) override;
    std::expected<void, std::string> tray_command(std::string const& id, TrayCommand const& command) override;

    std::expected<void, std::string> register_shortcut(Shortcut const& shortcut) override;

    void drain();

private:
    // Takes a window out of the map, destroys its widget and reports Destroyed. It does nothing
    // for a label that is already gone.
    void remove_window(std::string const& label);
    void page_message(
        std::string const& label, std::string url, std::string message, std::shared_ptr<ScriptReply> reply);
    WebWindow* find(std::string_view label);
    static void on_theme_setting(GObject*, GParamSpec*, gpointer self);

    // Taken at construction, so the thread that creates the backend is the UI thread and must also
    // be the one that calls run().
    std::thread::id m_thread { std::this_thread::get_id() };
    App m_app { nullptr };
    bool m_attached { false };
    // Stays set once stop() was called, so a run() that comes later returns without entering the
    // loop.
    bool m_stopped { false };
    std::shared_ptr<Waker> m_waker { std::make_shared<Waker>() };
    // Holds the listener only until attach() hands it to m_second_starts.
    std::optional<InstanceListener> m_instance;
    SessionBus m_bus;
    std::unique_ptr<SecondStartService> m_second_starts;
    // Declared before m_windows and so destroyed after it, because the windows are created from
    // this context.
    WebContext m_web;
    std::map<std::string, std::unique_ptr<WebWindow>, std::less<>> m_windows;
    std::map<std::string, std::unique_ptr<TrayIcon>, std::less<>> m_trays;
    GlobalShortcuts m_shortcuts;
};

DesktopBackend::DesktopBackend(std::optional<InstanceListener> instance, SessionBus bus)
    : m_instance(std::move(instance))
    , m_bus(std::move(bus))
{
    m_waker->backend = this;
    if (GtkSettings* settings = gtk_settings_get_default()) {
        g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme",
            G_CALLBACK(&DesktopBackend::on_theme_setting), this);
        g_signal_connect(
            settings, "notify::gtk-theme-name", G_CALLBACK(&DesktopBackend::on_theme_setting), this);
    }
}

// Cuts the ways by which GTK could still call into this object. Taking the waker's mutex also
// waits for a drain in progress on another thread. The theme handlers hold a bare pointer to this
// object, so they must be disconnected before it goes.
DesktopBackend::~DesktopBackend()
{
    {
        std::lock_guard lock(m_waker->mutex);
        m_waker->backend = nullptr;
    }
    if (GtkSettings* settings = gtk_settings_get_default())
        g_signal_handlers_disconnect_by_data(settings, this);
    m_windows.clear();
    m_trays.clear();
}

void DesktopBackend::attach(App app)
{
    m_app = app;
    m_attached = true;
    m_web.serve(&app.assets());
    // The web context knows only the view, so the window is found by comparing views and its own
    // rule decides. A view that belongs to no listed window gets no download.
    m_web.set_download_check([this](WebKitWebView* view, std::string_view url) {
        for (auto const& [label, window] : m_windows)
            if (window->view() == view)
                return window->allows_download(url);
        return false;
    });
    if (m_instance) {
        m_second_starts = std::make_unique<SecondStartService>(
            std::move(*m_instance), [this](std::vector<std::string> args, std::string working_dir) {
                if (m_attached)
                    deliver_second_start(m_app, args, working_dir);
            });
        // Moving from the optional's content leaves the optional engaged, so it is emptied
        // explicitly.
        m_instance.reset();
    }
}

void DesktopBackend::detach()
{
    // Cleared before the windows go, so signals raised by their destruction no longer reach the
    // App.
    m_attached = false;
    m_second_starts.reset();
    m_windows.clear();
    m_trays.clear();
}

// Callable from any thread: it touches only the shared waker and GLib's thread-safe queueing, and
// it does not take the waker's mutex. A task that runs inside a drain, with that mutex held, can
// therefore call it without deadlock.
void DesktopBackend::wake()
{
    if (m_waker->pending.exchange(true))
        return;
    // The C callback carries a single pointer, so a shared_ptr on the heap keeps the waker alive.
    // The destroy function passed last frees it whether or not the callback ever ran.
    auto* waker = new std::shared_ptr<Waker>(m_waker);
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto& shared = *static_cast<std::shared_ptr<Waker>*>(data);
            std::lock_guard lock(shared->mutex);
            // Reset before draining, not after: work posted during the drain then queues a
            // callback of its own. Reset afterwards, such a wake() would be swallowed and its work
            // could sit in the queue.
            shared->pending = false;
            if (shared->backend)
                shared->backend->drain();
            return G_SOURCE_REMOVE;
        },
        waker, [](gpointer data) { delete static_cast<std::shared_ptr<Waker>*>(data); });
}

void DesktopBackend::drain()
{
    if (m_attached)
        drain_ui(m_app);
}

void DesktopBackend::run()
{
    if (!m_stopped)
        gtk_main();
    // With the loop gone nobody answers the UI queue any more: later askers
    // get "The window system has stopped" instead of waiting for ever.
    if (m_attached)
        m_app.core()->ui.close();
}

void DesktopBackend::stop()
{
    m_stopped = true;
    // gtk_main_quit() needs a running loop. When none runs yet, m_stopped alone makes the coming
    // run() skip it.
    if (gtk_main_level() > 0)
        gtk_main_quit();
}

WebWindow* DesktopBackend::find(std::string_view label)
{
    auto found = m_windows.find(label);
    return found == m_windows.end() ? nullptr : found->second.get();
}

std::expected<void, std::string> DesktopBackend::create_window(WindowOptions const& options)
{
    if (m_windows.contains(options.label))
        return std::unexpected(fmt::format("A window labelled {} exists already", options.label));
    // Any live view will do: related views share one web process.
    WebKitWebView* related = nullptr;
    // A window whose view is no longer alive may still be in the map, so it is skipped. With no
    // live window, related stays null.
    for (auto const& [label, window] : m_windows)
        if (window->alive()) {
            related = window->view();
            break;
        }
    // The closures below outlive this call, so they capture a copy of the label and not the
    // options reference.
    std::string label = options.label;
    WindowReports reports;
    reports.event = [this, label](WindowEvent event) {
        // After detach() this yields false, which means the event was not cancelled, so a close
        // goes ahead.
        return m_attached && deliver_window_event(m_app, label, std::move(event));
    };
    reports.page_message
        = [this, label](std::string url, std::string message, std::shared_ptr<ScriptReply> reply) {
              page_message(label, std::move(url), std::move(message), std::move(reply));
          };
    reports.close = [this, label] { remove_window(label); };
    reports.gone = [this, label] { remove_window(label); };
    reports.menu_choice = [this](std::string const& item_id) {
        if (m_attached)
            deliver_menu_event(m_app, item_id);
    };
    auto window = WebWindow::create(m_web, related, options, std::move(reports));
    // The window enters the map only once it exists, so a failed creation leaves the label free
    // for another try.
    if (!window)
        return std::unexpected(window.error());
    m_windows.emplace(label, std::move(*window));
    return {};
}

void DesktopBackend::remove_window(std::string const& label)
{
    // Taking the entry out first makes this safe to enter twice: both the close and the gone
    // report lead here, and the second finds nothing. Destroyed is thus delivered once per window,
    // and by then the label can be used again.
    auto node = m_windows.extract(label);
    if (node.empty())
        return;
    std::unique_ptr<WebWindow> window = std::move(node.mapped());
    window->destroy_widget();
    // The object may be on the stack of its own signal handler: it goes once
    // the loop is idle again.
    g_idle_add(
        [](gpointer data) -> gboolean {
            delete static_cast<WebWindow*>(data);
            return G_SOURCE_REMOVE;
        },
        window.release());
    // Delivered last, when the map no longer holds the window, so a listener that asks about this
    // label gets the "no window" error.
    if (m_attached)
        deliver_window_event(m_app, label, Destroyed {});
}

std::expected<void, std::string> DesktopBackend::window_command(
    std::string const& label, WindowCommand const& command)
{
    WebWindow* window = find(label);
    if (!window)
        return std::unexpected(fmt::format("There is no window labelled {}", label));
    return window->command(command);
}

std::expected<WindowAnswer, std::string> DesktopBackend::window_question(
    std::string const& label, WindowQuestion question)
{
    WebWindow* window = find(label);
    if (!window)
        return std::unexpected(fmt::format("There is no window labelled {}", label));
    return window->question(question);
}

// Turns a raw message from a page into a PageCall. A message that comes after detach() or cannot
// be read is answered with an error right here, so the page is not left waiting; otherwise the
// answer comes through call.reply.
void DesktopBackend::page_message(
    std::string const& label, std::string url, std::string message, std::shared_ptr<ScriptReply> reply)
{
    if (!m_attached) {
        reply->send(std::unexpected(std::string(ui_stopped_text)));
        return;
    }
    PageCall call;
    call.window = label;
    call.url = std::move(url);
    auto read = read_page_message(message);
    if (!read) {
        reply->send(std::unexpected(std::move(read.error())));
        return;
    }
    call.command = std::move(read->command);
    call.args = std::move(read->args);
    // The closure shares ownership of the reply, which keeps it alive until the handler answers,
    // even long after this method has returned.
    call.reply = PageReply(m_app.core(), [reply](PageAnswer answer) { reply->send(std::move(answer)); });
    deliver_page_call(m_app, std::move(call));
}

std::expected<void, std::string> DesktopBackend::create_tray(TrayOptions const& options)
{
    if (m_trays.contains(options.id))
        return std::unexpected(fmt::format("A tray icon with the id {} exists already", options.id));
    std::string id = options.id;
    auto choice = [this](std::string const& item_id) {
        if (m_attached)
            deliver_menu_event(m_app, item_id);
    };
    auto activated = [this, id] {
        if (!m_attached)
            return;
        // The icon reports only that it was activated, so the event is filled in here as a left
        // button release at the cursor. If the cursor cannot be read, the position is 0, 0.
        CursorPosition at = gtk::cursor_position().value_or(CursorPosition {});
        deliver_tray_event(m_app, id, TrayClick { MouseButton::left, ButtonState::up, at });
    };
    auto tray = TrayIcon::create(options, choice, activated);
    if (!tray)
        return std::unexpected(tray.error());
    m_trays.emplace(id, std::move(*tray));
    return {};
}

std::expected<void, std::string> DesktopBackend::tray_command(
    std::string const& id, TrayCommand const& command)
{
    auto found = m_trays.find(id);
    if (found == m_trays.end())
        return std::unexpected(fmt::format("There is no tray icon with the id {}", id));
    return found->second->command(command);
}

std::expected<void, std::string> DesktopBackend::register_shortcut(Shortcut const& shortcut)
{
    // The closure keeps its own copy of the shortcut, as the reference ends with this call. Only
    // the press is reported, so handlers see no release from this backend.
    return m_shortcuts.add(shortcut, [this, shortcut] {
        if (m_attached)
            deliver_shortcut(m_app, shortcut, ShortcutState::pressed);
    });
}

// Static because GLib calls a plain function; the backend arrives as the last argument given to
// g_signal_connect. The theme is read once, so all windows get the same value even if it changes
// meanwhile.
void DesktopBackend::on_theme_setting(GObject*, GParamSpec*, gpointer data)
{
    auto* self = static_cast<DesktopBackend*>(data);
    Theme theme = system_theme();
    for (auto const& [label, window] : self->m_windows)
        window->system_theme_changed(theme);
}

} // namespace

// Must run on the thread that will later call run(), because GTK is initialised here and the
// backend records the current thread as its UI thread.
std::expected<std::shared_ptr<Backend>, std::string> make_desktop_backend(
    std::optional<InstanceListener> instance)
{
    // Wayland allows no positioning, keep-above or global grabs.
    static bool const x11_only = (gdk_set_allowed_backends("x11"), true);
    (void)x11_only;
    if (!gtk_init_check(nullptr, nullptr))
        return std::unexpected(std::string("The X11 display cannot be opened"));
    // Not before GTK starts: its accessibility bridge starts a bus of its own
    // then, and two starts at once on one display race for it.
    auto bus = SessionBus::connect_in_background();
    return std::make_shared<DesktopBackend>(std::move(instance), std::move(bus));
}

} // namespace zelvo::shell::gtk
