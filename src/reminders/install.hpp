#pragma once

// The reminders install themselves: their part of the shared state, the
// hooks they say lines through, and the reminder loop.

#include "reminders/announce.hpp"
#include "shell/app.hpp"

#include <cstdint>

namespace zelvo {

// Once, by the setup step; the first round comes a whole interval after `now`.
void install_reminders(shell::App const& app, int64_t now, ReminderHooks hooks);

} // namespace zelvo
