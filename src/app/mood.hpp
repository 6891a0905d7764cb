#pragma once

// The flags the bird's mood is read from. The hub, the panel, the reminders
// and the system watchers all set them, so they sit below every feature, as
// one part of the shared state.

#include "app/shared.hpp"
#include "store/store.hpp"

#include <cstdint>
#include <string_view>

namespace zelvo {

struct Mood {
    int64_t hidden_until { 0 }; // Unix ms; the bird hides until then ("Hide for 1 hour")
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

// The mood word: the first of "asleep", "fetching", "deliverables",
// "all-done" that holds, else "idle".
std::string_view mood_word(Mood const& mood);

// No full-screen window covers the bird, presentation mode is off and the
// hidden-until time has passed; the screen lock does not count.
bool bird_shown(Shared const& shared);

} // namespace zelvo
