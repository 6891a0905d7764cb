#pragma once

// The end of the run. Closing every window does not end the program; an exit
// asked for with a code does, and the store is saved on the way out.

#include "shell/app.hpp"

namespace zelvo {

// The run loop's handler, on the UI thread: refuses an exit request without a
// code, lets one with a code through, and saves at the exit.
void on_run_event(shell::App const& app, shell::RunEvent& event);

// Saves the store when the shared lock is free at this moment; never waits.
void save_shared(shell::App const& app);

} // namespace zelvo
