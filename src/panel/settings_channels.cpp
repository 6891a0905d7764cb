// The channels of the settings, the sources' switches and sign-ins, "Fetch
// now" and the waiting update. Of those not built yet, the two whose own
// failure says that nothing can be done yet answer it; the others answer
// "Unknown request".

#include "app/page_channels.hpp"
#include "app/update_slot.hpp"
#include "panel/action_outcome.hpp"
#include "panel/channel_families.hpp"
#include "panel/dispatcher.hpp"

namespace zelvo {

void register_settings_channels(shell::App const& app)
{
    // No source can sign in yet.
    register_free_channel(app, panel_command, "connector:signIn",
        [](shell::App const&, nlohmann::json const&) -> ChannelAnswer {
            return outcome_json(std::unexpected(std::string("This source is not built yet")));
        });
    register_free_channel(app, panel_command, "update:install",
        [](shell::App const& app, nlohmann::json const&) -> ChannelAnswer {
            return outcome_json(install_pending_update(app));
        });
}

} // namespace zelvo
