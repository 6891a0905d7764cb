#pragma once

// The flags the bird's mood is read from. The hub, the panel, the reminders
// and the system watchers all set them, so they sit below every feature, as
// one part of the shared state.

#include "store/store.hpp"

namespace zelvo {

struct Mood {
    bool asleep { false };
    bool fetching { false };
    bool deliverables { false };
    bool all_done { false };
    bool covered { false };
    bool locked { false };
};

// The seeds a loaded store gives: all-done when no task is open, deliverables
// when a preview waits.
Mood mood_from(Store const& store);

} // namespace zelvo
