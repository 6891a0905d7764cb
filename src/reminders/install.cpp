#include "reminders/install.hpp"

#include "app/reminder_marks.hpp"
#include "app/service_threads.hpp"
#include "app/shared.hpp"
#include "app/test_reminder.hpp"
#include "hub/ingest.hpp"
#include "os/clock.hpp"
#include "reminders/announce.hpp"
#include "reminders/reminder_loop.hpp"
#include "reminders/reminder_minute.hpp"
#include "reminders/reminder_pool.hpp"
#include "reminders/reminder_state.hpp"
#include "reminders/reminder_window.hpp"

namespace zelvo {

namespace {

constexpr int64_t priority_spacing_ms = 60'000;

// The hub has checked the task and that the bird is free; the reminder hours
// and the spacing since the last named task are ours.
void announce_priority(shell::App const& app, Shared& shared, std::string const& id)
{
    auto& state = shared.part<ReminderState>();
    auto now = now_ms();
    if (!in_reminder_window(shared.store.settings.reminders, now)
        || now - state.last_named_at < priority_spacing_ms)
        return;
    state.round_started_at = now;
    remind_job(app, note_priority_announcement(state, id, now));
}

} // namespace

std::expected<void, std::string> install_reminders(shell::App const& app, FeatureSetup const& setup)
{
    {
        auto shared = shared_state(app).lock();
        (void)shared->add_part(reminder_state_at(setup.loaded_at)); // installed once, by the setup step
        // The panel keeps the marks for itself; without a panel they are kept all the same.
        if (!shared->try_part<ReminderMarks>())
            (void)shared->add_part(ReminderMarks {});
    }
    register_reminder_pool(
        app, [](Store const& store, int64_t now, bool panel) { return reminder_pool(store, now, panel); });
    register_priority_announcer(app, announce_priority);
    TestReminderCalls test;
    test.pick = [](Shared& shared, int64_t now) -> std::optional<std::string> {
        auto named = test_reminder(shared.part<ReminderState>(), shared.store, now);
        return named ? std::optional(named->id) : std::nullopt;
    };
    test.remind = [](shell::App const& job_app, std::string const& id, std::string const& kind) {
        remind_about_task(job_app, id, kind);
    };
    register_test_reminder(app, std::move(test));
    start_service_thread(app, [app](std::stop_token stop) { reminder_loop(app, stop); });
    return {};
}

} // namespace zelvo
