/*
 * Collects handlers, assets and services and turns them into a running application. build() copies
 * them into a heap-held AppCore, ties its UI queue to the backend's thread, attaches the backend
 * and then runs the setup hook. run() hands the calling thread to the backend until that returns.
 * The destructor winds things down in a fixed order: teardown steps, pool, UI queue, backend.
 */
#include "shell/app.hpp"
#include "shell/app_core.hpp"

namespace zelvo::shell {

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
    // These are copied, not moved, so the builder still holds them after build().
    core->page_call = m_page_call;
    core->menu = m_menu;
    core->shortcut = m_shortcut;
    core->second_start = m_second_start;
    core->run = m_run;
    core->assets = m_assets ? m_assets : std::make_shared<AssetTable const>();
    core->access = m_access ? *m_access : AccessList {};
    core->services = m_services;

    // The core keeps its address when its unique_ptr moves into the Application, so raw stays
    // valid for the lines below.
    AppCore* raw = core.get();
    raw->ui.bind_thread(raw->backend->ui_thread());
    raw->ui.set_wake([backend = raw->backend.get()] { backend->wake(); });
    auto application = std::make_unique<Application>(std::move(core));
    raw->backend->attach(App(raw));

    if (m_setup) {
        auto done = raw->ui.ask<void>([raw, setup = m_setup] { return setup(App(raw)); });
        // Returning here destroys application, so its destructor runs whatever teardown steps the
        // core already holds.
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
    // The steps are taken out under the lock but run without it, so a step that locks the mutex
    // itself does not deadlock. Steps added as A, B, C run as C, B, A, and guard keeps a throwing
    // one from stopping the rest.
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

} // namespace zelvo::shell
