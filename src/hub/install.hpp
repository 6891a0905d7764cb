#pragma once

// The hub installs itself: it is registered as application state and starts
// its sync and outbox threads.

#include "hub/hub.hpp"
#include "shell/app.hpp"

#include <memory>

namespace zelvo {

// Once, by the setup step, with the hub it built from the sources.
void install_hub(shell::App const& app, std::shared_ptr<Hub> hub);

} // namespace zelvo
