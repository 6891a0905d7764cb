#pragma once

#include "app/feature_setup.hpp"

namespace zelvo {

// Adds the Slack source to the hub.
[[nodiscard]] std::expected<void, std::string> install_slack(
    shell::App const& app, FeatureSetup const& setup);

} // namespace zelvo
