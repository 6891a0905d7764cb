#include "system/install.hpp"

#include "app/service_threads.hpp"
#include "app/shared.hpp"
#include "os/packaging.hpp"
#include "os/resources.hpp"
#include "system/system_state.hpp"
#include "system/system_threads.hpp"

namespace zelvo {

void install_system(shell::App const& app, int64_t now)
{
    (void)shared_state(app).lock()->add_part(system_state_at(now)); // installed once, by the setup step
    auto helper = resource_path("fullscreen-watch");
    start_service_thread(app, ServiceSlot::fullscreen_watch,
        [app, helper](std::stop_token stop) { fullscreen_watch(helper, app, std::move(stop)); });
    if (is_packaged_install())
        start_service_thread(app, ServiceSlot::login_reader,
            [app](std::stop_token stop) { startup_task_get(app, std::move(stop)); });
    if (!is_packaged_install())
        start_service_thread(
            app, ServiceSlot::updater, [app](std::stop_token stop) { updater_loop(app, std::move(stop)); });
    start_service_thread(
        app, ServiceSlot::reminders, [app](std::stop_token stop) { reminder_loop(app, std::move(stop)); });
}

} // namespace zelvo
