#pragma once

// The system watchers' part of the shared state.

#include "system/fullscreen_report.hpp"

namespace zelvo {

struct SystemState {
    // Written only by the full-screen watcher; the bird decides from it.
    FullscreenReport fullscreen;
};

} // namespace zelvo
