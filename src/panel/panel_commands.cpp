/*
 * Keeps commands to the panel page in order while the page loads. A flag and a queue in
 * `PanelState` steer both functions: payloads wait while the flag is false, and the call that sets
 * it sends them. The shared lock keeps a new command from slipping in between.
 */
#include "panel/panel_commands.hpp"

#include "panel/panel_state.hpp"
#include "panel/panel_window.hpp"

#include <utility>
#include <vector>

namespace zelvo {

namespace {

constexpr char const* command_event = "panel:command";

} // namespace

void send_panel_command(shell::App const& app, Shared& shared, nlohmann::json payload)
{
    auto window = app.window(panel_label);
    if (!window)
        return;
    auto& panel = shared.part<PanelState>();
    if (panel.panel_listening)
        (void)window->emit(command_event, std::move(payload)); // a page going away misses it
    else
        panel.panel_commands.push_back(std::move(payload));
}

void panel_listening(shell::App const& app, Shared& shared)
{
    auto& panel = shared.part<PanelState>();
    panel.panel_listening = true;
    // Empties the stored queue before sending, so a payload whose emit fails is not kept for
    // another try.
    auto waiting = std::exchange(panel.panel_commands, {});
    for (auto& payload : waiting)
        (void)app.emit_to(panel_label, command_event, std::move(payload)); // the rest still go
}

} // namespace zelvo
