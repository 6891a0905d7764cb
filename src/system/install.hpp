#pragma once

// The system watchers install themselves: their part of the shared state and
// their threads (full-screen watcher, start-at-login reader).

#include "app/feature_setup.hpp"

namespace zelvo {

[[nodiscard]] std::expected<void, std::string> install_system(
    shell::App const& app, FeatureSetup const& setup);

} // namespace zelvo
