/*
 * Brings a line or a task's title to the bird's bubble and refreshes the panel. The shared lock is
 * taken in short stretches and let go before the microphone is asked or another function here
 * takes it again, so callers must not hold it; remind_job is the way in for those that do.
 */
#include "reminders/announce.hpp"

#include "app/bird_lines.hpp"
#include "app/jobs.hpp"
#include "app/reminder_marks.hpp"
#include "app/update_slot.hpp"
#include "app/window_refresh.hpp"
#include "os/clock.hpp"
#include "os/microphone.hpp"
#include "reminders/reminder_minute.hpp"

namespace zelvo {

namespace {

ReminderHooks const& reminder_hooks(shell::App const& app)
{
    // Static, because the function returns a reference to it.
    static ReminderHooks const none;
    auto const* hooks = app.try_state<ReminderHooks>();
    return hooks ? *hooks : none;
}

} // namespace

bool say_update_line(shell::App const& app)
{
    auto const& hooks = reminder_hooks(app);
    return hooks.announce_update_once ? hooks.announce_update_once(app) : announce_update_once(app);
}

void announce_line(shell::App const& app, std::string const& line)
{
    auto const& hooks = reminder_hooks(app);
    // The lock lasts for this statement only.
    bool speak = shared_state(app).lock()->store.settings.reminders.speak;
    // Asked with no lock held: the sound server may take its time.
    bool microphone_busy
        = speak && (hooks.microphone_in_use ? hooks.microphone_in_use() : microphone_in_use());

    auto shared = shared_state(app).lock();
    if (microphone_busy)
        if (auto* marks = shared->try_part<ReminderMarks>())
            marks->mic_busy_at = now_ms();
    // The line is shown either way; the last argument keeps it silent.
    say_in_bubble(app, *shared, line, !speak || microphone_busy);
    emit_panel_data(app, *shared);
}

void remind_about_task(shell::App const& app, std::string const& id, std::string const& kind)
{
    std::string title;
    {
        auto shared = shared_state(app).lock();
        auto index = task_index(shared->store.tasks, id);
        // A task that is gone leaves the Focus as it was.
        if (!index)
            return;
        // Copied, since the task list may change once the lock is released.
        title = shared->store.tasks[*index].title;
        if (auto* marks = shared->try_part<ReminderMarks>())
            marks->focus = { { "at", now_ms() }, { "id", id }, { "kind", kind } };
    }
    announce_line(app, title);
}

void remind_job(shell::App const& app, NamedTask named)
{
    spawn_on_blocking_pool(app,
        [named = std::move(named)](shell::App const& app) { remind_about_task(app, named.id, named.kind); });
}

} // namespace zelvo
