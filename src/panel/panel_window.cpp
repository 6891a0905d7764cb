#include "panel/panel_window.hpp"

#include "app/mood.hpp"
#include "os/clock.hpp"
#include "os/log.hpp"
#include "panel/panel_state.hpp"

namespace zelvo {

namespace {

constexpr int64_t toggle_guard_ms = 300;

} // namespace

std::optional<shell::Window> open_panel_window(shell::App const& app, Shared& shared)
{
    if (auto window = app.window(panel_label))
        return window;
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
        : shell::LogicalSize { 380, 560 };
    options.min_inner_size = shell::LogicalSize { 340, 420 };
    options.minimizable = false;
    options.maximizable = false;
    options.visible = false;
    options.decorations = false;
    options.always_on_top = true;
    options.focused = false;
    options.skip_taskbar = true;
    options.content_protected = !settings.allow_capture;
    auto made = app.create_window(std::move(options));
    if (!made) {
        diagnostic("Zelvo: the panel could not open: {}", made.error());
        return std::nullopt;
    }
    return *made;
}

void place_panel(shell::App const&, Shared&) { }

void show_panel(shell::App const& app, Shared& shared)
{
    if (shared.store.settings.presentation)
        return;
    ++shared.part<PanelState>().panel_token;
    auto window = open_panel_window(app, shared);
    if (!window)
        return;
    place_panel(app, shared);
    // Showing and focusing are wishes: a window manager may refuse focus, and a
    // window the UI can no longer reach is going away.
    (void)window->show();
    (void)window->set_focus();
    if (shared.store.unseen != 0) {
        shared.store.unseen = 0;
        save_state(shared.store);
    }
    if (shared.store.deliverables_pending) {
        shared.store.deliverables_pending = false;
        save_state(shared.store);
        shared.part<Mood>().deliverables = false;
    }
}

void hide_panel(shell::App const& app, Shared& shared)
{
    auto window = app.window(panel_label);
    if (!window)
        return;
    auto visible = window->is_visible();
    if (!visible || !*visible)
        return;
    (void)window->hide(); // a window the UI can no longer reach is going away
    auto& panel = shared.part<PanelState>();
    panel.panel_hidden_at = now_ms();
    ++panel.panel_token;
}

void toggle_panel(shell::App const& app, Shared& shared)
{
    if (auto window = app.window(panel_label)) {
        auto visible = window->is_visible();
        if (visible && *visible) {
            if (!shared.store.settings.maximized) {
                hide_panel(app, shared);
                return;
            }
            auto focused = window->is_focused();
            if (focused && *focused) {
                hide_panel(app, shared);
                return;
            }
            // As in show_panel: wishes the window manager may refuse.
            (void)window->show();
            (void)window->set_focus();
            return;
        }
    }
    if (now_ms() - shared.part<PanelState>().panel_hidden_at > toggle_guard_ms)
        show_panel(app, shared);
}

void send_panel_command(shell::App const& app, Shared& shared, nlohmann::json payload)
{
    auto window = app.window(panel_label);
    if (!window)
        return;
    auto& panel = shared.part<PanelState>();
    if (panel.panel_listening)
        (void)window->emit("panel:command", std::move(payload)); // a page that is gone hears nothing
    else
        panel.panel_commands.push_back(std::move(payload));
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

} // namespace zelvo
