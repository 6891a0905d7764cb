/*
 * Plays the desktop by keeping windows, trays, shortcuts and monitors as plain data and logging
 * what it is asked to do. Its own thread acts as the window thread: wake() makes it drain the
 * application's work, while run() only blocks its caller until stop(). Operations ask failure()
 * whether they are meant to fail, then use the data under m_mutex; window questions read the same
 * data and leave no log entry. m_drain_mutex protects the attached application during a drain and
 * is taken before m_mutex. record() has its own lock and is called with m_mutex released.
 */
#include "shell/headless/headless_backend.hpp"

#include "os/log.hpp"
#include "shell/access.hpp"
#include "shell/headless/protocol.hpp"
#include "shell/overloaded.hpp"

#include <cmath>

namespace zelvo::shell {

namespace {

// Rounds to the nearest pixel: 333 at scale 1.5 is 499.5 and gives 500. NaN and what is not
// positive give 0, and too large a value stops at UINT32_MAX, since casting it would be undefined.
uint32_t scaled(double logical, double scale)
{
    double value = std::round(logical * scale);
    if (!(value > 0))
        return 0;
    return value >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(value);
}

} // namespace

HeadlessBackend::HeadlessBackend()
{
    m_monitors.push_back(Monitor { "HEADLESS-1", { 0, 0, 1920, 1080 }, { 0, 0, 1920, 1040 }, 1.0 });
    m_primary = 0;
    // Started last, so that the loop finds the monitors already set.
    m_thread = std::thread([this] { loop(); });
}

// The flag is set under the lock, so the loop cannot miss it between its test and its sleep. The
// join waits for a drain in progress, so the backend must not be destroyed from its own thread.
HeadlessBackend::~HeadlessBackend()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake_cv.notify_all();
    m_thread.join();
}

void HeadlessBackend::loop()
{
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            // Several wakes that come before the thread gets here make one drain. Quitting wins
            // over a pending wake, whose work is then not drained.
            m_wake_cv.wait(lock, [&] { return m_wake || m_quit; });
            if (m_quit)
                return;
            // Cleared before the drain and not after it: a wake that comes during the drain sets
            // the flag again and brings another round, so late work is not left lying.
            m_wake = false;
        }
        try {
            // m_mutex is free again by now, because drained work may call commands and questions
            // that lock it. The drain lock keeps detach() from taking the application away
            // meanwhile.
            std::lock_guard drain(m_drain_mutex);
            if (m_app)
                drain_ui(*m_app);
        } catch (std::exception const& error) {
            // The thread goes on with the next wake; an exception that left the thread's function
            // would end the whole process.
            diagnostic("Zelvo: the headless window thread failed: {}", error.what());
        } catch (...) {
            diagnostic("Zelvo: the headless window thread failed: unknown exception");
        }
    }
}

void HeadlessBackend::attach(App app)
{
    std::lock_guard drain(m_drain_mutex);
    std::lock_guard lock(m_mutex);
    m_app = app;
}

// Waits for a drain in progress, so once this returns the loop no longer touches the application.
// Called from drained work it would wait for itself.
void HeadlessBackend::detach()
{
    std::lock_guard drain(m_drain_mutex);
    std::lock_guard lock(m_mutex);
    m_app.reset();
}

void HeadlessBackend::wake()
{
    {
        std::lock_guard lock(m_mutex);
        m_wake = true;
    }
    m_wake_cv.notify_all();
}

// The thread that drains the work, not the one blocked in run().
std::thread::id HeadlessBackend::ui_thread() const
{
    return m_thread.get_id();
}

// Returns at once when stop() came first, because the flag stays set.
void HeadlessBackend::run()
{
    std::unique_lock lock(m_mutex);
    m_stop_cv.wait(lock, [&] { return m_loop_stopped; });
}

void HeadlessBackend::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_loop_stopped = true;
    }
    m_stop_cv.notify_all();
}

// A failure named "commands" hits every window, while "commands@main" hits only the one labelled
// main; with an empty label only the bare name counts. It takes m_mutex itself, so the caller must
// not hold it.
std::optional<std::string> HeadlessBackend::failure(std::string const& what, std::string const& label) const
{
    std::lock_guard lock(m_mutex);
    if (m_failures.contains(what) || (!label.empty() && m_failures.contains(what + "@" + label)))
        return "Headless failure: " + what;
    return std::nullopt;
}

