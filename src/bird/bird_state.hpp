#pragma once

// The bird's and its speech bubble's part of the shared state.

#include "bird/bird_drag.hpp"
#include "bird/fullscreen_report.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zelvo {

struct BirdState {
    std::optional<int64_t> mic_busy_at;
    std::optional<BirdDrag> bird_drag;
    // The full-screen watcher's last report; the covered flag is read from it.
    FullscreenReport fullscreen;
    // The current line of the bubble; every hide gives the next line a new token.
    std::string bubble_title;
    uint64_t bubble_token { 0 };
    bool bubble_ready { false }; // the bubble page said it is ready
    bool bubble_waiting { false }; // a line waits for the page to be ready
    uint64_t encourage_count { 0 };
    bool click_through { true };
};

} // namespace zelvo
