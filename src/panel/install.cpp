#include "panel/install.hpp"

#include "app/page_commands.hpp"
#include "app/shared.hpp"
#include "app/windows.hpp"
#include "hub/connector.hpp"
#include "panel/panel_state.hpp"

#include <string>

namespace zelvo {

namespace {

// No channel exists yet: every call the caller check lets through is
// answered "Not available yet".
void panel_command(shell::App const& app, shell::PageCall call)
{
    answer_later(app, std::move(call), not_available_text);
}

} // namespace

void install_panel(shell::App const& app)
{
    (void)shared_state(app).lock()->add_part(PanelState {}); // installed once, by the setup step
    register_page_command(app, "panel", { std::string(panel_label), "/panel.html" }, panel_command);
}

} // namespace zelvo
