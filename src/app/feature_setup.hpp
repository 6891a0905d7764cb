#pragma once

// What every feature's install gets. A feature installs itself with one
// function of this shape, called once by the setup step on the UI thread with
// the shared state registered and nothing running yet: it adds its part of the
// shared state, registers its page command and channels, menu items,
// shortcuts and service threads, and builds its windows. A failure stops the
// start with its sentence.

#include "app/installation_settings.hpp"
#include "shell/app.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace zelvo {

struct FeatureSetup {
    std::filesystem::path data_folder;
    InstallationSettings installation;
    int64_t loaded_at { 0 }; // when the store was loaded, Unix ms
    std::optional<shell::Image> window_icon; // the installed icon, when there is one
};

using FeatureInstall = std::expected<void, std::string> (*)(shell::App const& app, FeatureSetup const& setup);

} // namespace zelvo
