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

} // namespace zelvo
