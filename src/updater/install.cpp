#include "updater/install.hpp"

#include "hub/hub.hpp"
#include "updater/self_updater.hpp"

namespace zelvo {

namespace {

// Linux lets the installer replace the files of a running program, so there is
// nothing to release before it starts: the windows and threads go with the
// program's ordinary end, which the exit request brings.
void before_update_exit() { }

} // namespace

std::expected<void, std::string> install_updater(shell::App const& app, FeatureSetup const& setup)
{
    auto place = self_updating_install();
    UpdateSettings settings { .endpoint = setup.installation.update_endpoint,
        .public_key = setup.installation.update_public_key,
        .install_mode = "passive",
        .place = place.value_or(InstallPlace {}) };
    register_self_updater(app, [settings](shell::App const& app) {
        return build_updater(
            settings, hub_state(app).http, parse_semantic_version(ZELVO_VERSION).value_or(SemanticVersion {}),
            version_differs, before_update_exit, [app](int code) { app.exit(code); }, start_installer_helper);
    });
    // A packaged install, or one the user cannot replace, is left to whoever installed it.
    if (place && !settings.endpoint.empty())
        start_updater_thread(app, setup.loaded_at);
    return {};
}

} // namespace zelvo
