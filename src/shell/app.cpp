/*
 * Carries requests made through the application handle to the shared core. Work on windows,
 * displays, trays and shortcuts goes to the UI thread, where the backend does it; creation and
 * queries wait for the answer, while tray changes and exit requests do not. Window and tray
 * listeners, teardown steps and the access list sit in the core under one mutex, which is let go
 * before the backend builds a window or tray. The start-at-login and folder services run directly
 * on the calling thread.
 */
#include "shell/app.hpp"

#include "os/resources.hpp"
#include "shell/app_core.hpp"

#include <algorithm>
#include <fmt/core.h>

namespace zelvo::shell {

namespace {

std::string missing_service(std::string_view what)
{
    return fmt::format("{} is not available", what);
}

} // namespace

StateRegistry& App::states() const
{
    return m_core->states;
}
UiQueue& App::ui() const
{
    return m_core->ui;
}

// Steps are kept in order of registration, which the latest-first teardown depends on.
void App::at_teardown(std::function<void()> step) const
{
    std::lock_guard lock(m_core->mutex);
    m_core->teardown.push_back(std::move(step));
}

void App::spawn_blocking(Job job) const
{
    m_core->pool.spawn(std::move(job));
}

bool App::on_ui_thread() const
{
    return m_core->ui.on_ui_thread();
}

// False means the UI has stopped taking tasks, so this one will not run.
bool App::post_ui(UiTask task) const
{
    return m_core->ui.post(std::move(task));
}

std::expected<Window, std::string> App::create_window(WindowOptions options) const
{
    AppCore* core = m_core;
    // A window that brings no rules of its own stays on the application's pages and refuses
    // downloads. The defaults are filled in before the options move into the task, so the backend
    // finds both callbacks set.
    if (!options.navigation)
        options.navigation = [](std::string_view url) { return is_app_origin(url); };
    if (!options.download)
        options.download = [](std::string_view) { return false; };
    auto made = core->ui.ask<Window>(
        [core, options = std::move(options)]() -> std::expected<Window, std::string> {
            {
                // try_emplace tests and claims the label in one step under the lock, so of two
                // creations with the same label only one goes on. The other gets the error and
                // leaves the first one's entry alone.
                std::lock_guard lock(core->mutex);
                // Listed first, so that events during the build find the listener.
                if (!core->windows.try_emplace(options.label, options.on_event).second)
                    return std::unexpected(fmt::format("A window labelled {} exists already", options.label));
            }
            // The lock's scope has ended by now: a listener called during the build may use the
            // handle, for example window(), which takes the same mutex.
            auto built = core->backend->create_window(options);
            if (!built) {
                // A failed build gives its label back; otherwise a later attempt would be refused
                // as a duplicate.
                std::lock_guard lock(core->mutex);
                core->windows.erase(options.label);
                return std::unexpected(std::move(built.error()));
            }
            return Window(core, options.label);
        });
    return made;
}

// The answer holds for the moment of the check, since the lock is released before the handle is
// made.
std::optional<Window> App::window(std::string_view label) const
{
    if (!m_core->has_window(label))
        return std::nullopt;
    return Window(m_core, std::string(label));
}

// The labels are copied under the lock, so the caller can walk them while windows come and go.
std::vector<std::string> App::window_labels() const
{
    std::lock_guard lock(m_core->mutex);
    std::vector<std::string> labels;
    for (auto const& [label, listener] : m_core->windows)
        labels.push_back(label);
    return labels;
}

// The label is not checked here; what happens with an unknown one is up to the window's emit.
std::expected<void, std::string> App::emit_to(
    std::string_view label, std::string event, nlohmann::json payload) const
{
    return Window(m_core, std::string(label)).emit(std::move(event), std::move(payload));
}

std::expected<std::vector<Monitor>, std::string> App::monitors() const
{
    AppCore* core = m_core;
    return core->ui.ask<std::vector<Monitor>>([core] { return core->backend->monitors(); });
}

std::expected<std::optional<Monitor>, std::string> App::primary_monitor() const
{
    AppCore* core = m_core;
    return core->ui.ask<std::optional<Monitor>>([core] { return core->backend->primary_monitor(); });
}

std::expected<CursorPosition, std::string> App::cursor_position() const
{
    AppCore* core = m_core;
    return core->ui.ask<CursorPosition>([core] { return core->backend->cursor_position(); });
}

std::expected<Tray, std::string> App::create_tray(TrayOptions options) const
{
    AppCore* core = m_core;
    return core->ui.ask<Tray>([core, options = std::move(options)]() -> std::expected<Tray, std::string> {
        {
            // The same order as for windows: claim the id under the lock, build without it, and
            // give the id back on failure.
            std::lock_guard lock(core->mutex);
            if (!core->trays.try_emplace(options.id, options.on_event).second)
                return std::unexpected(fmt::format("A tray icon with the id {} exists already", options.id));
        }
        auto built = core->backend->create_tray(options);
        if (!built) {
            std::lock_guard lock(core->mutex);
            core->trays.erase(options.id);
            return std::unexpected(std::move(built.error()));
        }
        return Tray(core, options.id);
    });
}

std::optional<Tray> App::tray(std::string_view id) const
{
    std::lock_guard lock(m_core->mutex);
    if (!m_core->trays.contains(id))
        return std::nullopt;
    return Tray(m_core, std::string(id));
}

std::expected<void, std::string> App::register_shortcut(Shortcut shortcut) const
{
    AppCore* core = m_core;
    return core->ui.ask<void>(
        [core, shortcut = std::move(shortcut)] { return core->backend->register_shortcut(shortcut); });
}

std::expected<void, std::string> App::set_start_at_login(bool on) const
{
    // Calling an empty std::function would throw, so an absent service is answered first, with
    // "Start at login is not available".
    if (!m_core->services.set_start_at_login)
        return std::unexpected(missing_service("Start at login"));
    return m_core->services.set_start_at_login(on);
}

std::expected<bool, std::string> App::start_at_login() const
{
    if (!m_core->services.start_at_login)
        return std::unexpected(missing_service("Start at login"));
    return m_core->services.start_at_login();
}

std::expected<std::filesystem::path, std::string> App::data_dir() const
{
    if (!m_core->services.data_dir)
        return std::unexpected(missing_service("The data folder"));
    return m_core->services.data_dir();
}

std::filesystem::path App::resource_dir() const
{
    // An absent service is no error here, unlike for the data folder: resource_folder answers in
    // its place.
    if (m_core->services.resource_dir)
        return m_core->services.resource_dir();
    return resource_folder();
}

AssetTable const& App::assets() const
{
    // The core must hold a table whenever this is called, and the reference is good only as long
    // as that table lives.
    return *m_core->assets;
}

// A copy made under the lock: the caller can walk it while another thread allows more, but rules
// added later do not show up in it.
AccessList App::access_list() const
{
    std::lock_guard lock(m_core->mutex);
    return m_core->access;
}

// A rule whose command and window equal a listed one is skipped, so allowing the same rules twice
// leaves the list as it was.
void App::allow(AccessList rules) const
{
    std::lock_guard lock(m_core->mutex);
    for (auto& rule : rules)
        if (std::ranges::find(m_core->access, rule) == m_core->access.end())
            m_core->access.push_back(std::move(rule));
}

void App::exit(int code) const
{
    // The task captures the core rather than this handle, which may be gone by the time the task
    // runs.
    AppCore* core = m_core;
    core->ui.post([core, code] { core->handle_exit_request(code); });
}

// The missing code reaches the run handler as nullopt, which lets it tell this request from
// exit(0); the final code starts from 0 in both cases.
void App::request_exit() const
{
    AppCore* core = m_core;
    core->ui.post([core] { core->handle_exit_request(std::nullopt); });
}

// Tray

Tray::Tray(AppCore* core, std::string id)
    : m_core(core)
    , m_id(std::move(id))
{
}

namespace {

// The id and the command are copied into the task because, off the UI thread, it may run after
// this call has returned. A backend error comes back only to a caller already on the UI thread.
std::expected<void, std::string> tray_command(AppCore* core, std::string const& id, TrayCommand command)
{
    return core->run_on_ui(
        [core, id, command = std::move(command)] { return core->backend->tray_command(id, command); });
}

} // namespace

std::expected<void, std::string> Tray::set_menu(Menu menu) const
{
    return tray_command(m_core, m_id, cmd::SetTrayMenu { std::move(menu) });
}

std::expected<void, std::string> Tray::set_icon(Image icon) const
{
    return tray_command(m_core, m_id, cmd::SetTrayIcon { std::move(icon) });
}

std::expected<void, std::string> Tray::set_tooltip(std::string tooltip) const
{
    return tray_command(m_core, m_id, cmd::SetTrayTooltip { std::move(tooltip) });
}

} // namespace zelvo::shell
