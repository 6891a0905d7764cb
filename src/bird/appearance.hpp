#pragma once

// How the bird and its windows look: colour, size, screenshots and theme.
// Each setter checks the value (a value outside its set changes nothing and
// saves nothing), stores and saves it, and applies it at once to the windows
// that exist, the tray and the pages. The caller holds the shared lock.

#include "app/shared.hpp"
#include "shell/app.hpp"

#include <cstdint>
#include <string_view>

namespace zelvo {

void set_colorway(shell::App const& app, Shared& shared, std::string_view colorway);
// Keeps the bird's centre where it was, as far as the work area allows.
void set_mascot_size(shell::App const& app, Shared& shared, int64_t size);
void set_allow_capture(shell::App const& app, Shared& shared, bool allow);
void set_theme(shell::App const& app, Shared& shared, std::string_view theme);

inline constexpr shell::Rgba panel_light_background { 0xF5, 0xF7, 0xF9, 0xFF };
inline constexpr shell::Rgba panel_dark_background { 0x15, 0x1C, 0x21, 0xFF };

// The panel's background for a theme; "system" follows the bird window's theme.
shell::Rgba panel_background_colour(shell::App const& app, std::string_view theme);

} // namespace zelvo
