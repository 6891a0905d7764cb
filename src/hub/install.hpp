#pragma once

// The hub installs itself: the HTTP transport and the sign-in vault the
// sources share, the hub with no source yet, and its sync and outbox threads.
// Each source feature adds its connectors in its own install.

#include "app/feature_setup.hpp"
#include "hub/connector.hpp"

#include <memory>

namespace zelvo {

[[nodiscard]] std::expected<void, std::string> install_hub(shell::App const& app, FeatureSetup const& setup);

// Adds a source; the hub keeps its sources in its fixed order whatever the
// order they come in. A second source of one id keeps the first.
void add_connector(shell::App const& app, std::shared_ptr<Connector> connector);

} // namespace zelvo