void HeadlessBackend::record(nlohmann::json entry)
{
    {
        std::lock_guard lock(m_log_mutex);
        m_log.push_back(std::move(entry));
        // Called under the log lock, so the listener gets entries in the log's own order. It must
        // not call record() in turn, which needs the same lock.
        if (m_log_listener)
            m_log_listener(m_log.back());
    }
    m_log_cv.notify_all();
}

std::expected<void, std::string> HeadlessBackend::create_window(WindowOptions const& options)
{
    if (auto failed = failure("create-window", options.label)) {
        record({ { "type", "create-window" }, { "window", options.label }, { "error", *failed } });
        return std::unexpected(*failed);
    }
    {
        std::lock_guard lock(m_mutex);
        HeadlessWindow window;
        window.options = options;
        window.url = app_url(options.page);
        // The primary monitor if its index fits the list, otherwise the first. With no monitors at
        // all the window keeps its default scale and position.
        Monitor const* home = m_primary && *m_primary < m_monitors.size() ? &m_monitors[*m_primary]
            : m_monitors.empty()                                          ? nullptr
                                                                          : &m_monitors.front();
        if (home) {
            window.scale = home->scale;
            window.position = { home->work_area.x, home->work_area.y };
        }
        // Depends on the scale taken from the monitor above: 800 by 600 at scale 1.5 becomes 1200
        // by 900.
        window.size = { scaled(options.inner_size.width, window.scale),
            scaled(options.inner_size.height, window.scale) };
        if (options.min_inner_size)
            window.min_size = PhysicalSize { scaled(options.min_inner_size->width, window.scale),
                scaled(options.min_inner_size->height, window.scale) };
        window.visible = options.visible;
        // Asking for focus is not enough: a hidden window, or one that cannot take focus, starts
        // without it.
        window.focused = options.visible && options.focused && options.focusable;
        window.theme_setting = options.theme;
        window.theme = options.theme.value_or(m_system_theme);
        window.always_on_top = options.always_on_top;
        window.skip_taskbar = options.skip_taskbar;
        window.resizable = options.resizable;
        window.content_protected = options.content_protected;
        window.background_colour = options.background_colour;
        window.webview_background_colour = options.background_colour;
        // Keeps the focus on one window at most. The new window is not in the map yet, so the loop
        // cannot clear its flag.
        if (window.focused)
            for (auto& [label, other] : m_windows)
                other.focused = false;
        // A label already in use gets the new window in place of the old one.
        m_windows.insert_or_assign(options.label, std::move(window));
    }
    record(
        { { "type", "create-window" }, { "window", options.label }, { "options", options_json(options) } });
    return {};
}

// Events are delivered without m_mutex held, because a listener may call commands or questions
// that lock it. With ask_listener, a listener that prevents the close leaves the window as it was.
void HeadlessBackend::close_window(std::string const& label, bool ask_listener)
{
    if (ask_listener && m_app && deliver_window_event(*m_app, label, CloseRequested {}))
        return;
    {
        std::lock_guard lock(m_mutex);
        // The listener may have destroyed the window itself while being asked. It is then recorded
        // and reported already, and must not be a second time.
        if (m_windows.erase(label) == 0)
            return;
    }
    record({ { "type", "destroyed" }, { "window", label } });
    if (m_app)
        deliver_window_event(*m_app, label, Destroyed {});
}

