/*
 * Ties menu item ids to their actions. Actions wrapped in held run wholly under the shared lock,
 * while fetch, import and quit are registered bare because they do part of their work without it.
 * Where an action changes what decides the bird's visibility, it then calls apply_bird_visibility
 * and refresh_tray, so that window and menu follow the state. The hidden hour lives in Mood as a
 * deadline, which also tells a delayed job whether it is still the one meant to end it.
 */
#include "bird/menu_actions.hpp"

#include "app/delayed_jobs.hpp"
#include "app/desktop_events.hpp"
#include "app/mood.hpp"
#include "app/page_channels.hpp"
#include "app/shared.hpp"
#include "app/speech_calls.hpp"
#include "app/update_slot.hpp"
#include "bird/appearance.hpp"
#include "bird/bird_position.hpp"
#include "bird/bird_update.hpp"
#include "bird/tray.hpp"
#include "hub/deliverables_review.hpp"
#include "hub/sync_cycle.hpp"
#include "os/clock.hpp"
#include "os/log.hpp"
#include "panel/panel_commands.hpp"
#include "panel/panel_window.hpp"

#include <charconv>
#include <optional>
#include <string>

namespace zelvo {

namespace {

using nlohmann::json;

// A signed decimal integer within 64 bits, with an optional leading sign.
std::optional<int64_t> decimal(std::string_view text)
{
    // std::from_chars takes a leading minus but no plus, so the plus is removed here. The check
    // below then refuses "+-5", which would otherwise read as -5.
    bool const plus = text.starts_with('+');
    if (plus)
        text.remove_prefix(1);
    if (text.empty() || (plus && text.front() == '-'))
        return std::nullopt;
    int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up: "112" gives 112, while "112px" and a number beyond 64 bits
    // give nothing.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// A held action: the shared lock for the whole action, window calls included.
template<typename Act> MenuAction held(Act act)
{
    // act is copied into the closure and receives the state already locked, so it does not lock
    // for itself.
    return [act](shell::App const& app, std::string_view rest) {
        auto shared = shared_state(app).lock();
        act(app, *shared, rest);
    };
}

void end_hidden_hour(shell::App const& app, int64_t guarded)
{
    auto shared = shared_state(app).lock();
    auto& mood = shared->part<Mood>();
    // The deadline serves as the job's key. Hidden at 0 ms, shown, then hidden again at 1200000
    // ms, the deadline is 4800000; the first job arrives at 3600000 with its own 3600000, finds a
    // mismatch and leaves the newer hour running.
    if (mood.hidden_until != guarded)
        return; // shown again meanwhile, or hidden for a newer hour
    mood.hidden_until = 0;
    apply_bird_visibility(app, *shared);
    refresh_tray(app, *shared);
}

void hide_for_an_hour(shell::App const& app, Shared& shared)
{
    int64_t const until = now_ms() + hidden_hour_ms;
    shared.part<Mood>().hidden_until = until;
    hide_panel(app, shared);
    // The job gets the deadline by value, to compare with the state as it is an hour later.
    run_after(app, hidden_hour_ms, [until](shell::App const& job_app) { end_hidden_hour(job_app, until); });
    apply_bird_visibility(app, shared);
    refresh_tray(app, shared);
}

void open_movements(shell::App const& app, Shared const& shared)
{
    std::expected<void, std::string> opened;
    // An open window is brought forward and not loaded again. Each step runs only if the one
    // before succeeded, so opened keeps the first error for the log line below.
    if (auto window = app.window(movements_label)) {
        auto minimized = window->is_minimized();
        opened = minimized ? std::expected<void, std::string>() : std::unexpected(minimized.error());
        if (opened && *minimized)
            opened = window->unminimize();
        if (opened)
            opened = window->show();
        if (opened)
            opened = window->set_focus();
    } else {
        shell::WindowOptions options;
        options.label = std::string(movements_label);
        options.title = "Zelvo movements";
        options.inner_size = { 1020, 840 };
        // The colour is read only when the window is made; a later change of colorway does not
        // reach a window that is already open through this path.
        options.page = "mascot-demo.html?colour=" + shared.store.settings.colorway + "#play";
        options.navigation = [](std::string_view url) { return shell::is_app_origin(url); };
        options.download = refuse_download;
        auto made = app.create_window(std::move(options));
        if (!made)
            opened = std::unexpected(made.error());
    }
    if (!opened)
        diagnostic("Zelvo: could not open the animation test: {}", opened.error());
}

void import_now(shell::App const& app)
{
    // Runs before the lock is taken, so the import is free to take it and does not hold up other
    // users of the state.
    auto const answer = import_deliverables(app);
    auto shared = shared_state(app).lock();
    show_panel(app, *shared);
    // The weekly group is opened whenever a preview is in the store, even if this import failed.
    // An empty message becomes null, not an empty toast.
    send_panel_command(app, *shared,
        json { { "group", shared->store.deliverables_preview.is_object() ? json("weekly") : json(nullptr) },
            { "toast", answer.message.empty() ? json(nullptr) : json(answer.message) } });
}

void quit(shell::App const& app)
{
    // A waiting update's installer restarts the program; a failed install
    // reports itself and the quit goes on as without one.
    if (pending_update_version(app) && install_pending_update(app))
        return;
    // Locked only after the update attempt is over, and held while saving so that the state cannot
    // change under the write. The save must precede the exit.
    auto shared = shared_state(app).lock();
    save_state(shared->store);
    stop_speech(app);
    app.exit(0);
}

} // namespace

void register_menu_actions(shell::App const& app)
{
    register_menu_item(app, "fetch", [](shell::App const& app, std::string_view) { fetch_now(app); });
    register_menu_item(app, "import", [](shell::App const& app, std::string_view) { import_now(app); });
    register_menu_item(app, "quit", [](shell::App const& app, std::string_view) { quit(app); });
    register_menu_item(app, "hide-hour",
        held([](shell::App const& app, Shared& shared, std::string_view) { hide_for_an_hour(app, shared); }));
    register_menu_item(app, "show-now", held([](shell::App const& app, Shared& shared, std::string_view) {
        // Zero also disarms the pending end of the hour: its deadline no longer matches, so
        // end_hidden_hour returns early.
        shared.part<Mood>().hidden_until = 0;
        apply_bird_visibility(app, shared);
        refresh_tray(app, shared);
    }));
    register_menu_item(app, "settings", held([](shell::App const& app, Shared& shared, std::string_view) {
        show_panel(app, shared);
        send_panel_command(app, shared, json { { "settings", true } });
    }));
    register_menu_item(app, "presentation", held([](shell::App const& app, Shared& shared, std::string_view) {
        // Saved before the bird and the tray follow, so the choice outlasts a restart.
        shared.store.settings.presentation = !shared.store.settings.presentation;
        save_state(shared.store);
        apply_bird_visibility(app, shared);
        refresh_tray(app, shared);
    }));
    register_menu_item(app, "capture", held([](shell::App const& app, Shared& shared, std::string_view) {
        // Passes the opposite of the current setting, so the one item switches screenshots both on
        // and off.
        set_allow_capture(app, shared, !shared.store.settings.allow_capture);
    }));
    register_menu_item(
        app, "reset-position", held([](shell::App const& app, Shared& shared, std::string_view) {
            reset_avatar_position(app, shared);
        }));
    register_menu_item(app, "movements",
        held([](shell::App const& app, Shared& shared, std::string_view) { open_movements(app, shared); }));
    register_menu_prefix(
        app, "colour:", held([](shell::App const& app, Shared& shared, std::string_view name) {
            set_colorway(app, shared, name);
        }));
    // The action receives the text after the prefix: "size:112" arrives as "112". Text that is not
    // a whole number changes nothing.
    register_menu_prefix(
        app, "size:", held([](shell::App const& app, Shared& shared, std::string_view number) {
            if (auto size = decimal(number))
                set_mascot_size(app, shared, *size);
        }));
}

} // namespace zelvo
