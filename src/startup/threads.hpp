#pragma once

// Threads that run for the life of the process.

#include <functional>

namespace zelvo {

// Starts `body` on a detached thread. An exception that escapes it is
// reported as one "Zelvo: " line and ends only that thread. When the system
// refuses the thread the process stops with "failed to spawn thread".
void spawn_thread(std::function<void()> body);

} // namespace zelvo
