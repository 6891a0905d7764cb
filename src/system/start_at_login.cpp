/*
 * Carries out the start-at-login setting and, for a packaged install, brings it in line with the
 * task's answer. set_start_at_login stores the wish first; then it either calls the shell directly
 * or queues startup_task_set, which reaches the task through call_task. startup_task_set and
 * startup_task_get make that call before they take the shared lock, because it can block. The
 * LoginStart comes from the app's state, where install_system puts it before it registers the
 * switch or starts the reading thread.
 */
#include "system/start_at_login.hpp"

#include "app/jobs.hpp"
#include "os/lock_rules.hpp"
#include "os/log.hpp"

#include <fmt/core.h>
#include <mutex>

namespace zelvo {

namespace {

constexpr std::string_view left_off_toast = "Turn Zelvo on in your desktop's Startup Applications settings";

LoginStart const& login_start(shell::App const& app)
{
    return app.state<LoginStart>();
}

std::expected<std::string, std::string> call_task(shell::App const& app, std::string_view action)
{
    auto const& login = login_start(app);
    // Calling an empty std::function would throw, so a missing task becomes an error text.
    if (!login.startup_task)
        return std::unexpected(std::string("no startup task"));
    return login.startup_task(action);
}

void refresh_panel(shell::App const& app, Shared& shared)
{
    if (auto const& emit = login_start(app).emit_panel_data)
        emit(app, shared);
}

} // namespace

bool startup_state_is_on(std::string_view state)
{
    return state == "Enabled" || state == "EnabledByPolicy";
}

std::expected<std::string, std::string> autostart_task_call(shell::App const& app, std::string_view action)
{
    if (action != "enable" && action != "disable" && action != "get")
        return std::unexpected(fmt::format("unknown startup action {}", action));
    // One mutex for the whole program, so a change and the read that follows it are not mixed with
    // another call's.
    static SmallMutex one_at_a_time;
    std::lock_guard lock(one_at_a_time);
    auto failed = [](std::string const& cause) {
        return std::unexpected(
            fmt::format("the desktop's autostart entry could not be read or changed: {}", cause));
    };
    if (action != "get") {
        if (auto changed = app.set_start_at_login(action == "enable"); !changed)
            return failed(changed.error());
    }
    // Read back even after a change, so the answer is the state of the entry and not the wish.
    auto on = app.start_at_login();
    if (!on)
        return failed(on.error());
    return std::string(*on ? "Enabled" : "Disabled");
}

void set_start_at_login(shell::App const& app, Shared& shared, bool wish)
{
    shared.store.settings.start_at_login = wish;
    save_state(shared.store);
    if (!login_start(app).packaged) {
        if (auto changed = app.set_start_at_login(wish); !changed)
            diagnostic("Zelvo: start at login: {}", changed.error());
    } else {
        // The task may take its time; it must not hold the lock meanwhile.
        spawn_on_blocking_pool(app, [wish](shell::App const& app) { startup_task_set(app, wish); });
    }
    refresh_panel(app, shared);
}

void startup_task_set(shell::App const& app, bool wish)
{
    auto state = call_task(app, wish ? "enable" : "disable");
    auto shared = shared_state(app).lock();
    if (!state) {
        // The setting keeps the wish that set_start_at_login already saved.
        diagnostic("Zelvo: start at login: {}", state.error());
        return;
    }
    auto& settings = shared->store.settings;
    // A later switch wins over this older answer.
    if (settings.start_at_login != wish)
        return;
    bool on = startup_state_is_on(*state);
    settings.start_at_login = on;
    save_state(shared->store);
    if (wish && !on) {
        if (auto const& send = login_start(app).send_panel_command)
            send(app, *shared, { { "toast", left_off_toast } });
    }
    refresh_panel(app, *shared);
}

void startup_task_get(shell::App const& app)
{
    auto state = call_task(app, "get");
    if (!state) {
        diagnostic("Zelvo: start at login: {}", state.error());
        return;
    }
    bool on = startup_state_is_on(*state);
    auto shared = shared_state(app).lock();
    // The task already agrees with the setting, so nothing is saved and the panel is left alone.
    if (shared->store.settings.start_at_login == on)
        return;
    shared->store.settings.start_at_login = on;
    save_state(shared->store);
    refresh_panel(app, *shared);
}

} // namespace zelvo