std::expected<void, std::string> HeadlessBackend::window_command(
    std::string const& label, WindowCommand const& command)
{
    auto entry = command_json(label, command);
    auto failed = failure("commands", label);
    {
        // An unknown label takes precedence over a failure that was set. Either way the command is
        // logged below with its error and changes nothing.
        std::lock_guard lock(m_mutex);
        if (!m_windows.contains(label))
            failed = "There is no window labelled " + label;
    }
    if (failed) {
        entry["error"] = *failed;
        record(std::move(entry));
        return std::unexpected(*failed);
    }
    // Logged before it is carried out, so that a close stands in the log ahead of the "destroyed"
    // entry it causes.
    record(std::move(entry));
    // Kept ahead of the lock below, as close_window() takes m_mutex itself. Close asks the
    // listener and Destroy does not; a close that was prevented still counts as a command carried
    // out.
    if (std::holds_alternative<cmd::Close>(command) || std::holds_alternative<cmd::Destroy>(command)) {
        close_window(label, std::holds_alternative<cmd::Close>(command));
        return {};
    }
    std::lock_guard lock(m_mutex);
    HeadlessWindow& window = m_windows.at(label);
    // There is no catch-all case, so a new command type does not compile until it is dealt with
    // here.
    std::visit(
        Overloaded {
            [&](cmd::Show const&) {
                // Showing gives no focus; that takes a Focus command of its own.
                window.visible = true;
                window.minimized = false;
            },
            [&](cmd::Hide const&) {
                // The focus goes with the window and passes to no other.
                window.visible = false;
                window.focused = false;
            },
            [&](cmd::Focus const&) {
                // For a hidden window, or one that cannot take focus, nothing changes and the
                // command still succeeds. The loop clears this window's flag too, so the flag has
                // to be set after it.
                if (window.visible && window.options.focusable) {
                    for (auto& [other_label, other] : m_windows)
                        other.focused = false;
                    window.focused = true;
                }
            },
            [&](cmd::Unminimize const&) { window.minimized = false; },
            // Closing and destroying were carried out above, without the lock.
            [](cmd::Close const&) {},
            [](cmd::Destroy const&) {},
            [&](cmd::SetPosition const& c) { window.position = c.position; },
            [&](cmd::SetSize const& c) { window.size = c.size; },
            [&](cmd::SetMinSize const& c) { window.min_size = c.size; },
            [&](cmd::SetAlwaysOnTop const& c) { window.always_on_top = c.on; },
            [&](cmd::SetSkipTaskbar const& c) { window.skip_taskbar = c.skip; },
            [&](cmd::SetResizable const& c) { window.resizable = c.on; },
            [&](cmd::SetIgnoreCursorEvents const& c) { window.ignore_cursor_events = c.ignore; },
            [&](cmd::SetContentProtected const& c) { window.content_protected = c.on; },
            [&](cmd::SetTheme const& c) {
                // The setting is kept apart from the theme in effect: with no theme given the
                // setting is empty and the window shows the system's.
                window.theme_setting = c.theme;
                window.theme = c.theme.value_or(m_system_theme);
            },
            [&](cmd::SetBackgroundColour const& c) { window.background_colour = c.colour; },
            [&](cmd::SetWebviewBackgroundColour const& c) { window.webview_background_colour = c.colour; },
            // No page runs here: scripts, events and menus are only recorded.
            [](cmd::EvalScript const&) {},
            [](cmd::Emit const&) {},
            [](cmd::PopupMenu const&) {},
        },
        command);
    return {};
}

std::expected<WindowAnswer, std::string> HeadlessBackend::window_question(
    std::string const& label, WindowQuestion question)
{
    // A failure can be set for one question by its name or, just below, for all of them as
    // "questions".
    if (auto failed = failure(std::string(question_name(question)), label))
        return std::unexpected(*failed);
    if (auto failed = failure("questions", label))
        return std::unexpected(*failed);
    std::lock_guard lock(m_mutex);
    auto found = m_windows.find(label);
    if (found == m_windows.end())
        return std::unexpected("There is no window labelled " + label);
    HeadlessWindow const& window = found->second;
    switch (question) {
    case WindowQuestion::is_visible:
        return window.visible;
    case WindowQuestion::is_focused:
        return window.focused;
    case WindowQuestion::is_minimized:
        return window.minimized;
    // The window has no frame here, so outer and inner position are the same, and so are the two
    // sizes.
    case WindowQuestion::outer_position:
    case WindowQuestion::inner_position:
        return window.position;
    case WindowQuestion::outer_size:
    case WindowQuestion::inner_size:
        return window.size;
    case WindowQuestion::scale_factor:
        return window.scale;
    case WindowQuestion::url:
        return window.url;
    case WindowQuestion::theme:
        return window.theme;
    }
    return std::unexpected(std::string("Unknown question"));
}

std::expected<std::vector<Monitor>, std::string> HeadlessBackend::monitors()
{
    if (auto failed = failure("monitors", ""))
        return std::unexpected(*failed);
    std::lock_guard lock(m_mutex);
    // Counts only the reads that succeed, since a set failure has returned above.
    ++m_monitor_reads;
    return m_monitors;
}

std::expected<std::optional<Monitor>, std::string> HeadlessBackend::primary_monitor()
{
    if (auto failed = failure("primary-monitor", ""))
        return std::unexpected(*failed);
    std::lock_guard lock(m_mutex);
    // Having no primary monitor is an answer and not an error. An index past the end of the list
    // counts as none.
    if (!m_primary || *m_primary >= m_monitors.size())
        return std::optional<Monitor>();
    return std::optional<Monitor>(m_monitors[*m_primary]);
}

