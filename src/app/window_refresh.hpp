#pragma once

// The calls with which any feature brings the windows up to date after a
// change, whichever feature it is: the bird's update (`push_avatar_update`)
// and the panel's snapshot (`emit_panel_data`). The hub and the panel sit
// below the bird, and the hub below the panel, so each window's feature
// registers its call here when it installs; until then a call does nothing.
// The caller holds the `Shared` lock, as the registered calls expect.

#include "app/shared.hpp"
#include "shell/app.hpp"

#include <functional>
#include <nlohmann/json.hpp>

namespace zelvo {

using AvatarUpdatePush
    = std::function<void(shell::App const& app, Shared& shared, nlohmann::json const& extra)>;
using PanelDataEmit = std::function<void(shell::App const& app, Shared& shared)>;

// Once each, by the bird's and the panel's installs.
void register_avatar_update(shell::App const& app, AvatarUpdatePush push);
void register_panel_data(shell::App const& app, PanelDataEmit emit);

// Sends the bird its update with the caller's extra keys (an empty object for none).
void push_avatar_update(
    shell::App const& app, Shared& shared, nlohmann::json const& extra = nlohmann::json::object());

// Sends the panel its snapshot when the panel window exists.
void emit_panel_data(shell::App const& app, Shared& shared);

// Recomputes the all-done flag from the working set, pushes a bird update
// when the mood word changed, then sends the panel data in every case.
void refresh_mood(shell::App const& app, Shared& shared);

} // namespace zelvo
