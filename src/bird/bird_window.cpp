/*
 * Builds the bird's window and keeps it from being closed. floating_window supplies the options a
 * floating window starts from, and create_bird_window adds the bird's own script and listener
 * before placing the result. The window is left hidden here, and apply_bird_visibility shows it
 * later.
 */
#include "bird/bird_window.hpp"

#include "app/desktop_geometry.hpp"
#include "app/page_channels.hpp"
#include "bird/bird_position.hpp"
#include "bird/bridge_scripts.hpp"

namespace zelvo {

shell::WindowOptions floating_window(
    std::string label, std::string page, std::string title, shell::LogicalSize size, Settings const& settings)
{
    shell::WindowOptions options;
    options.label = std::move(label);
    options.page = std::move(page);
    options.title = std::move(title);
    options.inner_size = size;
    options.resizable = false;
    options.visible = false;
    options.transparent = true;
    options.decorations = false;
    options.always_on_top = true;
    options.focused = false;
    options.focusable = false;
    options.skip_taskbar = true;
    options.shadow = false;
    // Read once, when the options are built: the window is kept out of screen captures unless the
    // setting allows them.
    options.content_protected = !settings.allow_capture;
    options.navigation = [](std::string_view url) { return shell::is_app_origin(url); };
    options.download = refuse_download;
    return options;
}

std::expected<void, std::string> create_bird_window(shell::App const& app, Shared const& shared)
{
    auto const& settings = shared.store.settings;
    Point const home = avatar_start_position(app, settings, list_monitors(app));

    double const size = static_cast<double>(settings.mascot_size);
    // The size is in logical pixels, and 88 and 58 must match margin_width and margin_height in
    // bird_position.cpp, or the limits and the default corner would no longer fit the window.
    auto options = floating_window(
        std::string(avatar_label), "avatar.html", "Zelvo", { 88 + size, 58 + size }, settings);
    options.minimizable = false;
    options.maximizable = false;
    options.init_script = avatar_bridge_script();
    options.on_event = on_avatar_window_event;
    auto window = app.create_window(std::move(options));
    // Only a failed creation is reported to the caller.
    if (!window)
        return std::unexpected(window.error());
    // The window exists; a window manager that refuses either leaves the bird where it is, still usable.
    (void)window->set_position(window_position(home));
    (void)window->set_ignore_cursor_events(true);
    return {};
}

void on_avatar_window_event(shell::WindowEvent& event)
{
    // Events of other kinds give a null pointer and pass through unchanged.
    if (auto* close = std::get_if<shell::CloseRequested>(&event))
        close->prevent();
}

} // namespace zelvo
