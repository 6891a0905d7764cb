#pragma once

// The updater's thread. Its work is not built yet: it keeps its beat and does
// nothing on it.

#include "shell/app.hpp"

#include <stop_token>

namespace zelvo {

// Unpackaged installs only: the updater, a first look 120 s after the start,
// then every 24 hours.
void updater_loop(shell::App app, std::stop_token stop);

} // namespace zelvo
