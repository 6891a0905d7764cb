#pragma once

// The bird's background threads, each started once when the bird installs
// itself and running until the application stops them.

#include "shell/app.hpp"

#include <stop_token>

namespace zelvo {

// The hover watcher, every 100 ms.
void hover_watch(shell::App app, std::stop_token stop);

// The idle and lock watch, every 20 s.
void idle_watch(shell::App app, std::stop_token stop);

// The bird loop, every 2 s.
void avatar_loop(shell::App app, std::stop_token stop);

} // namespace zelvo
