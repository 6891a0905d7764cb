#pragma once

// The bird's background threads, each started once by the setup step and
// running until the process ends.

#include "shell/app.hpp"

namespace zelvo {

// The hover watcher, every 100 ms.
void start_hover_watch(shell::App const& app);

// The idle and lock watch, every 20 s; the body of a thread of its own.
void idle_watch(shell::App app);

// The bird loop, every 2 s.
void start_avatar_loop(shell::App const& app);

} // namespace zelvo
