#pragma once

// The panel's page command. Each family of its channels registers itself on
// it (panel/channel_families.hpp), and the features above the panel register
// the settings they own, the bird its looks and place, the system start at
// login: the router's registrations are the one list of its channels. A held
// channel runs under the `Shared` lock for its whole handler, a free one takes
// it only around each change, since it waits for the network, a child
// process, the browser or a sign-in in between.

#include "app/page_channels.hpp"
#include "shell/app.hpp"

#include <nlohmann/json.hpp>
#include <string_view>

namespace zelvo {

inline constexpr std::string_view panel_command = "panel";

// Registers the panel's own channels on the registered "panel" command; once,
// by the panel's install.
void register_panel_channels(shell::App const& app);

// Runs one panel channel as the page's call would, on the calling thread
// (never the UI thread): its JSON answer or the sentence the call fails with.
ChannelAnswer dispatch_panel_command(
    shell::App const& app, std::string_view channel, nlohmann::json const& arg);

} // namespace zelvo
