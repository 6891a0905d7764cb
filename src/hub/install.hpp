#pragma once

// The hub installs itself: the HTTP transport and the sign-in vault the
// sources share, the hub with no source yet, the AI reader's callbacks, and
// its sync and outbox threads. Each source feature adds its connectors in its
// own install, with the callbacks of hub/source_callbacks.hpp.

#include "app/feature_setup.hpp"
#include "hub/connector.hpp"
#include "hub/hub.hpp"

#include <memory>

namespace zelvo {

[[nodiscard]] std::expected<void, std::string> install_hub(shell::App const& app, FeatureSetup const& setup);

// Registers the hub as application state, lets a running cycle go when the
// application ends, and gives the AI reader, when there is one, its callbacks.
void register_hub(shell::App const& app, std::shared_ptr<Hub> hub);

// Adds a source; the hub keeps its sources in its fixed order whatever the
// order they come in. A second source of one id keeps the first.
void add_connector(shell::App const& app, std::shared_ptr<Connector> connector);

} // namespace zelvo
