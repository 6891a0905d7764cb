/*
 * Brings the bird up in a fixed order: handlers first, then BirdState, the window and the tray
 * under one lock, and last the background work. A window or tray that fails ends the call with its
 * error before any job or thread has started.
 */
#include "bird/install.hpp"

#include "app/bird_lines.hpp"
#include "app/desktop_geometry.hpp"
#include "app/jobs.hpp"
#include "app/service_threads.hpp"
#include "app/shared.hpp"
#include "app/window_refresh.hpp"
#include "bird/appearance.hpp"
#include "bird/bird_channels.hpp"
#include "bird/bird_position.hpp"
#include "bird/bird_state.hpp"
#include "bird/bird_threads.hpp"
#include "bird/bird_update.hpp"
#include "bird/bird_window.hpp"
#include "bird/bubble.hpp"
#include "bird/menu_actions.hpp"
#include "bird/settings_channels.hpp"
#include "bird/tray.hpp"

namespace zelvo {

namespace {

// The menu and the icon are both in hand before the tray is created, so a failure in either leaves
// no half-made tray. The caller holds the lock, which build_tray_menu needs.
std::expected<void, std::string> create_tray(
    shell::App const& app, Shared const& shared, std::optional<shell::Image> fallback_icon)
{
    auto menu = build_tray_menu(app, shared);
    if (!menu)
        return std::unexpected(menu.error());
    auto icon = tray_icon_for(shared.store.settings.colorway);
    if (!icon)
        icon = std::move(fallback_icon);
    if (!icon)
        return std::unexpected(std::string("No image is available for the tray icon"));
    shell::TrayOptions options;
    options.id = std::string(tray_id);
    options.tooltip = "Zelvo";
    options.icon = std::move(*icon);
    options.menu = std::move(*menu);
    // The left click is taken by on_tray_click to toggle the panel, so it must not open the menu
    // too.
    options.menu_on_left_click = false;
    options.on_event = [app](shell::TrayEvent const& event) { on_tray_click(app, event); };
    auto tray = app.create_tray(std::move(options));
    if (!tray)
        return std::unexpected(tray.error());
    return {};
}

// The first lock and idle check: its readings may wait on the buses, so not on the UI thread.
void first_desk_check(shell::App const& app)
{
    auto const desk = read_desk(app);
    // Locked only once the readings are in, so that a slow bus does not keep other users of the
    // state waiting.
    auto shared = shared_state(app).lock();
    check_asleep(app, *shared, desk);
}

} // namespace

std::expected<void, std::string> install_bird(shell::App const& app, FeatureSetup const& setup)
{
    // Registered before the windows exist, so the pages' first calls find them.
    register_avatar_channels(app);
    register_bubble_channels(app);
    register_menu_actions(app);
    register_avatar_update(app, emit_avatar_update);
    // The reminders' lines reach the bubble as the bird's update carries them.
    register_bubble_line(
        app, [](shell::App const& job_app, Shared& shared, std::string const& title, bool silent) {
            push_avatar_update(job_app, shared,
                nlohmann::json { { "reminder", { { "title", title }, { "silent", silent } } } });
        });
    register_bird_settings_channels(app);
    {
        // One lock covers the whole block, so whoever locks the state next finds BirdState, the
        // window and the tray all in place. BirdState goes in first because the bird's code looks
        // it up through part.
        auto shared = shared_state(app).lock();
        (void)shared->add_part(BirdState {}); // installed once, by the setup step
        if (auto made = create_bird_window(app, *shared); !made)
            return made;
        if (auto made = create_tray(app, *shared, setup.window_icon); !made)
            return made;
        apply_bird_visibility(app, *shared);
    }
    // The block above has released the lock by now, so the check can take it without waiting for
    // this function.
    spawn_on_blocking_pool(app, first_desk_check);
    // Each thread's closure holds its own copy of app, since it outlives this call, and hands its
    // stop token on to the loop.
    start_service_thread(app, [app](std::stop_token stop) { hover_watch(app, std::move(stop)); });
    start_service_thread(app, [app](std::stop_token stop) { idle_watch(app, std::move(stop)); });
    start_service_thread(app, [app](std::stop_token stop) { avatar_loop(app, std::move(stop)); });
    return {};
}

} // namespace zelvo
