#include "reminders/reminder_loop.hpp"

#include "app/bird_lines.hpp"
#include "app/shared.hpp"
#include "os/clock.hpp"
#include "os/log.hpp"
#include "reminders/announce.hpp"
#include "reminders/reminder_minute.hpp"
#include "reminders/reminder_state.hpp"

#include <exception>

namespace zelvo {

namespace {

constexpr int64_t minute_ms = 60'000;

} // namespace

void reminder_tick(shell::App const& app)
{
    // Without a bubble to say it nothing would be heard: nothing is used up either.
    if (!bubble_line_registered(app))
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
    if (say_update_line(app))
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
    // On the program's clock, so a moved clock moves the minutes too.
    while (wait_on_clock(stop, now_ms() + minute_ms)) {
        // One bad minute must not end the reminders for the rest of the run.
        try {
            reminder_tick(app);
        } catch (std::exception const& error) {
            diagnostic("Zelvo: reminders: {}", error.what());
        }
    }
}

} // namespace zelvo
