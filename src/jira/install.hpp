#pragma once

#include "app/feature_setup.hpp"

namespace zelvo {

// Adds the Jira source, with the tracker's mail from the mail feature, to the hub.
[[nodiscard]] std::expected<void, std::string> install_jira(shell::App const& app, FeatureSetup const& setup);

} // namespace zelvo
