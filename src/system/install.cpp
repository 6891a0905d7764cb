#include "system/install.hpp"

#include "app/service_threads.hpp"
#include "app/shared.hpp"
#include "os/packaging.hpp"
#include "os/resources.hpp"
#include "system/system_state.hpp"
#include "system/system_threads.hpp"

namespace zelvo {

std::expected<void, std::string> install_system(shell::App const& app, FeatureSetup const& setup)
{
    (void)shared_state(app).lock()->add_part(
        system_state_at(setup.loaded_at)); // installed once, by the setup step
    auto helper = resource_path("fullscreen-watch");
    start_service_thread(
        app, [app, helper](std::stop_token stop) { fullscreen_watch(helper, app, std::move(stop)); });
    if (is_packaged_install())
        start_service_thread(app, [app](std::stop_token stop) { startup_task_get(app, std::move(stop)); });
    if (!is_packaged_install())
        start_service_thread(app, [app](std::stop_token stop) { updater_loop(app, std::move(stop)); });
    start_service_thread(app, [app](std::stop_token stop) { reminder_loop(app, std::move(stop)); });
    return {};
}

} // namespace zelvo
