#include "startup/handlers.hpp"

#include "app/jobs.hpp"
#include "app/page_commands.hpp"
#include "avatar/menu_job.hpp"
#include "os/log.hpp"
#include "panel/panel_window.hpp"
#include "startup/setup.hpp"

namespace zelvo {

bool invoke_handler(shell::App const& app, shell::PageCall& call)
{
    return route_page_call(app, call);
}

void on_menu_event(shell::App const& app, std::string const& item_id)
{
    spawn_on_blocking_pool(app, [item_id](shell::App const& job_app) { menu_job(job_app, item_id); });
}

void on_global_shortcut(shell::App const& app, shell::Shortcut const& shortcut, shell::ShortcutState state)
{
    if (state == shell::ShortcutState::pressed && shortcut == panel_shortcut)
        spawn_on_blocking_pool(app, toggle_panel_job);
}

void on_second_instance(shell::App const& app, std::vector<std::string> const&, std::string const&)
{
    spawn_on_blocking_pool(app, show_panel_job);
}

std::expected<void, std::string> setup_hook(shell::App const& app, SetupOptions const& options)
{
    if (auto set_up = setup_app(app, options); !set_up)
        return set_up;
    if (!app.register_shortcut(panel_shortcut))
        diagnostic("Zelvo: Ctrl+Alt+K is taken by another app; use the bird or the tray instead");
    return {};
}

} // namespace zelvo