std::expected<CursorPosition, std::string> HeadlessBackend::cursor_position()
{
    if (auto failed = failure("cursor", ""))
        return std::unexpected(*failed);
    std::lock_guard lock(m_mutex);
    ++m_cursor_reads;
    return m_cursor;
}

std::expected<void, std::string> HeadlessBackend::create_tray(TrayOptions const& options)
{
    // Built first, so that a failed creation is logged with the same details as a good one. Of the
    // icon only the size is logged.
    nlohmann::json entry { { "type", "tray" }, { "op", "create" }, { "id", options.id },
        { "tooltip", options.tooltip },
        { "icon", { { "width", options.icon.width }, { "height", options.icon.height } } },
        { "menu", menu_json(options.menu) }, { "menuOnLeftClick", options.menu_on_left_click } };
    if (auto failed = failure("tray", options.id)) {
        entry["error"] = *failed;
        record(std::move(entry));
        return std::unexpected(*failed);
    }
    {
        std::lock_guard lock(m_mutex);
        // Creating a tray under an id already in use replaces the earlier one whole.
        m_trays.insert_or_assign(options.id,
            HeadlessTray { options.tooltip, options.icon, options.menu, options.menu_on_left_click });
    }
    record(std::move(entry));
    return {};
}

std::expected<void, std::string> HeadlessBackend::tray_command(
    std::string const& id, TrayCommand const& command)
{
    auto entry = tray_command_json(id, command);
    auto failed = failure("tray", id);
    {
        std::lock_guard lock(m_mutex);
        auto found = m_trays.find(id);
        // An unknown id takes precedence over a set failure; with either one the tray is left
        // unchanged.
        if (found == m_trays.end()) {
            failed = "There is no tray icon " + id;
        } else if (!failed) {
            std::visit(
                [&](auto const& c) {
                    using C = std::decay_t<decltype(c)>;
                    // A command that sets neither menu nor icon is taken to carry a tooltip, so a
                    // new type without that member does not compile.
                    if constexpr (std::is_same_v<C, cmd::SetTrayMenu>)
                        found->second.menu = c.menu;
                    else if constexpr (std::is_same_v<C, cmd::SetTrayIcon>)
                        found->second.icon = c.icon;
                    else
                        found->second.tooltip = c.tooltip;
                },
                command);
        }
    }
    if (failed)
        entry["error"] = *failed;
    // Success and failure share this one entry, written after the lock is gone.
    record(std::move(entry));
    if (failed)
        return std::unexpected(*failed);
    return {};
}

std::expected<void, std::string> HeadlessBackend::register_shortcut(Shortcut const& shortcut)
{
    nlohmann::json entry { { "type", "shortcut" }, { "op", "register" },
        { "shortcut", shortcut_text(shortcut) } };
    if (auto failed = failure("shortcut", "")) {
        entry["error"] = *failed;
        record(std::move(entry));
        return std::unexpected(*failed);
    }
    {
        std::lock_guard lock(m_mutex);
        // Registering the same shortcut again keeps a single copy, yet it succeeds and is logged
        // once more.
        if (std::ranges::find(m_shortcuts, shortcut) == m_shortcuts.end())
            m_shortcuts.push_back(shortcut);
    }
    record(std::move(entry));
    return {};
}

// The functions hold a plain pointer to this backend, which has to outlive them. The data folder
// is not set here: the caller fills it in.
Services HeadlessBackend::services()
{
    Services services;
    services.set_start_at_login = [this](bool on) -> std::expected<void, std::string> {
        // One failure name covers both changing and reading the setting. A service that fails
        // leaves no log entry, unlike a failed command.
        if (auto failed = failure("start-at-login", ""))
            return std::unexpected(*failed);
        {
            std::lock_guard lock(m_mutex);
            m_start_at_login = on;
        }
        record({ { "type", "start-at-login" }, { "on", on } });
        return {};
    };
    services.start_at_login = [this]() -> std::expected<bool, std::string> {
        if (auto failed = failure("start-at-login", ""))
            return std::unexpected(*failed);
        std::lock_guard lock(m_mutex);
        return m_start_at_login;
    };
    services.open_link = [this](std::string const& url) -> std::expected<void, std::string> {
        if (auto failed = failure("open-link", ""))
            return std::unexpected(*failed);
        // No link is opened; the entry is the whole effect.
        record({ { "type", "open-link" }, { "url", url } });
        return {};
    };
    return services;
}

} // namespace zelvo::shell
