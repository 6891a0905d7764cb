#pragma once

// The bird window: what its page gets at start, how it answers window events,
// and when it is shown.

#include "app/desktop_geometry.hpp"
#include "app/shared.hpp"
#include "shell/app.hpp"

#include <string>
#include <string_view>

namespace zelvo {

inline constexpr std::string_view bubble_label = "bubble";

// The bird page's initialisation script: its host object over the page
// command `avatar` and the back end's events. Empty until the bird page exists.
std::string avatar_bridge_script();

// The bird window's listener: the bird window is never closed.
void on_avatar_window_event(shell::WindowEvent& event);

// Shows the bird window when the bird is shown, hides it otherwise. The caller
// holds the shared lock.
void apply_bird_visibility(shell::App const& app, Shared& shared);

// Updates the locked and asleep mood flags. The caller holds the shared lock.
// Nothing to do until the idle and lock watch exists.
void check_asleep(shell::App const& app, Shared& shared);

} // namespace zelvo
