#include "shell/app.hpp"

#include "os/log.hpp"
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

void guard(char const* what, std::function<void()> const& body)
{
    try {
        body();
    } catch (std::exception const& error) {
        diagnostic("Zelvo: {} failed: {}", what, error.what());
    } catch (...) {
        diagnostic("Zelvo: {} failed: unknown exception", what);
    }
}

bool AppCore::has_window(std::string_view label)
{
    std::lock_guard lock(mutex);
    return windows.contains(label);
}

std::expected<void, std::string> AppCore::run_on_ui(
    std::move_only_function<std::expected<void, std::string>()> task)
{
    if (ui.on_ui_thread())
        return task();
    // The caller does not wait; a failure on the UI thread is dropped.
    if (!ui.post([task = std::move(task)]() mutable { (void)task(); }))
        return std::unexpected(std::string(ui_stopped_text));
    return {};
}

void AppCore::handle_exit_request(std::optional<int> code)
{
    {
        std::lock_guard lock(mutex);
        if (stopped)
            return;
    }
    App app = handle();
    RunEvent request = ExitRequested { code };
    if (run)
        guard("the run handler", [&] { run(app, request); });
    if (std::get<ExitRequested>(request).prevented)
        return;
    RunEvent exit = Exit { code.value_or(0) };
    if (run)
        guard("the run handler", [&] { run(app, exit); });
    {
        std::lock_guard lock(mutex);
        stopped = true;
        exit_code = std::get<Exit>(exit).code;
    }
    backend->stop();
}

// App

StateRegistry& App::states() const
{
    return m_core->states;
}
UiQueue& App::ui() const
{
    return m_core->ui;
}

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

bool App::post_ui(UiTask task) const
{
    return m_core->ui.post(std::move(task));
}

std::expected<Window, std::string> App::create_window(WindowOptions options) const
{
    AppCore* core = m_core;
    if (!options.navigation)
        options.navigation = [](std::string_view url) { return is_app_origin(url); };
    if (!options.download)
        options.download = [](std::string_view) { return false; };
    auto made = core->ui.ask<Window>(
        [core, options = std::move(options)]() -> std::expected<Window, std::string> {
            {
                std::lock_guard lock(core->mutex);
                // Listed first, so that events during the build find the listener.
                if (!core->windows.try_emplace(options.label, options.on_event).second)
                    return std::unexpected(fmt::format("A window labelled {} exists already", options.label));
            }
            auto built = core->backend->create_window(options);
            if (!built) {
                std::lock_guard lock(core->mutex);
                core->windows.erase(options.label);
                return std::unexpected(std::move(built.error()));
            }
            return Window(core, options.label);
        });
    return made;
}

std::optional<Window> App::window(std::string_view label) const
{
    if (!m_core->has_window(label))
        return std::nullopt;
    return Window(m_core, std::string(label));
}

std::vector<std::string> App::window_labels() const
{
    std::lock_guard lock(m_core->mutex);
    std::vector<std::string> labels;
    for (auto const& [label, listener] : m_core->windows)
        labels.push_back(label);
    return labels;
}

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
    if (m_core->services.resource_dir)
        return m_core->services.resource_dir();
    return resource_folder();
}

AssetTable const& App::assets() const
{
    return *m_core->assets;
}

AccessList App::access_list() const
{
    std::lock_guard lock(m_core->mutex);
    return m_core->access;
}

void App::allow(AccessList rules) const
{
    std::lock_guard lock(m_core->mutex);
    for (auto& rule : rules)
        if (std::ranges::find(m_core->access, rule) == m_core->access.end())
            m_core->access.push_back(std::move(rule));
}

void App::exit(int code) const
{
    AppCore* core = m_core;
    core->ui.post([core, code] { core->handle_exit_request(code); });
}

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

// AppBuilder

AppBuilder& AppBuilder::on_page_call(PageCallHandler handler)
{
    m_page_call = std::move(handler);
    return *this;
}

AppBuilder& AppBuilder::on_menu_event(MenuHandler handler)
{
    m_menu = std::move(handler);
    return *this;
}

AppBuilder& AppBuilder::on_shortcut(ShortcutHandler handler)
{
    m_shortcut = std::move(handler);
    return *this;
}

AppBuilder& AppBuilder::on_second_start(SecondStartHandler handler)
{
    m_second_start = std::move(handler);
    return *this;
}

AppBuilder& AppBuilder::on_run_event(RunHandler handler)
{
    m_run = std::move(handler);
    return *this;
}

AppBuilder& AppBuilder::setup(SetupHook hook)
{
    m_setup = std::move(hook);
    return *this;
}

AppBuilder& AppBuilder::assets(std::shared_ptr<AssetTable const> table)
{
    m_assets = std::move(table);
    return *this;
}

AppBuilder& AppBuilder::access_list(AccessList list)
{
    m_access = std::move(list);
    return *this;
}

AppBuilder& AppBuilder::services(Services services)
{
    m_services = std::move(services);
    return *this;
}

