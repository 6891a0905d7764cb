#pragma once

// The self-updater installs itself: its slot and calls, and its thread for an
// install that updates itself and names an update endpoint.

#include "app/feature_setup.hpp"

namespace zelvo {

[[nodiscard]] std::expected<void, std::string> install_updater(
    shell::App const& app, FeatureSetup const& setup);

} // namespace zelvo
