// The panel's own channels: the snapshot, the page's "I listen", and hiding.

#include "app/page_channels.hpp"
#include "panel/channel_families.hpp"
#include "panel/dispatcher.hpp"
#include "panel/panel_commands.hpp"
#include "panel/panel_data.hpp"
#include "panel/panel_window.hpp"

namespace zelvo {

// Registers lambdas directly with the router as held channels, so each can pass `shared` on to
// functions that expect the lock. Fetching answers with the whole snapshot; the other two act and
// answer null.
void register_panel_window_channels(shell::App const& app)
{
    register_held_channel(app, panel_command, "panel:get",
        [](shell::App const& app, Shared& shared, nlohmann::json const&) -> ChannelAnswer {
            return build_panel_data(app, shared);
        });
    register_held_channel(app, panel_command, "panel:listening",
        [](shell::App const& app, Shared& shared, nlohmann::json const&) -> ChannelAnswer {
            // Sends the waiting commands during this very call, so the page must have its event
            // listener in place before it calls.
            panel_listening(app, shared);
            return nullptr;
        });
    register_held_channel(app, panel_command, "panel:hide",
        [](shell::App const& app, Shared& shared, nlohmann::json const&) -> ChannelAnswer {
            hide_panel(app, shared);
            return nullptr;
        });
}

} // namespace zelvo
