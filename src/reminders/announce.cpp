#include "reminders/announce.hpp"

#include "app/jobs.hpp"
#include "avatar/bird_state.hpp"
#include "os/clock.hpp"
#include "os/microphone.hpp"

namespace zelvo {

ReminderHooks const& reminder_hooks(shell::App const& app)
{
    return app.state<ReminderHooks>();
}

void announce_line(shell::App const& app, std::string const& line)
{
    auto const& hooks = reminder_hooks(app);
    bool speak = shared_state(app).lock()->store.settings.reminders.speak;
    // Asked with no lock held: the sound server may take its time.
    bool microphone_busy
        = speak && (hooks.microphone_in_use ? hooks.microphone_in_use() : microphone_in_use());

    auto shared = shared_state(app).lock();
    if (microphone_busy)
        shared->part<BirdState>().mic_busy_at = now_ms();
    nlohmann::json announcement
        = { { "reminder", { { "silent", !speak || microphone_busy }, { "title", line } } } };
    if (hooks.push_avatar_update)
        hooks.push_avatar_update(app, *shared, announcement);
    if (hooks.emit_panel_data)
        hooks.emit_panel_data(app, *shared);
}

void remind_about_task(shell::App const& app, std::string const& id, std::string const& kind)
{
    std::string title;
    {
        auto shared = shared_state(app).lock();
        auto index = task_index(shared->store.tasks, id);
        if (!index)
            return;
        title = shared->store.tasks[*index].title;
        shared->part<ReminderState>().focus = { { "at", now_ms() }, { "id", id }, { "kind", kind } };
    }
    announce_line(app, title);
}

void remind_job(shell::App const& app, NamedTask named)
{
    spawn_on_blocking_pool(app,
        [named = std::move(named)](shell::App const& app) { remind_about_task(app, named.id, named.kind); });
}

} // namespace zelvo
