#include "hub/install.hpp"

#include "app/service_threads.hpp"
#include "hub/hub_threads.hpp"

namespace zelvo {

void install_hub(shell::App const& app, std::shared_ptr<Hub> hub)
{
    (void)app.manage(std::move(hub)); // installed once, by the setup step
    start_service_thread(
        app, ServiceSlot::hub_sync, [app](std::stop_token stop) { sync_loop(app, std::move(stop)); });
    start_service_thread(
        app, ServiceSlot::hub_outbox, [app](std::stop_token stop) { outbox_loop(app, std::move(stop)); });
}

} // namespace zelvo
