#pragma once

// The reminders install themselves: their part of the shared state, the pool
// and the priority naming the panel and the hub ask them for, and the
// reminder loop.

#include "app/feature_setup.hpp"

namespace zelvo {

// Once, by the setup step; the first round comes a whole interval after the store was loaded.
[[nodiscard]] std::expected<void, std::string> install_reminders(
    shell::App const& app, FeatureSetup const& setup);

} // namespace zelvo
