#include "reminders/reminder_loop.hpp"

#include "app/service_threads.hpp"
#include "app/shared.hpp"
#include "os/clock.hpp"
#include "os/log.hpp"
#include "reminders/announce.hpp"
#include "reminders/reminder_minute.hpp"
#include "reminders/reminder_state.hpp"

#include <chrono>
#include <exception>

namespace zelvo {

void reminder_tick(shell::App const& app)
{
    auto const& hooks = reminder_hooks(app);
    // Without a bird to say it nothing would be heard: nothing is used up either.
    if (!hooks.push_avatar_update)
        return;
    std::optional<NamedTask> named;
    {
        auto shared = shared_state(app).lock();
        named
            = decide_minute(shared->store, shared->part<ReminderState>(), now_ms(), bird_available(*shared));
    }
    if (named) {
        remind_about_task(app, named->id, named->kind);
        return;
    }
    if (hooks.announce_update_once && hooks.announce_update_once(app))
        return;
    std::optional<std::string> line;
    {
        auto shared = shared_state(app).lock();
        if (!bird_available(*shared))
            return;
        line = take_notice_line(shared->store, now_ms());
    }
    if (line)
        announce_line(app, *line);
}

void reminder_loop(shell::App const& app, std::stop_token const& stop)
{
    while (pause_unless_stopped(stop, std::chrono::seconds(60))) {
        // One bad minute must not end the reminders for the rest of the run.
        try {
            reminder_tick(app);
        } catch (std::exception const& error) {
            diagnostic("Zelvo: reminders: {}", error.what());
        }
    }
}

} // namespace zelvo
