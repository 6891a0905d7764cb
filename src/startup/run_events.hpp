#pragma once

// The end of the run. Closing every window does not end the program; an exit
// asked for with a code does, and the store is saved on the way out.

#include "shell/app.hpp"

#include <chrono>

namespace zelvo {

// The run loop's handler, on the UI thread: refuses an exit request without a
// code, lets one with a code through, and saves at the exit.
void on_run_event(shell::App const& app, shell::RunEvent& event);

// Saves the store. The UI thread never blocks on the shared lock (a job that
// holds it may be waiting for this thread), so this only tries for it, again
// and again for up to `patience`: the other threads hold it for moments. A
// store it could not get is said on standard error, never saved half.
void save_shared(shell::App const& app, std::chrono::milliseconds patience = std::chrono::seconds(2));

} // namespace zelvo
