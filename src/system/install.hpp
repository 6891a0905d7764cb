#pragma once

// The reminders and the system watchers install themselves: their part of
// the shared state and their threads.

#include "shell/app.hpp"

#include <cstdint>

namespace zelvo {

// Once, by the setup step; the reminder round starts `now`.
void install_system(shell::App const& app, int64_t now);

} // namespace zelvo
