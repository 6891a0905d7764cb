#include "panel/install.hpp"

#include "app/desktop_events.hpp"
#include "app/page_channels.hpp"
#include "app/shared.hpp"
#include "panel/panel_state.hpp"
#include "panel/panel_window.hpp"

#include <string>

namespace zelvo {

std::expected<void, std::string> install_panel(shell::App const& app, FeatureSetup const&)
{
    (void)shared_state(app).lock()->add_part(PanelState {}); // installed once, by the setup step
    register_page_command(app, { "panel", std::string(panel_label), "/panel.html" });
    register_shortcut(app, panel_shortcut, toggle_panel_job);
    register_second_start(app, show_panel_job);
    register_menu_item(
        app, "open", [](shell::App const& job_app, std::string_view) { show_panel_job(job_app); });
    return {};
}

} // namespace zelvo
