/*
 * Runs the update cycle inside the application: a service thread checks, downloads and verifies,
 * and leaves the package in the SelfUpdater slot, from which an install request takes it. The
 * thread and the registered calls share that slot, so each access to `pending` holds its mutex,
 * while network and installation work runs outside it. register_self_updater has to come first,
 * since the other functions look the slot up in the application's state.
 */
#include "updater/self_updater.hpp"

#include "app/service_threads.hpp"
#include "app/shared.hpp"
#include "app/speech_calls.hpp"
#include "app/update_slot.hpp"
#include "app/window_refresh.hpp"
#include "os/clock.hpp"
#include "os/log.hpp"
#include "reminders/announce.hpp"
#include "reminders/reminder_minute.hpp"

#include <fmt/format.h>
#include <mutex>

namespace zelvo {

namespace {

constexpr int64_t first_check_ms = 120'000;
constexpr int64_t check_interval_ms = 86'400'000;
constexpr char const* install_failed = "The update could not be installed. Zelvo will try again tomorrow.";

SelfUpdater& self_updater(shell::App const& app)
{
    return app.state<SelfUpdater>();
}

bool update_waits(shell::App const& app)
{
    auto& updater = self_updater(app);
    std::lock_guard lock(updater.mutex);
    return updater.pending.has_value();
}

std::optional<std::string> waiting_version(shell::App const& app)
{
    auto& updater = self_updater(app);
    std::lock_guard lock(updater.mutex);
    return updater.pending ? std::optional(updater.pending->version) : std::nullopt;
}

// Answers true only when this call said the line. With the bird unavailable the flag stays unset,
// so a later call can still say it; otherwise the flag is set under the lock, so two callers
// cannot both announce one package.
bool announce_once(shell::App const& app)
{
    // Copied out of the slot so that the line is said after both locks are released.
    std::string version;
    {
        auto shared = shared_state(app).lock();
        if (!bird_available(*shared))
            return false;
        auto& updater = self_updater(app);
        std::lock_guard lock(updater.mutex);
        if (!updater.pending || updater.pending->announced)
            return false;
        updater.pending->announced = true;
        version = updater.pending->version;
    }
    announce_line(app, fmt::format("Update ready: Zelvo {}", version));
    return true;
}

// The updater is built afresh, so the waiting bytes are verified once more, against the key it
// carries now, right before they are installed.
std::expected<void, std::string> verify_and_install(shell::App const& app, PendingUpdate const& pending)
{
    auto updater = self_updater(app).build(app);
    if (!updater)
        return std::unexpected(updater.error());
    if (auto verified = verify_update(*updater, pending.update, pending.bytes); !verified)
        return verified;
    return install_update(*updater, pending.update, pending.bytes);
}

std::expected<void, std::string> install_waiting_update(shell::App const& app)
{
    std::optional<PendingUpdate> pending;
    {
        auto& updater = self_updater(app);
        std::lock_guard lock(updater.mutex);
        // Taking the package out means that a second request finds nothing to install. It also
        // stays out after a failure, which lets the next daily check download it again. A plain
        // move would leave the optional engaged.
        pending = std::exchange(updater.pending, std::nullopt);
    }
    if (!pending)
        return std::unexpected(std::string("No update is waiting"));
    {
        // Saved before the installation, because a successful one ends the program.
        auto shared = shared_state(app).lock();
        save_state(shared->store);
    }
    stop_speech(app);
    auto installed = verify_and_install(app, *pending);
    if (installed)
        return {};
    diagnostic("Zelvo: the update was not installed: {}", installed.error());
    {
        auto shared = shared_state(app).lock();
        emit_panel_data(app, *shared);
    }
    // The precise error went to the log; the caller gets the fixed text.
    return std::unexpected(std::string(install_failed));
}

} // namespace

bool version_differs(SemanticVersion const& running, SemanticVersion const& offered)
{
    return running != offered;
}

std::expected<void, std::string> check_and_download_update(shell::App const& app)
{
    auto updater = self_updater(app).build(app);
    if (!updater)
        return std::unexpected(updater.error());
    auto offered = check_update(*updater);
    if (!offered)
        return std::unexpected(offered.error());
    // Nothing on offer counts as success and leaves the slot as it was.
    if (!*offered)
        return {};
    auto bytes = download_update(*updater, **offered);
    if (!bytes)
        return std::unexpected(bytes.error());
    if (auto verified = verify_update(*updater, **offered, *bytes); !verified)
        return verified;
    {
        // This lock ends with its block, before the `Shared` lock is taken below; holding it
        // longer would reverse the order in which the two may be held.
        auto& slot = self_updater(app);
        std::lock_guard lock(slot.mutex);
        // Copied first, because the handle that contains it is moved into the slot on the next
        // line.
        auto version = (*offered)->offer.version;
        slot.pending = PendingUpdate { std::move(version), std::move(*bytes), std::move(**offered), false };
    }
    {
        auto shared = shared_state(app).lock();
        emit_panel_data(app, *shared);
    }
    (void)announce_once(app);
    return {};
}

void register_self_updater(
    shell::App const& app, std::function<std::expected<Updater, std::string>(shell::App const&)> build)
{
    auto updater = std::make_shared<SelfUpdater>();
    updater->build = std::move(build);
    (void)app.manage(std::move(updater));
    register_update_calls(app,
        { .version = waiting_version, .install = install_waiting_update, .announce_once = announce_once });
}

void updater_thread(shell::App const& app, std::stop_token const& stop, int64_t started_at)
{
    // On the program's clock, so that a moved clock brings the checks on; from the
    // start rather than from when this thread came to run.
    auto due = started_at + first_check_ms;
    while (wait_on_clock(stop, due)) {
        if (!update_waits(app)) {
            if (auto checked = check_and_download_update(app); !checked)
                diagnostic("Zelvo: update check failed: {}", checked.error());
        }
        // Counted from the end of the round, whether it succeeded, failed or was skipped: one that
        // ends at 130'000 makes the next due at 86'530'000.
        due = now_ms() + check_interval_ms;
    }
}

void start_updater_thread(shell::App const& app, int64_t started_at)
{
    // The lambda holds copies, since the thread runs on after this function has returned.
    start_service_thread(
        app, [app, started_at](std::stop_token stop) { updater_thread(app, stop, started_at); });
}

} // namespace zelvo