std::expected<std::unique_ptr<Application>, std::string> AppBuilder::build(std::shared_ptr<Backend> backend)
{
    auto core = std::make_unique<AppCore>();
    core->backend = std::move(backend);
    core->page_call = m_page_call;
    core->menu = m_menu;
    core->shortcut = m_shortcut;
    core->second_start = m_second_start;
    core->run = m_run;
    core->assets = m_assets ? m_assets : std::make_shared<AssetTable const>();
    core->access = m_access ? *m_access : AccessList {};
    core->services = m_services;

    AppCore* raw = core.get();
    raw->ui.bind_thread(raw->backend->ui_thread());
    raw->ui.set_wake([backend = raw->backend.get()] { backend->wake(); });
    auto application = std::make_unique<Application>(std::move(core));
    raw->backend->attach(App(raw));

    if (m_setup) {
        auto done = raw->ui.ask<void>([raw, setup = m_setup] { return setup(App(raw)); });
        if (!done)
            return std::unexpected(std::move(done.error()));
    }
    return application;
}

// Application

Application::Application(std::unique_ptr<AppCore> core)
    : m_core(std::move(core))
{
}

Application::~Application()
{
    // Jobs may still ask the UI thread, so the pool ends first; but the UI
    // thread itself answers nothing while it waits here, so their questions
    // then fail at once.
    if (m_core->ui.on_ui_thread())
        m_core->ui.close();
    std::vector<std::function<void()>> teardown;
    {
        std::lock_guard lock(m_core->mutex);
        teardown = std::move(m_core->teardown);
    }
    for (auto step = teardown.rbegin(); step != teardown.rend(); ++step)
        guard("a teardown step", *step);
    m_core->pool.shutdown();
    m_core->ui.close();
    m_core->backend->detach();
}

int Application::run()
{
    m_core->backend->run();
    std::lock_guard lock(m_core->mutex);
    return m_core->exit_code;
}

// Reports from the implementation.

void drain_ui(App app)
{
    app.core()->ui.drain();
}

void deliver_page_call(App app, PageCall call)
{
    AppCore* core = app.core();
    bool allowed = false;
    {
        std::lock_guard lock(core->mutex);
        allowed = access_allowed(core->access, call.window, call.url, call.command);
    }
    if (!allowed) {
        call.reply.send(std::unexpected(std::string("Not allowed")));
        return;
    }
    if (call.command == listen_command) {
        if (!call.args.is_object() || !call.args.contains("event") || !call.args["event"].is_string()) {
            call.reply.send(std::unexpected(std::string("event:listen needs an event name")));
            return;
        }
        call.reply.send(nlohmann::json(core->next_listener.fetch_add(1)));
        return;
    }
    if (call.command == unlisten_command) {
        call.reply.send(nlohmann::json());
        return;
    }
    bool taken = false;
    std::string command = call.command;
    try {
        taken = core->page_call && core->page_call(app, call);
    } catch (std::exception const& error) {
        diagnostic("Zelvo: a page command failed: {}", error.what());
        taken = true; // the reply, if still here, fails the call as unanswered
    } catch (...) {
        diagnostic("Zelvo: a page command failed: unknown exception");
        taken = true;
    }
    if (!taken)
        call.reply.send(std::unexpected("Unknown command " + command));
}

bool deliver_window_event(App app, std::string const& label, WindowEvent event)
{
    AppCore* core = app.core();
    WindowListener listener;
    {
        std::lock_guard lock(core->mutex);
        auto found = core->windows.find(label);
        if (found == core->windows.end())
            return false;
        listener = found->second;
    }
    if (listener)
        guard("a window listener", [&] { listener(event); });
    if (std::holds_alternative<Destroyed>(event)) {
        bool last = false;
        {
            std::lock_guard lock(core->mutex);
            last = core->windows.erase(label) == 1 && core->windows.empty();
        }
        if (last)
            app.request_exit();
    }
    auto* close = std::get_if<CloseRequested>(&event);
    return close && close->prevented;
}

void deliver_tray_event(App app, std::string const& id, TrayEvent const& event)
{
    AppCore* core = app.core();
    TrayListener listener;
    {
        std::lock_guard lock(core->mutex);
        auto found = core->trays.find(id);
        if (found == core->trays.end())
            return;
        listener = found->second;
    }
    if (listener)
        guard("the tray handler", [&] { listener(event); });
}

void deliver_menu_event(App app, std::string const& item_id)
{
    if (auto const& handler = app.core()->menu)
        guard("the menu handler", [&] { handler(app, item_id); });
}

void deliver_shortcut(App app, Shortcut const& shortcut, ShortcutState state)
{
    if (auto const& handler = app.core()->shortcut)
        guard("the shortcut handler", [&] { handler(app, shortcut, state); });
}

void deliver_second_start(App app, std::vector<std::string> const& args, std::string const& working_dir)
{
    if (auto const& handler = app.core()->second_start)
        guard("the second-start handler", [&] { handler(app, args, working_dir); });
}

} // namespace zelvo::shell
