#include "system/install.hpp"

#include "app/service_threads.hpp"
#include "app/shared.hpp"
#include "os/packaging.hpp"
#include "os/resources.hpp"
#include "reminders/install.hpp"
#include "system/system_state.hpp"
#include "system/system_threads.hpp"

#include <memory>

namespace zelvo {

void install_system(shell::App const& app, int64_t now, SystemHooks hooks)
{
    (void)shared_state(app).lock()->add_part(SystemState {}); // installed once, by the setup step
    bool packaged = is_packaged_install();
    (void)app.manage(std::make_shared<LoginStart>(LoginStart { .packaged = packaged,
        .startup_task = [app](std::string_view action) { return autostart_task_call(app, action); },
        .emit_panel_data = hooks.emit_panel_data,
        .send_panel_command = hooks.send_panel_command }));

    auto helper = resource_path("fullscreen-watch");
    start_service_thread(app, ServiceSlot::fullscreen_watch,
        [app, helper, cover = std::move(hooks.update_fullscreen_cover)](
            std::stop_token stop) { fullscreen_watch(helper, app, cover, stop); });
    if (packaged)
        start_service_thread(
            app, ServiceSlot::login_reader, [app](std::stop_token) { startup_task_get(app); });
    else
        start_service_thread(
            app, ServiceSlot::updater, [app](std::stop_token stop) { updater_loop(app, std::move(stop)); });
    install_reminders(app, now, std::move(hooks.reminders));
}

} // namespace zelvo
