/*
 * Runs the panel window through its life: created hidden, placed, shown, hidden, and destroyed
 * some time after a hide. Window events arrive on the UI thread and are handed to jobs, which take
 * the shared lock and call the operations that expect it held. A show or a real hide raises
 * `panel_token`, and a hide's timer destroys the window only while its own token still stands. The
 * times of the last show and hide sort out late blur events and clicks that follow a hide.
 */
#include "panel/panel_window.hpp"

#include "app/delayed_jobs.hpp"
#include "app/desktop_geometry.hpp"
#include "app/jobs.hpp"
#include "app/mood.hpp"
#include "app/page_channels.hpp"
#include "app/window_refresh.hpp"
#include "os/clock.hpp"
#include "os/log.hpp"
#include "panel/panel_geometry.hpp"
#include "panel/panel_placement.hpp"
#include "panel/panel_state.hpp"
#include "shell/access.hpp"
#include "shell/overloaded.hpp"

#include <fmt/core.h>
#include <variant>

// Generated from web/bridge/ by cmake/BridgeScripts.cmake.
#include "bridge_scripts.inc"

namespace zelvo {

namespace {

// A toggle this soon after a hide is the click that took the focus away.
constexpr int64_t toggle_guard_ms = 300;

constexpr shell::Rgba light_background { 0xF5, 0xF7, 0xF9, 0xFF };
constexpr shell::Rgba dark_background { 0x15, 0x1C, 0x21, 0xFF };

std::optional<shell::Theme> window_theme(std::string_view theme)
{
    if (theme == "dark")
        return shell::Theme::dark;
    if (theme == "light")
        return shell::Theme::light;
    return std::nullopt; // the system's
}

// Showing and focusing are wishes: a window manager may refuse focus, and a
// window the UI can no longer reach is going away.
void bring_to_front(shell::Window const& window)
{
    (void)window.show();
    (void)window.set_focus();
}

} // namespace

std::optional<shell::Window> open_panel_window(shell::App const& app, Shared& shared)
{
    if (auto window = app.window(panel_label))
        return window;
    // Listening and queued commands belong to the page of an earlier window. They are reset before
    // the new one is created, since its page has not started listening yet.
    auto& panel = shared.part<PanelState>();
    panel.panel_listening = false;
    panel.panel_commands.clear();

    auto const& settings = shared.store.settings;
    shell::WindowOptions options;
    options.label = std::string(panel_label);
    options.page = "panel.html";
    options.title = "Zelvo";
    options.inner_size = settings.panel_size
        ? shell::LogicalSize { static_cast<double>(settings.panel_size->width),
              static_cast<double>(settings.panel_size->height) }
        : shell::LogicalSize { panel_default_width, panel_default_height };
    options.min_inner_size = shell::LogicalSize { panel_min_width, panel_min_height };
    options.resizable = true;
    options.minimizable = false;
    options.maximizable = false;
    // Stays invisible until `show_panel` has placed it, so it does not first appear in the wrong
    // spot.
    options.visible = false;
    options.decorations = false;
    options.always_on_top = true;
    options.always_on_bottom = false;
    options.focused = false;
    options.focusable = true;
    options.skip_taskbar = true;
    options.content_protected = !settings.allow_capture;
    options.background_colour = panel_background_colour(app, settings.theme);
    options.theme = window_theme(settings.theme);
    options.init_script = panel_bridge_script();
    options.navigation = [](std::string_view url) { return shell::is_app_origin(url); };
    options.download = refuse_download;
    // The listener outlives this call, so it holds its own copy of `app` instead of a reference.
    options.on_event = [app](shell::WindowEvent& event) { on_panel_window_event(app, event); };
    auto made = app.create_window(std::move(options));
    if (!made) {
        diagnostic("Zelvo: the panel could not open: {}", made.error());
        return std::nullopt;
    }
    // The options above describe the normal layout; this switches the new window over when the
    // settings ask for the maximised one.
    style_panel_window(app, shared);
    return *made;
}

void show_panel(shell::App const& app, Shared& shared)
{
    if (shared.store.settings.presentation)
        return;
    // Raised before anything else, so a close timer left from an earlier hide finds another token
    // and leaves the window alone.
    ++shared.part<PanelState>().panel_token;
    shared.part<PanelState>().panel_shown_at = now_ms();
    auto window = open_panel_window(app, shared);
    if (!window)
        return;
    place_panel(app, shared);
    bring_to_front(*window);
    // Reached only with a window in hand: a panel that could not open leaves the unseen count and
    // the deliverables flag as they were. The store is saved only when one of them changes.
    if (shared.store.unseen != 0) {
        shared.store.unseen = 0;
        save_state(shared.store);
    }
    if (shared.store.deliverables_pending) {
        shared.store.deliverables_pending = false;
        save_state(shared.store);
        shared.part<Mood>().deliverables = false;
    }
    // Comes after the clearing above, so that the bird and the panel are refreshed from the new
    // values.
    push_avatar_update(app, shared);
    emit_panel_data(app, shared);
}

std::optional<shell::Window> visible_panel_window(shell::App const& app)
{
    auto window = app.window(panel_label);
    if (!window)
        return std::nullopt;
    // A failed query counts as not visible, so callers need no error path of their own.
    auto visible = window->is_visible();
    if (!visible || !*visible)
        return std::nullopt;
    return window;
}

// A panel that is already hidden returns early. That keeps a second hide from moving
// `panel_hidden_at`, which would stretch the toggle guard, and from restarting the close timer.
void hide_panel(shell::App const& app, Shared& shared)
{
    auto window = visible_panel_window(app);
    if (!window)
        return;
    (void)window->hide(); // a window the UI can no longer reach is going away
    auto& panel = shared.part<PanelState>();
    panel.panel_hidden_at = now_ms();
    // The timer keeps this value. If the hide makes it 5 and a show then makes it 6, the timer for
    // 5 does nothing when it fires.
    uint64_t const token = ++panel.panel_token;
    run_after(app, panel_close_delay_ms,
        [token](shell::App const& job_app) { close_hidden_panel(job_app, token); });
}

void place_panel(shell::App const& app, Shared& shared)
{
    auto window = app.window(panel_label);
    if (!window)
        return;
    auto bird = avatar_window_rect(app);
    if (!bird)
        return;
    auto const& settings = shared.store.settings;
    auto placement = panel_placement(
        *bird, list_monitors(app), settings.mascot_size, settings.panel_size, settings.maximized);
    if (!placement)
        return;
    auto& panel = shared.part<PanelState>();
    // Failed window commands leave the panel where and as large as it was.
    if (placement->maximized) {
        (void)window->set_position(
            { truncated_coordinate(placement->x), truncated_coordinate(placement->y) });
        panel.panel_size_applied = placement->size;
        (void)window->set_size(placement->size);
        return;
    }
    (void)window->set_min_size(placement->min_size);
    // Noted so that `save_panel_geometry` recognises the resize this causes. Otherwise a panel cut
    // down to fit a small display would replace the size the user chose.
    panel.panel_size_applied = placement->size;
    (void)window->set_size(placement->size);
    // The placement is the client area's; the shell moves the frame.
    double dx = 0;
    double dy = 0;
    auto inner = window->inner_position();
    auto outer = window->outer_position();
    if (inner && outer) {
        // The offset from the frame to the client area: inner x 108 and outer x 100 give 8, so a
        // placement at 680 moves the frame to 672. If either position cannot be read, the offset
        // stays 0.
        dx = static_cast<double>(inner->x) - outer->x;
        dy = static_cast<double>(inner->y) - outer->y;
    }
    (void)window->set_position(
        { rounded_coordinate(placement->x - dx), rounded_coordinate(placement->y - dy) });
}

// Runs from the timer, outside any caller's lock, so it takes the lock itself before comparing
// tokens.
void close_hidden_panel(shell::App const& app, uint64_t token)
{
    auto shared = shared_state(app).lock();
    auto& panel = shared->part<PanelState>();
    if (panel.panel_token != token)
        return; // shown or hidden again since
    auto window = app.window(panel_label);
    if (!window)
        return;
    // A window that is visible, or cannot say whether it is, is kept.
    auto visible = window->is_visible();
    if (!visible || *visible)
        return;
    (void)window->destroy(); // a window the UI can no longer reach is going away anyway
    panel.panel_listening = false;
}

void toggle_panel(shell::App const& app, Shared& shared)
{
    if (auto window = visible_panel_window(app)) {
        // In the normal layout a visible panel is hidden whether or not it has the focus. A
        // maximised one may lie behind other windows, so it is hidden only when focused and is
        // otherwise brought forward.
        if (!shared.store.settings.maximized) {
            hide_panel(app, shared);
            return;
        }
        auto focused = window->is_focused();
        if (focused && *focused) {
            hide_panel(app, shared);
            return;
        }
        bring_to_front(*window);
        return;
    }
    // The comparison is strict: a toggle 300 ms after the hide is still ignored, one after 301 ms
    // shows the panel.
    if (now_ms() - shared.part<PanelState>().panel_hidden_at > toggle_guard_ms)
        show_panel(app, shared);
}

void style_panel_window(shell::App const& app, Shared& shared)
{
    auto window = app.window(panel_label);
    if (!window)
        return;
    bool const normal = !shared.store.settings.maximized;
    // Failed window commands leave the window as it was; the setting holds regardless.
    (void)window->set_always_on_top(normal);
    (void)window->set_skip_taskbar(normal);
    (void)window->set_resizable(normal);
}

// The setting is written first because both the styling and the placement read it from the store.
// A hidden panel is not placed here; `show_panel` does that the next time it opens.
void set_maximized(shell::App const& app, Shared& shared, bool on)
{
    shared.store.settings.maximized = on;
    save_state(shared.store);
    style_panel_window(app, shared);
    if (auto window = visible_panel_window(app)) {
        place_panel(app, shared);
        (void)window->set_focus(); // a wish the window manager may refuse
    }
    emit_panel_data(app, shared);
}

shell::Rgba panel_background_colour(shell::App const& app, std::string_view theme)
{
    if (theme == "light")
        return light_background;
    if (theme == "dark")
        return dark_background;
    // Any other theme word follows the bird's window. Without that window, or without an answer
    // from it, the light colour is used.
    auto bird = app.window(avatar_label);
    if (!bird)
        return light_background;
    auto current = bird->theme();
    return current && *current == shell::Theme::dark ? dark_background : light_background;
}

std::string panel_bridge_script()
{
    return fmt::format("{}\n{}", bridge::page_helpers_js, bridge::panel_bridge_js);
}

// Takes no lock here, so the UI thread does not wait for whoever holds the shared state. The empty
// handlers are needed because std::visit must accept every kind of event.
void on_panel_window_event(shell::App const& app, shell::WindowEvent& event)
{
    std::visit(shell::Overloaded {
                   [&](shell::Resized const&) { spawn_on_blocking_pool(app, panel_resized_job); },
                   [&](shell::CloseRequested& close) {
                       // Never closed by the user, only hidden.
                       close.prevent();
                       spawn_on_blocking_pool(app, hide_panel_on_close_job);
                   },
                   [&](shell::FocusChanged const& focus) {
                       if (focus.focused)
                           return;
                       // The time is taken now and not in the job, which may wait for the lock:
                       // the job has to compare the moment the focus was lost with the last show.
                       spawn_on_blocking_pool(app, [blurred_at = now_ms()](shell::App const& job_app) {
                           hide_panel_on_blur_job(job_app, blurred_at);
                       });
                   },
                   [](shell::Moved const&) {},
                   [](shell::Destroyed const&) {},
                   [](shell::ScaleChanged const&) {},
                   [](shell::ThemeChanged const&) {},
               },
        event);
}

void show_panel_job(shell::App const& app)
{
    auto shared = shared_state(app).lock();
    show_panel(app, *shared);
}

void toggle_panel_job(shell::App const& app)
{
    auto shared = shared_state(app).lock();
    toggle_panel(app, *shared);
}

// With a show at 5000, a blur at 4990 is dropped while one at 5000 or later goes on to the focus
// check. If the focus cannot be read, the panel is hidden.
void hide_panel_on_blur_job(shell::App const& app, int64_t blurred_at)
{
    auto shared = shared_state(app).lock();
    if (shared->store.settings.maximized)
        return;
    // The hide's own loss of focus, its job late on a busy machine, would hide the next
    // panel before the window manager has given it the focus.
    if (blurred_at < shared->part<PanelState>().panel_shown_at)
        return;
    // A panel mapped under the pointer loses its pointer focus on the way to the
    // real one: only a panel still without the focus when the job runs hides.
    if (auto window = app.window(panel_label)) {
        auto focused = window->is_focused();
        if (focused && *focused)
            return;
    }
    hide_panel(app, *shared);
}

// Unlike the blur job this has no layout check, so closing hides a maximised panel too.
void hide_panel_on_close_job(shell::App const& app)
{
    auto shared = shared_state(app).lock();
    hide_panel(app, *shared);
}

void emit_panel_data_job(shell::App const& app)
{
    auto shared = shared_state(app).lock();
    emit_panel_data(app, *shared);
}

} // namespace zelvo
