#pragma once

// The bird's and its speech bubble's part of the shared state.

#include "bird/bird_drag.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zelvo {

struct BirdState {
    std::optional<int64_t> mic_busy_at;
    std::optional<BirdDrag> bird_drag;
    std::string bubble_title;
    uint64_t bubble_token { 0 };
    bool bubble_ready { false };
    bool bubble_waiting { false };
    uint64_t encourage_count { 0 };
    bool click_through { true };
};

} // namespace zelvo
