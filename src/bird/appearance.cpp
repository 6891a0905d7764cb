/*
 * Applies the user's choices of look. A setter first refuses values it does not know, then changes
 * the settings, then brings the windows, pages and tray into line, so that whatever redraws reads
 * the new value. Resizing needs more care, because the old size is needed to find the bird's
 * centre and the new one to place the window around it.
 */
#include "bird/appearance.hpp"

#include "app/desktop_geometry.hpp"
#include "app/window_refresh.hpp"
#include "bird/bird_position.hpp"
#include "bird/bird_update.hpp"
#include "bird/bubble.hpp"
#include "bird/tray.hpp"
#include "panel/panel_window.hpp"

#include <algorithm>
#include <array>
#include <optional>

namespace zelvo {

namespace {

constexpr std::array<std::string_view, 3> window_labels { avatar_label, panel_label, bubble_label };

std::optional<shell::Theme> window_theme(std::string_view theme)
{
    if (theme == "light")
        return shell::Theme::light;
    if (theme == "dark")
        return shell::Theme::dark;
    // An empty theme is also what the window call gets for "system".
    return std::nullopt; // follow the system
}

} // namespace

void set_colorway(shell::App const& app, Shared& shared, std::string_view colorway)
{
    if (colorway != "blue" && colorway != "green" && colorway != "rose")
        return;
    shared.store.settings.colorway = std::string(colorway);
    save_state(shared.store);
    push_avatar_update(app, shared, nlohmann::json::object());
    emit_panel_data(app, shared);
    refresh_tray(app, shared);
}

void set_mascot_size(shell::App const& app, Shared& shared, int64_t size)
{
    static constexpr std::array<int64_t, 5> sizes { 84, 112, 168, 300, 420 };
    auto& settings = shared.store.settings;
    // Besides unknown sizes such as 100, the present size is turned away here, which spares moving
    // the window and redrawing for nothing.
    if (std::ranges::find(sizes, size) == sizes.end() || size == settings.mascot_size)
        return;
    auto window = app.window(avatar_label);
    auto rect = avatar_window_rect(app);
    // Without a window or its rectangle there is no centre to keep, so the size stays unchanged
    // too.
    if (!window || !rect)
        return;
    auto const monitors = list_monitors(app);
    // Must be taken before `mascot_size` changes below: the settings passed in still describe the
    // window as it stands.
    Point const centre = bird_centre(settings, monitors, { rect->x, rect->y });
    settings.mascot_size = size;
    auto const display = monitor_at(monitors, centre);
    // The scale comes from the display under the centre; when no display is there, 1.0 is used.
    double const s = display ? display->scale : 1.0;
    // The settings now hold the new size, so this corner belongs to the resized window. The clamp
    // comes last and may shift the centre near a screen edge.
    Point const corner
        = clamp_to_work_area(settings, monitors, window_for_centre(settings, monitors, centre));
    // Refused window calls leave the window as it was; the new size is kept and saved.
    (void)window->set_size(avatar_window_size(size, s));
    (void)window->set_position(window_position(corner));
    remember_avatar_position(shared.store, monitors, corner);
    // A visibility query that fails counts as hidden, and the panel is then not placed anew.
    if (auto panel = app.window(panel_label))
        if (auto visible = panel->is_visible(); visible && *visible)
            place_panel(app, shared);
    update_fullscreen_cover(app, shared);
    push_avatar_update(app, shared, nlohmann::json::object());
    emit_panel_data(app, shared);
    refresh_tray(app, shared);
}

void set_allow_capture(shell::App const& app, Shared& shared, bool allow)
{
    // Stored as permission but applied as protection, its opposite: allowing capture turns the
    // windows' content protection off.
    shared.store.settings.allow_capture = allow;
    save_state(shared.store);
    for (auto label : window_labels)
        if (auto window = app.window(label))
            (void)window->set_content_protected(!allow); // a refusal leaves that window as it was
    emit_panel_data(app, shared);
    refresh_tray(app, shared);
}

void set_theme(shell::App const& app, Shared& shared, std::string_view theme)
{
    if (theme != "system" && theme != "light" && theme != "dark")
        return;
    shared.store.settings.theme = std::string(theme);
    save_state(shared.store);
    for (auto label : window_labels)
        if (auto window = app.window(label))
            (void)window->set_theme(window_theme(theme)); // a refusal leaves that window as it was
    if (auto panel = app.window(panel_label)) {
        auto const colour = panel_background_colour(app, theme);
        // The web view follows only when the window took the colour, so a refusal here does not
        // leave the two with different backgrounds.
        if (panel->set_background_colour(colour))
            (void)panel->set_webview_background_colour(colour);
    }
    emit_panel_data(app, shared);
}

} // namespace zelvo
