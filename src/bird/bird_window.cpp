#include "bird/bird_window.hpp"

#include "app/mood.hpp"
#include "bird/bird_state.hpp"
#include "os/clock.hpp"

namespace zelvo {

std::string avatar_bridge_script()
{
    return {};
}

void on_avatar_window_event(shell::WindowEvent& event)
{
    if (auto* close = std::get_if<shell::CloseRequested>(&event))
        close->prevent();
}

void apply_bird_visibility(shell::App const& app, Shared& shared)
{
    auto window = app.window(avatar_label);
    if (!window)
        return;
    // A window the UI can no longer reach is going away; nothing is left to show or hide.
    (void)(bird_shown(shared) ? window->show() : window->hide());
}

void check_asleep(shell::App const&, Shared&) { }

} // namespace zelvo
