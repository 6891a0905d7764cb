#include "reminders/install.hpp"

#include "app/service_threads.hpp"
#include "app/shared.hpp"
#include "reminders/reminder_loop.hpp"
#include "reminders/reminder_state.hpp"

#include <memory>

namespace zelvo {

void install_reminders(shell::App const& app, int64_t now, ReminderHooks hooks)
{
    (void)shared_state(app).lock()->add_part(reminder_state_at(now)); // installed once, by the setup step
    (void)app.manage(std::make_shared<ReminderHooks>(std::move(hooks)));
    start_service_thread(
        app, ServiceSlot::reminders, [app](std::stop_token stop) { reminder_loop(app, stop); });
}

} // namespace zelvo
