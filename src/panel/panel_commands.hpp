#pragma once

// One-way commands from the back end to the panel page ("panel:command":
// open the settings, switch to a list, show a short message), held back until
// the current page says that it listens, so that a page still loading loses
// none. The caller holds the shared lock.

#include "app/shared.hpp"
#include "shell/app.hpp"

#include <nlohmann/json.hpp>

namespace zelvo {

// Emits the payload when the page listens, else queues it; drops it when
// there is no panel window.
void send_panel_command(shell::App const& app, Shared& shared, nlohmann::json payload);

// The page listens from now on: emits every queued payload, in the order
// sent, and leaves the queue empty.
void panel_listening(shell::App const& app, Shared& shared);

} // namespace zelvo
