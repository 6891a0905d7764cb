/*
 * Works directly on the private state of a HeadlessBackend, which names this class a friend.
 * Settings and readings run on the calling thread under the mutex that guards the data: m_mutex
 * for the desktop, m_log_mutex for the log. User actions go through on_ui instead, which has the
 * App run a task on the UI thread and waits for its result. Where such a task checks or changes
 * the desktop, it releases m_mutex before it delivers the event.
 */
#include "shell/headless/headless_script.hpp"

#include "shell/access.hpp"
#include "shell/headless/protocol.hpp"

#include <algorithm>

namespace zelvo::shell {

HeadlessScript::HeadlessScript(HeadlessBackend& backend)
    : m_backend(backend)
{
}

// A failure is one string in a set: "outer-position" for the window "main" is kept as
// "outer-position@main", and without a label as "outer-position". Turning it off erases exactly
// that key, so fail("commands", {}, false) leaves "commands@main" in the set. Setting a failure
// twice keeps one entry, and erasing an absent one does nothing.
void HeadlessScript::fail(std::string const& what, std::string const& label, bool on)
{
    std::string key = label.empty() ? what : what + "@" + label;
    std::lock_guard lock(m_backend.m_mutex);
    if (on)
        m_backend.m_failures.insert(key);
    else
        m_backend.m_failures.erase(key);
}

void HeadlessScript::clear_failures()
{
    std::lock_guard lock(m_backend.m_mutex);
    m_backend.m_failures.clear();
}

void HeadlessScript::set_monitors(std::vector<Monitor> monitors, std::optional<std::size_t> primary)
{
    // List and index change under one lock, so a reader holding it cannot pair the old index with
    // the new list. The index is stored as given and must lie below the size of the list.
    std::lock_guard lock(m_backend.m_mutex);
    m_backend.m_monitors = std::move(monitors);
    m_backend.m_primary = primary;
}

void HeadlessScript::set_cursor(CursorPosition position)
{
    std::lock_guard lock(m_backend.m_mutex);
    m_backend.m_cursor = position;
}

void HeadlessScript::set_system_theme(Theme theme)
{
    std::lock_guard lock(m_backend.m_mutex);
    m_backend.m_system_theme = theme;
    // Windows with a theme setting of their own keep their theme. No event is delivered here; a
    // ThemeChanged has to be sent through send_window_event.
    for (auto& [label, window] : m_backend.m_windows)
        if (!window.theme_setting)
            window.theme = theme;
}

std::expected<void, std::string> HeadlessScript::on_ui(
    std::move_only_function<std::expected<void, std::string>()> task)
{
    std::optional<App> app;
    {
        // The App is copied under the lock and asked after its release, because the task may take
        // m_mutex itself and the wait would then never end.
        std::lock_guard lock(m_backend.m_mutex);
        app = m_backend.m_app;
    }
    if (!app)
        return std::unexpected(std::string(ui_stopped_text));
    return app->ask_ui<void>(std::move(task));
}

std::expected<bool, std::string> HeadlessScript::send_window_event(
    std::string const& label, WindowEvent event)
{
    bool prevented = false;
    // The task captures locals by reference, which relies on on_ui waiting until it has run. The
    // event is moved in, and the lambda is mutable so that it can be moved on to the listener.
    auto done = on_ui([&, event = std::move(event)]() mutable -> std::expected<void, std::string> {
        {
            // The window takes on the new state before the listener hears of it, so a listener
            // that asks for the position or size gets the values the event carries. CloseRequested
            // and Destroyed match no branch and change nothing here.
            std::lock_guard lock(m_backend.m_mutex);
            auto found = m_backend.m_windows.find(label);
            if (found == m_backend.m_windows.end())
                return std::unexpected("There is no window labelled " + label);
            HeadlessWindow& window = found->second;
            if (auto* moved = std::get_if<Moved>(&event))
                window.position = moved->position;
            else if (auto* resized = std::get_if<Resized>(&event))
                window.size = resized->size;
            else if (auto* focus = std::get_if<FocusChanged>(&event))
                window.focused = focus->focused;
            else if (auto* scale = std::get_if<ScaleChanged>(&event)) {
                window.scale = scale->scale;
                window.size = scale->size;
            } else if (auto* theme = std::get_if<ThemeChanged>(&event))
                window.theme = theme->theme;
        }
        // Here m_mutex is free again. It is not recursive, so a listener that led back to the
        // desktop's state would otherwise block for good.
        if (std::holds_alternative<CloseRequested>(event)) {
            prevented = deliver_window_event(*m_backend.m_app, label, CloseRequested {});
            if (!prevented)
                m_backend.close_window(label, false);
        } else if (std::holds_alternative<Destroyed>(event)) {
            // The false tells close_window not to ask the listener: a requested close has just
            // been put to it, and a destroyed window leaves it no choice.
            m_backend.close_window(label, false);
        } else {
            deliver_window_event(*m_backend.m_app, label, std::move(event));
        }
        return {};
    });
    if (!done)
        return std::unexpected(done.error());
    return prevented;
}

std::expected<void, std::string> HeadlessScript::send_tray_event(std::string const& id, TrayEvent event)
{
    return on_ui([&]() -> std::expected<void, std::string> {
        {
            std::lock_guard lock(m_backend.m_mutex);
            if (!m_backend.m_trays.contains(id))
                return std::unexpected("There is no tray icon " + id);
        }
        deliver_tray_event(*m_backend.m_app, id, event);
        return {};
    });
}

std::expected<void, std::string> HeadlessScript::choose_menu_item(std::string const& item_id)
{
    return on_ui([&]() -> std::expected<void, std::string> {
        deliver_menu_event(*m_backend.m_app, item_id);
        return {};
    });
}

std::expected<void, std::string> HeadlessScript::press_shortcut(Shortcut const& shortcut, ShortcutState state)
{
    return on_ui([&]() -> std::expected<void, std::string> {
        {
            // The lock covers only the search, since the listener may well use the back end while
            // it handles the shortcut.
            std::lock_guard lock(m_backend.m_mutex);
            if (std::ranges::find(m_backend.m_shortcuts, shortcut) == m_backend.m_shortcuts.end())
                return std::unexpected(shortcut_text(shortcut) + " is not registered");
        }
        deliver_shortcut(*m_backend.m_app, shortcut, state);
        return {};
    });
}

std::expected<void, std::string> HeadlessScript::second_start(
    std::vector<std::string> args, std::string working_dir)
{
    return on_ui([&]() -> std::expected<void, std::string> {
        deliver_second_start(*m_backend.m_app, args, working_dir);
        return {};
    });
}

// Posts the call and returns without waiting, unlike the actions built on on_ui. With no App
// attached, on_answer gets the error at once, on the calling thread.
void HeadlessScript::page_call(std::string window, std::string url, std::string command, nlohmann::json args,
    std::function<void(PageAnswer)> on_answer)
{
    std::optional<App> app;
    {
        std::lock_guard lock(m_backend.m_mutex);
        app = m_backend.m_app;
    }
    if (!app) {
        on_answer(std::unexpected(std::string(ui_stopped_text)));
        return;
    }
    PageCall call { std::move(window), std::move(url), std::move(command), std::move(args),
        PageReply(app->core(), std::move(on_answer)) };
    // The lambda owns a copy of the App and the call itself, because this function's locals are
    // gone by the time the UI thread runs it.
    app->post_ui([app = *app, call = std::move(call)]() mutable { deliver_page_call(app, std::move(call)); });
}

// An empty task is enough, as on_ui returns only after its turn has come. The result is dropped,
// so with no App attached this returns at once.
void HeadlessScript::sync()
{
    (void)on_ui([]() -> std::expected<void, std::string> { return {}; });
}

std::vector<nlohmann::json> HeadlessScript::log() const
{
    std::lock_guard lock(m_backend.m_log_mutex);
    return m_backend.m_log;
}

void HeadlessScript::clear_log()
{
    std::lock_guard lock(m_backend.m_log_mutex);
    m_backend.m_log.clear();
}

void HeadlessScript::on_log(std::function<void(nlohmann::json const&)> listener)
{
    std::lock_guard lock(m_backend.m_log_mutex);
    m_backend.m_log_listener = std::move(listener);
}

// The log is searched before any waiting, so an entry recorded before the call counts too; clear
// the log first to wait for a new one. The match function runs under the log's lock and must not
// call log() or clear_log(), which take the same mutex.
bool HeadlessScript::wait_for_log(
    std::function<bool(nlohmann::json const&)> const& match, std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_backend.m_log_mutex);
    return m_backend.m_log_cv.wait_for(
        lock, limit, [&] { return std::ranges::any_of(m_backend.m_log, match); });
}

