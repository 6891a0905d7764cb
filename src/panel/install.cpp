/*
 * Wires the panel into the application: its shared parts first, then the page command with its
 * channels, then the data sender and the ways to bring up the window. The order matters, because
 * handlers reach for `PanelState` when they run and the channels attach to a command that must
 * already be registered.
 */
#include "panel/install.hpp"

#include "app/desktop_events.hpp"
#include "app/page_channels.hpp"
#include "app/reminder_marks.hpp"
#include "app/shared.hpp"
#include "app/window_refresh.hpp"
#include "hub/deliverables_review.hpp"
#include "panel/dispatcher.hpp"
#include "panel/panel_data.hpp"
#include "panel/panel_state.hpp"
#include "panel/panel_window.hpp"

#include <string>

namespace zelvo {

std::expected<void, std::string> install_panel(shell::App const& app, FeatureSetup const&)
{
    {
        // The block ends the lock before the registrations below, so none of them runs while this
        // function holds it.
        auto shared = shared_state(app).lock();
        (void)shared->add_part(PanelState {}); // installed once, by the setup step
        // The reminders, above the panel, write their marks here for the panel to show.
        (void)shared->add_part(ReminderMarks {});
    }
    register_page_command(app, { std::string(panel_command), std::string(panel_label), "/panel.html" });
    register_panel_channels(app);
    register_panel_data(app, send_panel_data);
    register_shortcut(app, panel_shortcut, toggle_panel_job);
    register_second_start(app, show_panel_job);
    register_menu_item(
        app, "open", [](shell::App const& job_app, std::string_view) { show_panel_job(job_app); });
    register_deliverables_channels(app);
    return {};
}

} // namespace zelvo
