#pragma once

#include "app/feature_setup.hpp"

namespace zelvo {

// Builds the AI reader with its runner's working folder and registers it.
[[nodiscard]] std::expected<void, std::string> install_reader(
    shell::App const& app, FeatureSetup const& setup);

} // namespace zelvo
