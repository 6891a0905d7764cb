#pragma once

// The system watchers' part of the shared state. The full-screen report is
// the bird's (bird/bird_state.hpp): the bird decides whether it is covered,
// also when it moves to another monitor.

namespace zelvo {

struct SystemState { };

} // namespace zelvo
