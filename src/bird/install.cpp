#include "bird/install.hpp"

#include "app/desktop_events.hpp"
#include "app/page_channels.hpp"
#include "app/service_threads.hpp"
#include "app/shared.hpp"
#include "bird/bird_position.hpp"
#include "bird/bird_state.hpp"
#include "bird/bird_threads.hpp"
#include "bird/bird_window.hpp"
#include "bird/tray.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zelvo {

namespace {

int32_t window_coordinate(double value)
{
    if (std::isnan(value))
        return 0;
    return static_cast<int32_t>(
        std::clamp(std::trunc(value), static_cast<double>(std::numeric_limits<int32_t>::min()),
            static_cast<double>(std::numeric_limits<int32_t>::max())));
}

std::expected<void, std::string> create_bird_window(shell::App const& app, Shared const& shared)
{
    auto const& settings = shared.store.settings;
    Point start = settings.avatar_pos ? *settings.avatar_pos : default_avatar_position(app, settings);
    Point home = avatar_home_position(settings, list_monitors(app), start);

    double const size = static_cast<double>(settings.mascot_size);
    shell::WindowOptions options;
    options.label = std::string(avatar_label);
    options.page = "avatar.html";
    options.title = "Zelvo";
    options.inner_size = { 88 + size, 58 + size };
    options.resizable = false;
    options.minimizable = false;
    options.maximizable = false;
    options.closable = true;
    options.visible = false;
    options.transparent = true;
    options.decorations = false;
    options.always_on_top = true;
    options.focused = false;
    options.focusable = false;
    options.skip_taskbar = true;
    options.shadow = false;
    options.content_protected = !settings.allow_capture;
    options.init_script = avatar_bridge_script();
    options.navigation = [](std::string_view url) { return shell::is_app_origin(url); };
    options.download = refuse_download;
    options.on_event = on_avatar_window_event;
    auto window = app.create_window(std::move(options));
    if (!window)
        return std::unexpected(window.error());
    // The window exists; a window manager that refuses either leaves the bird where it is, still usable.
    (void)window->set_position({ window_coordinate(home.x), window_coordinate(home.y) });
    (void)window->set_ignore_cursor_events(true);
    return {};
}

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
    options.id = "main";
    options.tooltip = "Zelvo";
    options.icon = std::move(*icon);
    options.menu = std::move(*menu);
    options.menu_on_left_click = false;
    options.on_event = [app](shell::TrayEvent const& event) { on_tray_click(app, event); };
    auto tray = app.create_tray(std::move(options));
    if (!tray)
        return std::unexpected(tray.error());
    return {};
}

// Saves and ends the program with 0.
void quit(shell::App const& app, std::string_view)
{
    auto shared = shared_state(app).lock();
    save_state(shared->store);
    app.exit(0);
}

} // namespace

std::expected<void, std::string> install_bird(shell::App const& app, FeatureSetup const& setup)
{
    // Registered before the window exists, so the page's first call finds them.
    register_page_command(app, { "avatar", std::string(avatar_label), "/avatar.html" });
    register_page_command(app, { "bubble", std::string(bubble_label), "/speech.html" });
    register_menu_item(app, "quit", quit);
    {
        auto shared = shared_state(app).lock();
        (void)shared->add_part(BirdState {}); // installed once, by the setup step
        if (auto made = create_bird_window(app, *shared); !made)
            return made;
        if (auto made = create_tray(app, *shared, setup.window_icon); !made)
            return made;
        apply_bird_visibility(app, *shared);
        check_asleep(app, *shared);
    }
    start_service_thread(app, [app](std::stop_token stop) { hover_watch(app, std::move(stop)); });
    start_service_thread(app, [app](std::stop_token stop) { idle_watch(app, std::move(stop)); });
    start_service_thread(app, [app](std::stop_token stop) { avatar_loop(app, std::move(stop)); });
    return {};
}

} // namespace zelvo