// Hands out a copy, so the caller can inspect it without a lock; later changes to the window do
// not show in it.
std::optional<HeadlessWindow> HeadlessScript::window(std::string const& label) const
{
    std::lock_guard lock(m_backend.m_mutex);
    auto found = m_backend.m_windows.find(label);
    if (found == m_backend.m_windows.end())
        return std::nullopt;
    return found->second;
}

std::optional<HeadlessTray> HeadlessScript::tray(std::string const& id) const
{
    std::lock_guard lock(m_backend.m_mutex);
    auto found = m_backend.m_trays.find(id);
    if (found == m_backend.m_trays.end())
        return std::nullopt;
    return found->second;
}

std::vector<Shortcut> HeadlessScript::shortcuts() const
{
    std::lock_guard lock(m_backend.m_mutex);
    return m_backend.m_shortcuts;
}

bool HeadlessScript::start_at_login_on() const
{
    std::lock_guard lock(m_backend.m_mutex);
    return m_backend.m_start_at_login;
}

int HeadlessScript::cursor_reads() const
{
    std::lock_guard lock(m_backend.m_mutex);
    return m_backend.m_cursor_reads;
}

int HeadlessScript::monitor_reads() const
{
    std::lock_guard lock(m_backend.m_mutex);
    return m_backend.m_monitor_reads;
}

} // namespace zelvo::shell
