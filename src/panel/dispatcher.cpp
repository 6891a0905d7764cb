/*
 * Binds the panel's channel families to its page command and runs a channel by name through the
 * router. `held` and `unlocked` fill in the command name, so a family gives just a channel name
 * and a handler, whose signature shows whether it is handed the locked state.
 */
#include "panel/dispatcher.hpp"

#include "panel/channel_families.hpp"

namespace zelvo {

void register_panel_channels(shell::App const& app)
{
    register_panel_window_channels(app);
    register_task_channels(app);
    register_settings_channels(app);
    register_history_channels(app);
}

ChannelAnswer dispatch_panel_command(
    shell::App const& app, std::string_view channel, nlohmann::json const& arg)
{
    return run_channel(app, panel_command, channel, arg);
}

void held(shell::App const& app, char const* channel,
    ChannelAnswer (*handler)(shell::App const&, Shared&, nlohmann::json const&))
{
    register_held_channel(app, panel_command, channel, HeldHandler(handler));
}

void unlocked(shell::App const& app, char const* channel,
    ChannelAnswer (*handler)(shell::App const&, nlohmann::json const&))
{
    register_free_channel(app, panel_command, channel, FreeHandler(handler));
}

} // namespace zelvo
